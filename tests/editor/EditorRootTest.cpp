// The editor window and its root: size and scaling, the layout table, painting, fonts and a
// fresh root reflecting the processor it opens on.
#include "core/ParameterIds.h"
#include "editor/PixelArt.h"
#include "editor/PluginEditor.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

namespace
{
using Root = QuillonFxAudioProcessorEditor::Root;

// Members are built in declaration order and destroyed in reverse: the processor must exist before
// the editor that takes it, the editor before `root` can refer into it, and the editor must go
// before its processor. Keep the order when adding members.
struct EditorFixture : public ::testing::Test
{
    widgettest::ScratchProcessor scratch;
    QuillonFxAudioProcessorEditor editor { scratch.processor };
    Root& root = editor.root;
};
} // namespace

TEST_F (EditorFixture, OpensAtTheFixedWindowSizeShowingTheLogicalLayoutScaled)
{
    EXPECT_EQ (editor.getWidth(), 944);
    EXPECT_EQ (editor.getHeight(), 448);
    EXPECT_FALSE (editor.isResizable());
    // Both permitted children are matched by address, so a resizer or any other extra child fails
    // here even when it is invisible.
    for (auto* child : editor.getChildren()) // no corner resizer
        EXPECT_TRUE (child == &root || child == &editor.tooltipWindow);
    // getBounds() ignores the component's own transform while getBoundsInParent() applies it, so
    // the pair pins the scale: 1180 * 0.8 = 944 and 560 * 0.8 = 448.
    EXPECT_EQ (root.getBounds(), juce::Rectangle<int> (0, 0, 1180, 560));
    EXPECT_EQ (root.getBoundsInParent(), juce::Rectangle<int> (0, 0, 944, 448));
    EXPECT_EQ (&editor.getLookAndFeel(), &editor.lookAndFeel);
    EXPECT_EQ (&root.getLookAndFeel(), &editor.lookAndFeel);
}

TEST_F (EditorFixture, EveryChildLandsOnItsLayoutBounds)
{
    // Bounds are in root's unscaled units. The columns step by 193, which is 181 of width plus a
    // gap of 12, so column 5 starts at 16 + 5 * 193 = 981.
    const struct
    {
        const char* name;
        juce::Component* child;
        juce::Rectangle<int> bounds;
    } table[] = {
        { "meterPanel", &root.meterPanel, { 1118, 10, 46, 46 } },
        { "powerButton", &root.powerButton, { 16, 8, 36, 50 } },
        { "outputKnob", &root.outputKnob, { 1120, 79, 40, 40 } },
        { "outputLabel", &root.outputLabel, { 1110, 118, 60, 12 } },
        { "cutBar", &root.cutBar, { 455, 73, 270, 52 } },
        { "toolbar", &root.toolbar, { 16, 71, 268, 56 } },
        { "saveButton", &root.saveButton, { 311, 84, 48, 30 } },
        { "mixKnob", &root.mixKnob, { 386, 79, 40, 40 } },
        { "mixLabel", &root.mixLabel, { 376, 118, 60, 12 } },
        { "undoButton", &root.undoButton, { 752, 83, 32, 32 } },
        { "diceButton", &root.diceButton, { 811, 83, 32, 32 } },
        { "clearButton", &root.clearButton, { 870, 83, 32, 32 } },
        { "dotStrip", &root.dotStrip, { 929, 91, 160, 17 } },
        { "column 0", root.columns[0].get(), { 16, 132, 181, 418 } },
        { "column 1", root.columns[1].get(), { 209, 132, 181, 418 } },
        { "column 2", root.columns[2].get(), { 402, 132, 181, 418 } },
        { "column 3", root.columns[3].get(), { 595, 132, 181, 418 } },
        { "column 4", root.columns[4].get(), { 788, 132, 181, 418 } },
        { "column 5", root.columns[5].get(), { 981, 132, 181, 418 } },
        { "savePanel", &root.savePanel, { 0, 0, 1180, 560 } },
    };

    for (const auto& row : table)
    {
        // Fatal on purpose, because the next lines dereference the pointer.
        ASSERT_NE (row.child, nullptr) << row.name;
        EXPECT_EQ (row.child->getBounds(), row.bounds) << row.name;
        EXPECT_EQ (row.child->getParentComponent(), &root) << row.name;
    }
    // slotAreas holds rectangles of its own, so a layout change that moves the columns has to move
    // these with them.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ (root.slotAreas[(size_t) k], root.columns[(size_t) k]->getBounds()) << k;
    EXPECT_EQ (root.headerArea, juce::Rectangle<int> (0, 0, 1180, 66));

    // Nothing overlaps except the save panel, which covers everything and starts hidden, and
    // the knob captions, which start one pixel above their knobs' bottom edge.
    auto mayOverlap = [&] (const juce::Component* a, const juce::Component* b)
    {
        // Matches in either order, since the loops below meet both (a, b) and (b, a).
        auto pair = [&] (const juce::Component* x, const juce::Component* y)
        { return (a == x && b == y) || (a == y && b == x); };
        // For the knobs, 79 + 40 puts the bottom edge at 119 while the caption starts at 118, so
        // the two share one row of pixels.
        return a == &root.savePanel || b == &root.savePanel || pair (&root.outputKnob, &root.outputLabel) || pair (&root.mixKnob, &root.mixLabel);
    };
    for (const auto& a : table)
        for (const auto& b : table)
            if (a.child != b.child && ! mayOverlap (a.child, b.child))
            {
                // Rectangles that only touch do not intersect, so children may sit edge to edge.
                EXPECT_FALSE (a.child->getBounds().intersects (b.child->getBounds())) << a.name << " / " << b.name;
            }
    EXPECT_FALSE (root.savePanel.isVisible());
}

TEST_F (EditorFixture, ZOrderIsTheOrderOfAdding)
{
    // Index 0 is the child furthest back and later ones are drawn over it, so reordering the calls
    // that add children changes both what covers what and which child gets the mouse first.
    const juce::Component* expected[] = { &root.toolbar, &root.diceButton, &root.undoButton, &root.clearButton, &root.meterPanel,
                                          &root.cutBar, &root.powerButton, &root.dotStrip, &root.savePanel, &root.saveButton,
                                          root.columns[0].get(), root.columns[1].get(), root.columns[2].get(), root.columns[3].get(),
                                          root.columns[4].get(), root.columns[5].get(), &root.outputKnob, &root.outputLabel,
                                          &root.mixKnob, &root.mixLabel };
    // Fatal on purpose: with more children than entries, the loop would read past the end of
    // `expected`.
    ASSERT_EQ (root.getNumChildComponents(), (int) std::size (expected));
    for (int i = 0; i < root.getNumChildComponents(); ++i)
        EXPECT_EQ (root.getChildComponent (i), expected[i]) << i;
}

TEST_F (EditorFixture, DegenerateSizesKeepTheLayoutRules)
{
    // Column height is what remains below the header, less the bar and 20, and never negative.
    // With the toolbar's height of 56 for the bar, a height of 143 gives 143 - 66 - 56 - 20 = 1,
    // and 140 gives -2, held at 0. The header is 66 high, or the full height if that is smaller.
    const struct
    {
        int w, h;
        int headerH, colH, gapL, gapR;
    } cases[] = {
        { 1180, 40, 40, 0, 27, 27 }, // the title band takes the whole height
        { 1180, 140, 66, 0, 27, 27 }, // rest - barH - 20 <= 0
        { 1180, 143, 66, 1, 27, 27 },
        { 400, 560, 66, 418, 8, 8 }, // gaps never fall below 8
        { 0, 0, 0, 0, 8, 8 },
    };

    for (const auto& c : cases)
    {
        // Only root is resized, not the editor around it. The size change runs the layout before
        // setSize returns, so the positions can be read at once.
        root.setSize (c.w, c.h);
        EXPECT_EQ (root.headerArea.getHeight(), c.headerH) << c.w << "x" << c.h;
        EXPECT_EQ (root.columns[0]->getHeight(), c.colH) << c.w << "x" << c.h;
        // 284 is the toolbar's right edge, 16 + 268. At full width the button therefore lands on
        // 284 + 27 = 311, as in the layout table.
        EXPECT_EQ (root.saveButton.getX(), 284 + c.gapL) << c.w << "x" << c.h;
        // 135 is half the cut bar's width of 270, so the sum starts from the right edge of a
        // centred bar: 590 + 135 + 27 = 752 at full width.
        EXPECT_EQ (root.undoButton.getX(), c.w / 2 + c.gapR + 135) << c.w << "x" << c.h;
    }
}

TEST_F (EditorFixture, PaintsBackgroundHeaderAndTitle)
{
    // The snapshot is in root's own units, 1180 wide and not the window's 944, so the pixel
    // positions below can be compared with the layout table.
    const auto image = widgettest::snapshot (root);
    ASSERT_EQ (image.getWidth(), 1180);

    // Row 128 lies between the toolbar's bottom edge at 71 + 56 = 127 and the columns' top at 132.
    EXPECT_EQ (widgettest::argb (image, 300, 128), 0xffb0a794u); // the gap between bar and columns
    EXPECT_EQ (widgettest::argb (image, 0, 0), 0xff463c32u); // header edge
    EXPECT_EQ (widgettest::argb (image, 200, 40), 0xffc9a06eu); // header face

    // "WIMB FX" at scale 6 from (509, 18): 7 glyphs of 4 * 6 pixels, the last ending at 509 + 162.
    juce::Rectangle<int> ink;
    // Grows `ink` into the bounding box of the pixels that have exactly the title colour. Anything
    // else painted in that colour within this area would widen the box, and if nothing matches it
    // stays empty and the checks below fail.
    for (int y = 3; y < 63; ++y)
        for (int x = 400; x < 800; ++x)
            if (widgettest::argb (image, x, y) == 0xff382a1cu)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
    EXPECT_EQ (ink.getX(), 509);
    EXPECT_EQ (ink.getY(), 18);
    // Each glyph advances by 24, and the 6 taken off is the blank unit after the last one: 509 +
    // 168 - 6 = 671.
    EXPECT_EQ (ink.getRight(), 509 + 7 * 24 - 6);
    // 30 pixels at scale 6 make five rows of glyph.
    EXPECT_EQ (ink.getBottom(), 18 + 30);
}

TEST_F (EditorFixture, KnobsCaptionsAndSaveButtonAreSetUp)
{
    for (auto* knob : { &root.outputKnob, &root.mixKnob })
    {
        EXPECT_EQ (knob->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (knob->getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob->findColour (juce::Slider::rotarySliderFillColourId).getARGB(), 0xff9aa3b2u);
        // Angles run clockwise from the top, so the sweep goes from 216 degrees at the lower left,
        // over the top, to 504 degrees, which is 144 at the lower right.
        EXPECT_NEAR (knob->getRotaryParameters().startAngleRadians, 1.2f * juce::MathConstants<float>::pi, 1e-5f);
        EXPECT_NEAR (knob->getRotaryParameters().endAngleRadians, 2.8f * juce::MathConstants<float>::pi, 1e-5f);
    }

    // The knobs follow their parameters both ways.
    scratch.set ("output_trim", 0.0f);
    // The parameter is set on its 0 to 1 scale, where 0 is -24 on the knob. No message loop runs
    // in between, so the knob has to follow at once.
    EXPECT_DOUBLE_EQ (root.outputKnob.getValue(), -24.0);
    // The synchronous notification reaches the listeners before setValue returns, which lets the
    // next line read the parameter.
    root.mixKnob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (scratch.get ("chain_mix"), 0.25f);

    EXPECT_EQ (root.outputLabel.getText(), "OUTPUT");
    EXPECT_EQ (root.mixLabel.getText(), "MIX");
    EXPECT_FLOAT_EQ (root.mixLabel.getFont().getHeight(), 9.0f);
    EXPECT_EQ (root.saveButton.getButtonText(), "SAVE");
    EXPECT_EQ (root.saveButton.getTooltip(), "Save the current rack as a named user preset");
}

TEST_F (EditorFixture, TextTheDefaultLookAndFeelWouldTypesetUsesThePixelTypeface)
{
    const auto typeface = editor.lookAndFeel.typeface;
    ASSERT_NE (typeface, nullptr);

    const auto layout = editor.tooltipLook.layout ("Clear all modules (undoable)", juce::Colours::black);
    // This check and the next are fatal because the first run of the first line is dereferenced
    // afterwards.
    ASSERT_GT (layout.getNumLines(), 0);
    ASSERT_FALSE (layout.getLine (0).runs.isEmpty());
    // Compares typeface pointers, so a different typeface object fails even if it has the same
    // name.
    EXPECT_EQ (layout.getLine (0).runs[0]->font.getTypefacePtr(), typeface);
    // Tooltips have a look-and-feel separate from the editor's, so the typeface has to reach both.
    EXPECT_EQ (&editor.tooltipWindow.getLookAndFeel(), &editor.tooltipLook);

    EXPECT_EQ (root.savePanel.nameEditor.getFont().getTypefacePtr(), typeface);
}

// Does without the fixture because the program and mix must be set before the editor is
// constructed. No timer is ticked by hand, so the constructor itself has to pick up the state.
TEST (EditorLifecycle, AFreshEditorShowsTheCurrentRackAndProgram)
{
    widgettest::ScratchProcessor scratch;
    scratch.processor.setCurrentProgram (5); // "Wildfire": Chorus, Filter, then four empty slots
    scratch.set ("chain_mix", 0.5f);

    // The editor is destroyed at the end of each pass while the processor lives on, so the second
    // pass checks that closing and reopening keeps the rack and program.
    for (int opening = 0; opening < 2; ++opening)
    {
        QuillonFxAudioProcessorEditor editor (scratch.processor);
        auto& root = editor.root;
        // Tests only the beginning, since the button's text goes on after the name.
        EXPECT_TRUE (root.toolbar.nameButton.getButtonText().startsWith ("Wildfire")) << opening;
        EXPECT_EQ (root.columns[0]->currentType, (int) ModuleType::Chorus);
        EXPECT_EQ (root.columns[1]->currentType, (int) ModuleType::Filter);
        EXPECT_TRUE (root.columns[2]->isEmpty);
        EXPECT_DOUBLE_EQ (root.mixKnob.getValue(), 0.5);
        EXPECT_FALSE (root.undoButton.enabled);
        EXPECT_FALSE (root.dragActive);
    }
}

TEST (EditorLifecycle, AfterARestartTheToolbarNamesTheProgramTheRackCameFrom)
{
    widgettest::ScratchProcessor before;
    before.processor.saveUserPreset ("My Crunch 1");
    // User presets are numbered after the factory ones, so the factory count is itself the number
    // of the first user preset.
    const int factory = before.processor.getFactoryPresetCount();

    const struct
    {
        const char* what;
        int program;
        bool turnAKnob;
        juce::String shown;
    } cases[] = {
        { "factory program", 22, false, "Molasses" },
        { "factory program changed", 22, true, "Molasses*" },
        { "user preset", factory, false, "My Crunch 1" },
        { "user preset changed", factory, true, "My Crunch 1*" },
    };

    // The cases share `before`, so loading the program has to clear the change left by the
    // previous case, or "My Crunch 1" would follow "Molasses*" with a star.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        before.processor.setCurrentProgram (c.program);
        if (c.turnAKnob)
            before.set (ParameterIds::slot (0, "_amt"), 0.123f);
        // Saved after the knob is turned, so that the state carries the change.
        juce::MemoryBlock state;
        before.processor.getStateInformation (state);

        // The standalone's restart: a new processor on the same presets, its saved state, an editor.
        QuillonFxAudioProcessor after (before.folder);
        after.setStateInformation (state.getData(), (int) state.getSize());
        // Built only after the state is restored, so the name checked below is the one the editor
        // opens with.
        QuillonFxAudioProcessorEditor editor (after);
        auto& toolbar = editor.root.toolbar;

        // Cuts the text at its last run of three spaces, leaving the name and any star. Comparing
        // the whole name catches a star too many as well as one too few.
        EXPECT_EQ (toolbar.nameButton.getButtonText().upToLastOccurrenceOf ("   ", false, false), c.shown);
        editor.root.openSavePanel();
        // The suggestion has no star even for a changed program: "Molasses" where the toolbar
        // shows "Molasses*".
        EXPECT_EQ (editor.root.savePanel.nameEditor.getText(), after.getProgramName (c.program)) << "SAVE suggests the program's own name";
        editor.root.savePanel.setVisible (false);

        toolbar.step (1);
        // The modulo covers the wrap: stepping on from the last program leads to program 0.
        EXPECT_EQ (after.getCurrentProgram(), (c.program + 1) % after.getNumPrograms()) << "the arrows step from it";

        // Turning a knob in the restarted editor marks an unchanged program on the next tick.
        after.setCurrentProgram (c.program);
        // Called by hand because no message loop runs here to fire the timer.
        toolbar.timerCallback();
        // Sets the baseline: in the changed cases a star left from the restored state would
        // otherwise satisfy the final check without the knob doing anything.
        EXPECT_FALSE (toolbar.nameButton.getButtonText().contains ("*"));
        editor.root.columns[1]->amtKnob.setValue (0.777, juce::sendNotificationSync);
        toolbar.timerCallback();
        EXPECT_TRUE (toolbar.nameButton.getButtonText().startsWith (after.getProgramName (c.program) + "*"));
    }
}
