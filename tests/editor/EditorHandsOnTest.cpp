// The editor in a real window under the real mouse and keyboard: knob resets and drag rates, who
// holds the keys, the column drag ghost, and the look of a bypassed rack.
#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "support/DesktopPointer.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

namespace
{
using Root = QuillonFxAudioProcessorEditor::Root;
using Mods = juce::ModifierKeys;

// Presses, drags and releases through the window's peer with modifier keys held, and clicks twice
// within the double-click time when asked.
class Hand
{
public:
    explicit Hand (juce::Component& window)
        : host (window) {}

    void press (juce::Component& target, juce::Point<int> local, int held = 0)
    {
        mods = held;
        // A real pointer sits on whole window pixels.
        position = pressedAt = host.getLocalPoint (&target, local.toFloat()).roundToInt().toFloat();
        send (Mods::leftButtonModifier);
    }

    // To the given offset in window pixels from the press, with `held` down from now on.
    void dragTo (juce::Point<int> offset, int held)
    {
        mods = held;
        position = pressedAt + offset.toFloat();
        send (Mods::leftButtonModifier);
    }

    void release() { send (0); }

    void click (juce::Component& target, juce::Point<int> local, int held = 0)
    {
        press (target, local, held);
        release();
    }

    void doubleClick (juce::Component& target, juce::Point<int> local)
    {
        press (target, local);
        quick = true;
        release();
        click (target, local);
        quick = false;
    }

    void key (const juce::KeyPress& k)
    {
        if (auto* peer = host.getPeer())
            peer->handleKeyPress (k);
    }

private:
    void send (int buttons)
    {
        // Far apart in time unless a double click is wanted, and ahead of any other test pointer's
        // clock so that no two presses of different tests pair up.
        clock += quick ? 40 : 1000;
        const Mods m (buttons | mods);
        Mods::currentModifiers = m;
        if (auto* peer = host.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, m, juce::MouseInputSource::defaultPressure,
                                    juce::MouseInputSource::defaultOrientation, clock);
    }

    juce::Component& host;
    juce::Point<float> position, pressedAt;
    int mods = 0;
    bool quick = false;
    inline static juce::int64 clock = juce::Time::currentTimeMillis() + 1000000000;
};

juce::Point<int> centreOf (const juce::Component& c) { return c.getLocalBounds().getCentre(); }

struct LiveEditor : public ::testing::Test
{
    LiveEditor()
    {
        desktoppointer::ignoreXErrors();
        editor.addToDesktop (0);
        editor.setVisible (true);
    }

    ~LiveEditor() override
    {
        Mods::currentModifiers = {};
        editor.removeFromDesktop();
    }

    // Puts a module into slot 0 as automation would, and lets the column's tick pick it up.
    ModuleColumn& showInFirstSlot (ModuleType type)
    {
        scratch.set (ParameterIds::slot (0, "_type"), (float) type / 16.0f);
        root.columns[0]->timerCallback();
        return *root.columns[0];
    }

    float proportion (juce::Slider& knob) { return (float) knob.valueToProportionOfLength (knob.getValue()); }

    widgettest::ScratchProcessor scratch;
    QuillonFxAudioProcessorEditor editor { scratch.processor };
    Root& root = editor.root;
    Hand hand { editor };
};
} // namespace

TEST_F (LiveEditor, DoubleAndAltClickResetEveryModulesKnobsToItsOwnDefaults)
{
    for (int t = 1; t < numModuleTypes; ++t)
    {
        const auto info = moduleInfo ((ModuleType) t);
        SCOPED_TRACE (info.name);
        auto& column = showInFirstSlot ((ModuleType) t);

        const struct
        {
            DragKnob& knob;
            const char* suffix;
            float expected;
        } knobs[] = { { column.amtKnob, "_amt", info.defaultAmount }, { column.p1Knob, "_p1", info.defaultP1 }, { column.p2Knob, "_p2", info.defaultP2 } };

        for (const auto& k : knobs)
        {
            if (! k.knob.isShowing())
                continue;
            const auto id = ParameterIds::slot (0, k.suffix);
            const auto away = k.expected < 0.5f ? 0.97f : 0.03f;

            scratch.set (id, away);
            hand.doubleClick (k.knob, centreOf (k.knob));
            EXPECT_NEAR (scratch.get (id), k.expected, 1e-6f) << k.suffix << " double-click";

            scratch.set (id, away);
            hand.click (k.knob, centreOf (k.knob), Mods::altModifier);
            EXPECT_NEAR (scratch.get (id), k.expected, 1e-6f) << k.suffix << " Alt-click";
        }
    }

    for (const auto* id : { "chain_mix", "output_trim" })
    {
        auto& knob = juce::String (id) == "chain_mix" ? root.mixKnob : root.outputKnob;
        const auto expected = scratch.processor.parameters.getParameter (id)->getDefaultValue();
        scratch.set (id, 0.3f);
        hand.doubleClick (knob, centreOf (knob));
        EXPECT_NEAR (scratch.get (id), expected, 1e-6f) << id;
        scratch.set (id, 0.3f);
        hand.click (knob, centreOf (knob), Mods::altModifier);
        EXPECT_NEAR (scratch.get (id), expected, 1e-6f) << id << " Alt-click";
    }
}

TEST_F (LiveEditor, DragsMoveAtOneRateWhateverTheModifiersAndAtATenthWithShift)
{
    auto& column = showInFirstSlot (ModuleType::Drive);

    // 40 window pixels are 50 pixels of the scaled editor; the full range takes 250.
    constexpr float plainStep = 50.0f / 250.0f;
    const struct
    {
        const char* what;
        int held;
        float rate;
    } cases[] = {
        { "no modifier", 0, 1.0f },
        { "Ctrl", Mods::ctrlModifier, 1.0f },
        { "Ctrl+Alt", Mods::ctrlModifier | Mods::altModifier, 1.0f },
        { "Shift", Mods::shiftModifier, 0.1f },
        { "Shift+Ctrl", Mods::shiftModifier | Mods::ctrlModifier, 0.1f },
    };

    for (juce::Slider* knob : { (juce::Slider*) &column.amtKnob, (juce::Slider*) &root.mixKnob })
        for (const auto& c : cases)
        {
            knob->setValue (knob->proportionOfLengthToValue (0.3), juce::sendNotificationSync);
            hand.press (*knob, centreOf (*knob), c.held);
            for (int dy = 10; dy <= 40; dy += 10)
                hand.dragTo ({ 0, -dy }, c.held);
            hand.release();
            EXPECT_NEAR (proportion (*knob), 0.3f + plainStep * c.rate, 0.004f) << c.what << (knob == &root.mixKnob ? " on Mix" : " on Amount");
        }

    // Shift pressed halfway: the first 20 pixels at full rate, the next 20 at a tenth, no jump.
    auto& amount = column.amtKnob;
    amount.setValue (0.3, juce::sendNotificationSync);
    hand.press (amount, centreOf (amount));
    hand.dragTo ({ 0, -10 }, 0);
    hand.dragTo ({ 0, -20 }, 0);
    EXPECT_NEAR (proportion (amount), 0.3f + plainStep / 2, 0.004f);
    hand.dragTo ({ 0, -30 }, Mods::shiftModifier);
    hand.dragTo ({ 0, -40 }, Mods::shiftModifier);
    hand.release();
    EXPECT_NEAR (proportion (amount), 0.3f + plainStep / 2 * 1.1f, 0.004f);
}

TEST_F (LiveEditor, NoControlKeepsTheKeysAfterItIsClicked)
{
    auto& column = showInFirstSlot (ModuleType::Drive);
    scratch.set (ParameterIds::slot (1, "_type"), (float) ModuleType::Chorus / 16.0f);
    root.columns[1]->timerCallback();

    auto rack = [this]
    {
        std::vector<float> values;
        for (auto* p : scratch.processor.getParameters())
            values.push_back (p->getValue());
        return values;
    };
    auto focusInsideTheEditor = [this]
    {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && editor.isParentOf (focused) ? focused : nullptr;
    };

    // Pick a module preset the way its list does, then turn to a knob in the same column.
    hand.click (column.presetBox, centreOf (column.presetBox));
    juce::PopupMenu::dismissAllActiveMenus();
    column.presetBox.setSelectedId (3, juce::sendNotificationSync);

    const struct
    {
        const char* what;
        juce::Component& control;
    } controls[] = {
        { "preset box", column.presetBox },
        { "Amount knob", column.amtKnob },
        { "mute switch", column.muteButton },
        { "mute switch again", column.muteButton },
        { "previous program", root.toolbar.prevButton },
        { "next program", root.toolbar.nextButton },
        { "Mix knob", root.mixKnob },
        { "other column's preset box", root.columns[1]->presetBox },
        { "power button", root.powerButton },
        { "cut bar", root.cutBar },
        { "other column's remove button", root.columns[1]->removeButton },
    };

    for (const auto& c : controls)
    {
        hand.click (c.control, centreOf (c.control));
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_EQ (focusInsideTheEditor(), nullptr) << "after clicking the " << c.what;

        const auto before = rack();
        for (const auto& k : { juce::KeyPress (juce::KeyPress::upKey), juce::KeyPress (juce::KeyPress::downKey), juce::KeyPress (juce::KeyPress::rightKey),
                               juce::KeyPress (juce::KeyPress::pageDownKey), juce::KeyPress (juce::KeyPress::homeKey), juce::KeyPress (juce::KeyPress::spaceKey),
                               juce::KeyPress (juce::KeyPress::returnKey) })
            hand.key (k);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // a box's or button's reaction is posted
        EXPECT_EQ (rack(), before) << "keys after clicking the " << c.what;
    }
}

TEST_F (LiveEditor, TheDragGhostIsAColumnAtTheEditorsScaleStartingWhereTheColumnWas)
{
    auto& column = showInFirstSlot (ModuleType::Drive);
    const auto columnBounds = column.getBounds();

    hand.press (column, { 90, 100 });
    hand.dragTo ({ 20, 0 }, 0);
    hand.dragTo ({ 40, 0 }, 0);
    ASSERT_TRUE (root.dragActive);

    juce::Component* ghost = nullptr;
    for (auto* child : root.getChildren())
        if (child->isAlwaysOnTop() && child->isVisible())
            ghost = child;
    ASSERT_NE (ghost, nullptr) << "the ghost is drawn inside the editor, through its scaling";

    // Image size: the column plus its 8 x 10 pixel shadow, in the same units as the column.
    EXPECT_EQ (ghost->getWidth(), columnBounds.getWidth() + 8);
    EXPECT_EQ (ghost->getHeight(), columnBounds.getHeight() + 10);
    EXPECT_NEAR (ghost->getScreenBounds().getWidth(), (columnBounds.getWidth() + 8) * QuillonFxAudioProcessorEditor::scale, 1.0f);

    // 40 window pixels to the right of the column, level with it, below the header; the
    // framework rounds the pointer to whole pixels on both sides of the scaling.
    EXPECT_NEAR (ghost->getX(), columnBounds.getX() + 40 / QuillonFxAudioProcessorEditor::scale, 2);
    EXPECT_NEAR (ghost->getY(), columnBounds.getY(), 2);
    EXPECT_GE (ghost->getY(), root.headerArea.getBottom());

    hand.release();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400); // the drag notices the release on its timer
    EXPECT_FALSE (root.dragActive);
}

TEST (BypassLook, BypassedColumnsDimAndTheirIconsStandStill)
{
    widgettest::ScratchProcessor scratch;
    scratch.processor.setCurrentProgram (5); // Chorus, Filter, then four empty slots
    QuillonFxAudioProcessorEditor editor (scratch.processor);
    auto& root = editor.root;
    auto tick = [&root]
    {
        for (auto& column : root.columns)
            column->timerCallback();
    };

    auto& chorus = *root.columns[0];
    const juce::Point<int> chorusPanel { chorus.getX() + 10, chorus.getY() + 60 }, emptyPanel { root.columns[3]->getX() + 10, root.columns[3]->getY() + 60 },
        header { 200, 20 }, between { root.columns[1]->getRight() + 5, 300 };

    const auto before = widgettest::snapshot (root);
    scratch.set (ParameterIds::bypass, 1.0f);
    tick();
    const auto bypassed = widgettest::snapshot (root);

    const auto lit = before.getPixelAt (chorusPanel.x, chorusPanel.y), dimmed = bypassed.getPixelAt (chorusPanel.x, chorusPanel.y);
    EXPECT_LT (dimmed.getBrightness(), lit.getBrightness() * 0.8f) << "a module column dims";
    for (auto p : { emptyPanel, header, between })
        EXPECT_EQ (widgettest::argb (bypassed, p.x, p.y), widgettest::argb (before, p.x, p.y)) << "unchanged at " << p.toString();

    const auto frame = chorus.icon.frame;
    for (int i = 0; i < 40; ++i)
        chorus.icon.timerCallback();
    EXPECT_EQ (chorus.icon.frame, frame) << "the icon stands still";

    scratch.set (ParameterIds::bypass, 0.0f);
    tick();
    EXPECT_EQ (widgettest::argb (widgettest::snapshot (root), chorusPanel.x, chorusPanel.y), lit.getARGB());
    for (int i = 0; i < 40; ++i)
        chorus.icon.timerCallback();
    EXPECT_NE (chorus.icon.frame, frame) << "and moves again";
}
