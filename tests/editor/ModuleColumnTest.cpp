/*
 * Checks one module column against the parameters of its slot. Those parameters are the shared
 * state: the fixture reaches them directly, so a test can play the part of a change made elsewhere
 * or see what the column has written. The column takes outside changes of type and style in on a
 * tick, while setType and the preset box write to the parameters. setType also loads a type's
 * defaults and clears mute, so tests that need other values set them after it. Two tests use a
 * pointer on a host window, for the remove button and the type menu.
 */
#include "editor/ModuleColumn.h"

#include "core/ParameterIds.h"
#include "editor/PixelArt.h"
#include "support/DesktopPointer.h"
#include "support/WidgetTestKit.h"

namespace
{
// The column and the ids built below must name the same slot, or set and get would work on values
// the column does not show.
constexpr int slot = 3;

juce::String id (const char* suffix) { return ParameterIds::slot (slot, suffix); }

ModuleType typeAt (int t) { return (ModuleType) t; }

class ModuleColumnTest : public ::testing::Test
{
protected:
    ModuleColumnTest() { column.setSize (181, 418); }

    // Values are normalised to 0 to 1: type t is stored as t / 16 and style s as s / 4, so type 8
    // is 0.5 and style 3 is 0.75.
    void set (const char* suffix, float normalised) { scratch.set (id (suffix), normalised); }
    float get (const char* suffix) { return scratch.get (id (suffix)); }

    // The seven parts that show while the slot holds a module and are hidden when it is empty.
    std::vector<juce::Component*> moduleChildren()
    {
        return { &column.icon, &column.amtKnob, &column.p1Knob, &column.p2Knob, &column.presetBox, &column.removeButton, &column.muteButton };
    }

    // The order counts: column is built from the two members above it and is destroyed before
    // them.
    widgettest::ScratchProcessor scratch;
    QuillonLookAndFeel laf;
    ModuleColumn column { scratch.processor.parameters, laf, slot };
};
} // namespace

TEST_F (ModuleColumnTest, InnerLayoutAt181By418)
{
    column.setType (ModuleType::Chorus);

    struct Case
    {
        const char* name;
        juce::Component& child;
        juce::Rectangle<int> bounds;
    };
    const Case cases[] = {
        { "icon", column.icon, { 52, 122, 76, 76 } },
        { "amount knob", column.amtKnob, { 61, 261, 58, 58 } },
        { "P1 knob", column.p1Knob, { 21, 273, 38, 38 } },
        { "P2 knob", column.p2Knob, { 121, 273, 38, 38 } },
        { "preset box", column.presetBox, { 36, 356, 108, 22 } },
        { "remove button", column.removeButton, { 157, 6, 18, 16 } },
        { "mute switch", column.muteButton, { 6, 6, 15, 16 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.child.getBounds(), c.bounds) << c.name;

    EXPECT_EQ (column.titleY, 49);
    EXPECT_EQ (column.readoutY, 82);
    EXPECT_EQ (column.nameY, 221);
    EXPECT_EQ (column.labelY, 321);

    // The vertical gap drops to 4 as soon as it would fall below 5.
    struct Height
    {
        int height, gap;
    };
    // The heights fit seven gaps sharing what is left after 254 fixed pixels: 164 / 7 gives 23, 35
    // / 7 gives 5 and 34 / 7 gives 4. At 200 nothing is left and the gap stays at 4.
    for (const auto& h : { Height { 418, 23 }, Height { 289, 5 }, Height { 288, 4 }, Height { 200, 4 } })
    {
        SCOPED_TRACE (h.height);
        column.setSize (181, h.height);
        EXPECT_EQ (column.nameY, 4 * h.gap + 129);
        EXPECT_EQ (column.presetBox.getY(), 6 * h.gap + 218);
    }
}

TEST_F (ModuleColumnTest, SetTypeLoadsTheCatalogueDefaultsAndUnmutes)
{
    for (int t = 1; t < numModuleTypes; ++t)
    {
        SCOPED_TRACE (t);
        // The slot is first filled with other values and muted, so that the defaults, the cleared
        // mute and the full alpha found afterwards can be put down to setType.
        set ("_amt", 0.93f);
        set ("_p1", 0.11f);
        set ("_p2", 0.97f);
        set ("_style", 0.75f);
        set ("_mute", 1.0f);
        ASSERT_LT (column.getAlpha(), 1.0f);

        column.setType (typeAt (t));

        const auto info = moduleInfo (typeAt (t));
        EXPECT_NEAR (get ("_type"), (float) t / 16.0f, 1e-6f);
        EXPECT_NEAR (get ("_amt"), info.defaultAmount, 1e-6f);
        EXPECT_NEAR (get ("_p1"), info.defaultP1, 1e-6f);
        EXPECT_NEAR (get ("_p2"), info.defaultP2, 1e-6f);
        EXPECT_NEAR (get ("_style"), (float) info.defaultStyle / 4.0f, 1e-6f);
        EXPECT_EQ (get ("_mute"), 0.0f);

        EXPECT_EQ (column.currentType, t);
        EXPECT_EQ (column.info.name, info.name);
        EXPECT_EQ (column.getAlpha(), 1.0f);
        EXPECT_NEAR (column.amtKnob.getValue(), info.defaultAmount, 1e-6);
        EXPECT_EQ (column.p1Knob.findColour (juce::Slider::rotarySliderFillColourId), info.colour);
        for (auto* child : moduleChildren())
            EXPECT_TRUE (child->isVisible());
    }
}

TEST_F (ModuleColumnTest, RemoveButtonEmptiesTheSlotOnly)
{
    desktoppointer::DragHost host;
    host.addAndMakeVisible (column);
    column.setType (ModuleType::Tape);
    // Set after setType, which would otherwise replace these values with the defaults and clear
    // mute.
    set ("_amt", 0.81f);
    set ("_p1", 0.23f);
    set ("_p2", 0.64f);
    set ("_style", 0.5f);
    set ("_mute", 1.0f);

    {
        desktoppointer::Pointer pointer (host);
        pointer.press (column.removeButton, { 9, 8 });
        pointer.release();
    }

    EXPECT_EQ (get ("_type"), 0.0f);
    EXPECT_NEAR (get ("_amt"), 0.81f, 1e-6f);
    EXPECT_NEAR (get ("_p1"), 0.23f, 1e-6f);
    EXPECT_NEAR (get ("_p2"), 0.64f, 1e-6f);
    EXPECT_EQ (get ("_style"), 0.5f);
    EXPECT_EQ (get ("_mute"), 1.0f);

    EXPECT_TRUE (column.isEmpty);
    for (auto* child : moduleChildren())
        EXPECT_FALSE (child->isVisible());
    // The switch stays on, but an empty slot is never shown muted.
    EXPECT_EQ (column.getAlpha(), 1.0f);
}

// Style types show entry style + 1 (clamped to the list); the others show entry 1 after every
// refresh that applies and otherwise keep what the user picked.
TEST_F (ModuleColumnTest, PresetBoxFollowsTheStyleOnlyForStyleTypes)
{
    for (int t = 1; t < numModuleTypes; ++t)
    {
        SCOPED_TRACE (t);
        column.setType (typeAt (t));
        const auto info = moduleInfo (typeAt (t));
        const auto presets = modulePresets (typeAt (t));
        const auto n = (int) presets.size();
        ASSERT_EQ (column.presetBox.getNumItems(), n);

        for (int s = 0; s < 5; ++s)
        {
            set ("_style", (float) s / 4.0f);
            column.refreshFromParam (true);
            // With styles, style 4 on a list of three shows entry 3.
            EXPECT_EQ (column.presetBox.getSelectedId(), info.hasStyles ? juce::jmin (s + 1, n) : 1) << "style " << s;
        }

        if (n < 2)
            continue;
        // Clearing the selection first makes the next call a real change even if entry n was
        // already shown, as a ComboBox sends no notification when the id stays the same. The
        // synchronous kind runs the handler before the call returns.
        column.presetBox.setSelectedId (0, juce::dontSendNotification);
        column.presetBox.setSelectedId (n, juce::sendNotificationSync);
        column.timerCallback();
        // For a style type the tick moves the box to the entry of the style that the last preset
        // wrote. For the others it must leave entry n alone.
        EXPECT_EQ (column.presetBox.getSelectedId(), info.hasStyles ? juce::jmin (presets.back().style + 1, n) : n);
    }
}

TEST_F (ModuleColumnTest, PresetWritesP1P2AndStyleOnly)
{
    for (int t = 1; t < numModuleTypes; ++t)
    {
        column.setType (typeAt (t));
        const auto presets = modulePresets (typeAt (t));
        for (size_t k = 0; k < presets.size(); ++k)
        {
            SCOPED_TRACE (juce::String (t) + " / " + presets[k].name);
            set ("_amt", 0.77f);
            set ("_p1", 0.01f);
            set ("_p2", 0.99f);
            set ("_mute", 1.0f);

            column.presetBox.setSelectedId (0, juce::dontSendNotification);
            // Ids start at 1, as id 0 means that nothing is selected, so preset k has id k + 1.
            column.presetBox.setSelectedId ((int) k + 1, juce::sendNotificationSync);

            EXPECT_NEAR (get ("_p1"), juce::jlimit (0.0f, 1.0f, presets[k].p1), 1e-6f);
            EXPECT_NEAR (get ("_p2"), juce::jlimit (0.0f, 1.0f, presets[k].p2), 1e-6f);
            EXPECT_NEAR (get ("_style"), (float) presets[k].style / 4.0f, 1e-6f);
            EXPECT_NEAR (get ("_amt"), 0.77f, 1e-6f);
            EXPECT_EQ (get ("_mute"), 1.0f);
            EXPECT_NEAR (get ("_type"), (float) t / 16.0f, 1e-6f);
        }
    }
}

// The whole column, children included, is drawn at half opacity while its module is muted.
TEST_F (ModuleColumnTest, MutedColumnIsDrawnAtHalfOpacity)
{
    // The picture is taken of a parent that paints nothing itself, because a component's alpha is
    // applied when its parent draws it. The alpha in the image is then the column's own.
    juce::Component parent;
    parent.setSize (181, 418);
    parent.addAndMakeVisible (column);

    struct Case
    {
        ModuleType type;
        bool muted;
        int alpha;
    };
    // Half of 255 is 127.5, which rounds to 128. An empty slot stays at 255 even with mute on.
    const Case cases[] = {
        { ModuleType::Drive, true, 128 },
        { ModuleType::Drive, false, 255 },
        { ModuleType::Empty, true, 255 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.type) + (c.muted ? " muted" : " playing"));
        // Going by way of Reverb makes the next call a real change of type in each case, even
        // where Drive follows Drive.
        column.setType (ModuleType::Reverb);
        column.setType (c.type);
        set ("_mute", c.muted ? 1.0f : 0.0f);
        column.timerCallback();

        EXPECT_EQ (juce::roundToInt (column.getAlpha() * 255.0f), c.alpha);
        const auto image = widgettest::snapshot (parent);
        // The column's edge and the remove button's edge (or, when empty, the placard's).
        EXPECT_NEAR (image.getPixelAt (1, 1).getAlpha(), c.alpha, 1);
        EXPECT_NEAR (image.getPixelAt (158, 7).getAlpha(), c.alpha, 1);
    }
}

TEST_F (ModuleColumnTest, ChangesBehindTheColumnsBackShowWithinOneTick)
{
    column.setType (ModuleType::Drive);
    const auto galaxy = (int) ModuleType::Galaxy;
    const auto presets = modulePresets (ModuleType::Galaxy);
    // Written straight to the parameters, so the column still holds Drive until its next tick.
    set ("_type", (float) galaxy / 16.0f);
    set ("_style", 2.0f / 4.0f);
    ASSERT_EQ (column.currentType, (int) ModuleType::Drive);

    column.timerCallback();
    EXPECT_EQ (column.currentType, galaxy);
    EXPECT_EQ (column.info.name, moduleInfo (ModuleType::Galaxy).name);
    EXPECT_EQ (column.icon.type, galaxy);
    ASSERT_EQ (column.presetBox.getNumItems(), (int) presets.size());
    EXPECT_EQ (column.presetBox.getItemText (0), presets[0].name);
    EXPECT_EQ (column.presetBox.getSelectedId(), juce::jmin (3, (int) presets.size()));

    set ("_style", 1.0f / 4.0f);
    column.timerCallback();
    EXPECT_EQ (column.presetBox.getSelectedId(), juce::jmin (2, (int) presets.size()));

    set ("_type", 0.0f);
    column.timerCallback();
    EXPECT_TRUE (column.isEmpty);
    EXPECT_FALSE (column.amtKnob.isVisible());
}

TEST_F (ModuleColumnTest, PaintsThePlacardOrTheModulesTexts)
{
    struct Probe
    {
        int x, y;
        juce::Colour colour;
    };

    const juce::Colour placardFill { 0xffc4beb0 }, placardText { 0xff8f8778 };
    // The probes take lit and unlit squares of the same letters, so a text that is shifted or
    // wrongly scaled fails. At scale 6 the plus has an empty corner at (81, 185) and ink one
    // square right and down, at (87, 191).
    column.setType (ModuleType::Empty);
    auto image = widgettest::snapshot (column);
    // "+" (scale 6) from (81, 185), "ADD" (scale 2) from (79, 215), "MODULE" from (67, 229).
    for (const auto& p : { Probe { 81, 185, placardFill }, Probe { 87, 191, placardText }, Probe { 79, 215, placardFill },
                           Probe { 81, 215, placardText }, Probe { 67, 229, placardText }, Probe { 69, 229, placardFill } })
        EXPECT_EQ (widgettest::argb (image, p.x, p.y), p.colour.getARGB()) << p.x << "," << p.y;

    column.setType (ModuleType::Drive);
    set ("_amt", 0.5f);
    const auto colour = moduleInfo (ModuleType::Drive).colour;
    const auto fill = colour.withMultipliedSaturation (1.25f).interpolatedWith (juce::Colour (0xfff0eadd), 0.42f);
    // Text takes 0.8 of each colour channel, cut to a whole number, so a channel of 214 becomes
    // 171.
    const juce::Colour text ((juce::uint8) (colour.getRed() * 0.8f), (juce::uint8) (colour.getGreen() * 0.8f), (juce::uint8) (colour.getBlue() * 0.8f));
    image = widgettest::snapshot (column);
    // "50%" (scale 3) from (74, 82), "DRIVE" (scale 3) from (62, 221), "VALUE" (scale 2) from (71, 321).
    for (const auto& p : { Probe { 74, 82, text }, Probe { 83, 82, fill }, Probe { 86, 82, text }, Probe { 62, 221, text },
                           Probe { 68, 221, fill }, Probe { 71, 321, pixelInk }, Probe { 73, 321, fill } })
        EXPECT_EQ (widgettest::argb (image, p.x, p.y), p.colour.getARGB()) << p.x << "," << p.y;
}

// An empty column opens its menu on press; the menu closes by itself once the pointer is more
// than 10 px from the column and not over the menu, and closing it changes nothing.
TEST_F (ModuleColumnTest, TypeMenuClosesWhenThePointerWandersOff)
{
    desktoppointer::DragHost host (1180, 900);
    host.addAndMakeVisible (column);
    column.setType (ModuleType::Empty);
    desktoppointer::Pointer pointer (host);

    // The framework takes a release more than 250 ms after the menu's window was made for a
    // choice, or a click away, and a loaded machine can take that long to make it: such an
    // attempt says nothing of the column, so it is made again.
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        pointer.press (column, { 90, 200 });
        EXPECT_TRUE (column.typeMenuOpen);
        pointer.release();
        // One modal component after the release means that the menu has survived it and the test
        // can go on.
        if (modal.getNumModalComponents() == 1)
            break;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        column.setType (ModuleType::Empty);
        set ("_type", 0.0f);
    }
    ASSERT_EQ (modal.getNumModalComponents(), 1);
    const auto menuArea = modal.getModalComponent (0)->getScreenBounds().expanded (6);

    // The column is 181 wide, so x = 186 is outside it but within the 10 pixels allowed, and the
    // menu must stay open.
    desktoppointer::Pointer::placeMouse (column, { 186, 200 });
    column.timerCallback();
    EXPECT_EQ (modal.getNumModalComponents(), 1);

    // The test does not assume where the menu opens: three far points are tried and the last one
    // clear of its area is used. If away is still (0, 0) afterwards, none was clear.
    juce::Point<int> away;
    for (const auto& p : { juce::Point<int> (1100, 850), { 1100, 20 }, { 400, 850 } })
        if (! menuArea.contains (p))
            away = p;
    ASSERT_NE (away, juce::Point<int>());
    desktoppointer::Pointer::placeMouse (host, away);
    column.timerCallback();
    // The closing of the menu is reported through the message loop, which has to run before the
    // result can be checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (modal.getNumModalComponents(), 0);
    EXPECT_FALSE (column.typeMenuOpen);
    EXPECT_EQ (get ("_type"), 0.0f);
}
