// The value popup through the real window: hovering or dragging a knob, or dragging a cut arrow,
// shows the parameter's own text beside the control and never on it.
#include "EditorSession.h"
#include "core/ParameterIds.h"
#include "editor/PixelArt.h"
#include "modules/ModuleCatalogue.h"

#include <gtest/gtest.h>

namespace
{
// Builds the real editor window on a scratch processor whose first slot already holds a module,
// drives it with simulated pointer events and reads the outcome from the root's valuePopup. Both
// tests compare the popup's text with the parameter's own current text, and its bounds with the
// control's after bringing them into root coordinates.
struct ValuePopupTest : public ::testing::Test
{
    ValuePopupTest()
    {
        scratch.set (ParameterIds::slot (0, "_type"), (float) ModuleType::Delay / 16.0f);
        window = std::make_unique<editorsession::Window> (scratch.processor);
    }

    QuillonFxAudioProcessorEditor::Root& root() { return window->root(); }
    const ValuePopup& popup() { return root().valuePopup; }
    // Upper-cased because the popup's text is expected in capitals. The value is read at the
    // moment of the call, so call it after the drag whose result it should describe.
    juce::String text (const juce::String& id) { return scratch.processor.parameters.getParameter (id)->getCurrentValueAsText().toUpperCase(); }
    // A component's bounds are relative to its parent, so the parent is the source of the
    // conversion, not the component itself.
    juce::Rectangle<int> inRoot (juce::Component& c) { return root().getLocalArea (c.getParentComponent(), c.getBounds()); }

    // What the popup shows while the pointer is at `offset` from the press on the control.
    juce::String textWhileDragging (juce::Component& control, juce::Point<int> local, juce::Point<int> offset)
    {
        // Lives only for this call, so the popup has to be checked and its text read before
        // returning. The last check on the cut bar relies on the drag being over by then.
        desktoppointer::Pointer pointer (*window->editor);
        pointer.press (control, local);
        pointer.dragTo (offset);
        EXPECT_TRUE (popup().visible);
        EXPECT_FALSE (popup().bounds.intersects (inRoot (control))) << "the popup covers the dragged control";
        return popup().text;
    }

    // Declared before the window so that it is destroyed after it: the editor refers to this
    // processor.
    widgettest::ScratchProcessor scratch;
    std::unique_ptr<editorsession::Window> window;
};

TEST_F (ValuePopupTest, HoveringAKnobShowsItsCaptionAndValue)
{
    auto& column = *root().columns[0];
    const auto info = moduleInfo (ModuleType::Delay);
    const struct
    {
        juce::Component* knob;
        juce::String expected;
    } cases[] = {
        { &column.amtKnob, info.amountLabel + " " + text (ParameterIds::slot (0, "_amt")) },
        { &column.p1Knob, info.p1Label + " " + text (ParameterIds::slot (0, "_p1")) },
        { &column.p2Knob, info.p2Label + " " + text (ParameterIds::slot (0, "_p2")) },
        { &root().mixKnob, "MIX " + text (ParameterIds::chainMix) },
        { &root().outputKnob, "OUTPUT " + text (ParameterIds::outputTrim) },
    };

    for (const auto& c : cases)
    {
        window->hover (*c.knob, c.knob->getLocalBounds().getCentre());
        EXPECT_TRUE (popup().visible) << c.expected;
        EXPECT_EQ (popup().text, c.expected);
        EXPECT_FALSE (popup().bounds.intersects (inRoot (*c.knob))) << c.expected;
        EXPECT_TRUE (root().getLocalBounds().contains (popup().bounds)) << c.expected;
    }

    // Off the knobs, on the column's face: gone.
    window->hover (column, { 10, column.getHeight() - 10 });
    EXPECT_FALSE (popup().visible);
}

TEST_F (ValuePopupTest, DraggingFollowsTheValueAndTheReleaseOfACutArrowHidesIt)
{
    auto& output = root().outputKnob;
    const auto start = textWhileDragging (output, { 20, 20 }, { 0, 0 });
    const auto moved = textWhileDragging (output, { 20, 20 }, { 0, -60 });
    EXPECT_NE (moved, start);
    EXPECT_EQ (moved, "OUTPUT " + text (ParameterIds::outputTrim));

    // Each press starts at the arrow's current x, and the two arrows are dragged towards each
    // other, the low one 40 to the right and the high one 40 to the left.
    auto& cut = root().cutBar;
    const auto low = textWhileDragging (cut, { cut.positionToX (cut.lowPos), 30 }, { 40, 0 });
    EXPECT_EQ (low, "LOW CUT " + text (ParameterIds::cutLow));
    const auto high = textWhileDragging (cut, { cut.positionToX (cut.highPos), 10 }, { -40, 0 });
    EXPECT_EQ (high, "HIGH CUT " + text (ParameterIds::cutHigh));
    EXPECT_FALSE (popup().visible) << "still shown after the arrow was let go";

    // Drawn on top of the columns and knobs, in the popup's own colours.
    window->hover (output, { 20, 20 });
    const auto image = widgettest::snapshot (root());
    // The border is one pixel wide, so the corner itself has the border colour and one pixel
    // further in on both axes is already the fill.
    const auto b = popup().bounds;
    EXPECT_EQ (image.getPixelAt (b.getX() + 1, b.getY() + 1), QuillonColors::chrome);
    EXPECT_EQ (image.getPixelAt (b.getX(), b.getY()), QuillonColors::panelBorder);
}
} // namespace
