/*
 * Works a module column with a simulated pointer and checks when a press turns into a drag of the
 * whole column and when it stays with the widget under it. Each case builds a fresh rig, presses a
 * widget, moves the pointer by offsets from the press point and then reads what the host window
 * recorded. The processor is shared by the cases of a test, so parameter values carry over from
 * one rig to the next. The last test needs no pointer and compares painted pixels of the remove
 * button and the mute switch.
 */
#include "core/ParameterIds.h"
#include "editor/ModuleColumn.h"
#include "support/DesktopPointer.h"
#include "support/WidgetTestKit.h"

namespace
{
constexpr int slot = 1;

juce::String id (const char* suffix) { return ParameterIds::slot (slot, suffix); }

struct GestureCount : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    // Picks the counter by the flag, so a gesture left open shows as begins being larger than
    // ends.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    int begins = 0, ends = 0;
};

// A column with a Drive module inside a drag host window, and a pointer to work it with.
struct Rig
{
    explicit Rig (widgettest::ScratchProcessor& scratch)
        : column (scratch.processor.parameters, laf, slot)
    {
        // Dragging needs a container among the column's parents, and the host window is that
        // container.
        host.addAndMakeVisible (column);
        column.setBounds (0, 0, 181, 418);
        // Needed for each rig: an earlier case may have emptied this slot in the shared processor,
        // and the later ones expect a module there.
        column.setType (ModuleType::Drive);
    }

    QuillonLookAndFeel laf;
    desktoppointer::DragHost host;
    ModuleColumn column;
    desktoppointer::Pointer pointer { host };
};

class DragWidgetsTest : public ::testing::Test
{
protected:
    widgettest::ScratchProcessor scratch;
};
} // namespace

// The first movement of 6 px on either axis decides: mostly sideways drags the column, otherwise
// the knob turns for the rest of the press; smaller wobbles already turn the knob.
TEST_F (DragWidgetsTest, KnobDecidesBetweenTurningAndDraggingAtSixPixels)
{
    struct Case
    {
        const char* name;
        std::vector<juce::Point<int>> path;
        bool drags, turns;
    };
    // Offsets are measured from the press point. At (6, -6) both axes reach 6 together, and as
    // sideways is not larger the knob turns. In "sideways first" the choice falls at (9, 1), so
    // the later 40 pixels upward must not change the value. Moving (5, 0) does neither: it is too
    // short to drag and has no vertical part to turn by.
    const Case cases[] = {
        { "wobble under 6 px", { { 2, -2 }, { 5, -5 } }, false, true },
        { "sideways under 6 px", { { 5, 0 } }, false, false },
        { "exactly 6 px sideways", { { 6, 0 } }, true, false },
        { "sideways first", { { 3, 0 }, { 9, 1 }, { 30, -40 } }, true, false },
        { "upward first, sideways later", { { 0, -7 }, { 40, -7 } }, false, true },
        { "diagonal tie stays a turn", { { 6, -6 } }, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (scratch);
        auto& knob = rig.column.amtKnob;
        // Read anew for each case, because a turn in an earlier case stays in the shared
        // parameter.
        const auto before = knob.getValue();
        GestureCount gestures;
        scratch.processor.parameters.getParameter (id ("_amt"))->addListener (&gestures);

        rig.pointer.press (knob, { 29, 29 });
        for (const auto& p : c.path)
            rig.pointer.dragTo (p);

        EXPECT_EQ (rig.host.dragsStarted, c.drags ? 1 : 0);
        EXPECT_EQ (knob.getValue() != before, c.turns);
        if (c.drags)
        {
            // The source must be the column, although the press landed on the knob inside it.
            EXPECT_EQ (rig.host.lastSource, &rig.column);
            EXPECT_EQ (rig.host.lastDescription, ModuleDrag::description);
        }

        rig.pointer.release();
        // A press that turned into a drag still closes the change gesture it opened.
        EXPECT_EQ (gestures.begins, gestures.ends);
        // The log lives for one pass of the loop while the parameter lives on, so it has to be
        // taken off the parameter here.
        scratch.processor.parameters.getParameter (id ("_amt"))->removeListener (&gestures);
    }
}

// The preset box, the remove button and the column itself start a drag of the column once the
// press has moved 6 px; below that they keep their own click: the list opens on release, the
// "X" empties the slot. The mute switch never drags.
TEST_F (DragWidgetsTest, PressesTurnIntoColumnDragsAtSixPixels)
{
    enum class On
    {
        presetBox,
        removeButton,
        column,
        muteSwitch
    };
    struct Case
    {
        const char* name;
        On on;
        juce::Point<int> offset;
        bool drags;
    };
    // The distance here is a straight line, unlike the knob's per-axis test: (3, 4) is 5 pixels
    // and stays a press, while (5, 4) is about 6.4 and drags although neither axis reaches 6.
    const Case cases[] = {
        { "preset box, 5 px", On::presetBox, { 5, 0 }, false },
        { "preset box, 6 px", On::presetBox, { 0, 6 }, true },
        { "remove button, still", On::removeButton, { 0, 0 }, false },
        { "remove button, 6 px", On::removeButton, { -6, 0 }, true },
        { "column, 5 px", On::column, { 3, 4 }, false },
        { "column, 6 px", On::column, { 5, 4 }, true },
        { "mute switch, 20 px", On::muteSwitch, { 20, 0 }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (scratch);
        auto& column = rig.column;
        // The widgets have different types, so each branch is cast to the shared base to give the
        // conditional one type.
        juce::Component& target = c.on == On::presetBox      ? static_cast<juce::Component&> (column.presetBox)
                                  : c.on == On::removeButton ? static_cast<juce::Component&> (column.removeButton)
                                  : c.on == On::muteSwitch   ? static_cast<juce::Component&> (column.muteButton)
                                                             : static_cast<juce::Component&> (column);
        // The widgets are pressed in their middle. The column is pressed at a point of its own,
        // because its middle could belong to a child.
        const auto pressAt = c.on == On::column ? juce::Point<int> (20, 150) : target.getLocalBounds().getCentre();

        rig.pointer.press (target, pressAt);
        rig.pointer.dragTo (c.offset);
        EXPECT_EQ (rig.host.dragsStarted, c.drags ? 1 : 0);
        if (c.drags)
        {
            EXPECT_EQ (rig.host.lastSource, &column);
        }
        rig.pointer.release();

        const auto removed = c.on == On::removeButton && ! c.drags;
        // Compares both ways: the slot is emptied by a still press on the remove button and in no
        // other case, including the drag that began on that button.
        EXPECT_EQ (scratch.get (id ("_type")) == 0.0f, removed);
        EXPECT_EQ (column.presetBox.isPopupActive(), c.on == On::presetBox && ! c.drags);
        // Closes the list that the first case opens, so that it does not outlive the rig.
        column.presetBox.hidePopup();
    }
}

TEST_F (DragWidgetsTest, StartNeedsAColumnInsideAContainerAndNoRunningDrag)
{
    Rig rig (scratch);
    // A null column has to be ignored; the count of 0 below covers this call as well.
    ModuleDrag::start (nullptr);

    QuillonLookAndFeel laf;
    // Never added to a parent, so there is no container to carry its drag, even while the pointer
    // is down.
    ModuleColumn orphan (scratch.processor.parameters, laf, 4);
    orphan.setBounds (0, 0, 181, 418);
    rig.pointer.press (rig.column, { 20, 150 });
    ModuleDrag::start (&orphan);
    EXPECT_EQ (rig.host.dragsStarted, 0);

    // Ten pixels start a real drag. The second start below must then neither be counted nor add
    // another running drag.
    rig.pointer.dragTo ({ 10, 0 });
    ASSERT_EQ (rig.host.dragsStarted, 1);
    ModuleDrag::start (&rig.column);
    EXPECT_EQ (rig.host.dragsStarted, 1);
    EXPECT_EQ (rig.host.getNumCurrentDrags(), 1);
}

TEST_F (DragWidgetsTest, RemoveButtonAndMuteSwitchPaintTheirPixelMarks)
{
    const juce::Colour face { 0xffc7bfb1 }, ink { 0xff463c32 };
    DragButton remove;
    remove.setColour (juce::TextButton::buttonColourId, face);
    remove.setColour (juce::TextButton::textColourOffId, ink);
    remove.setSize (18, 16);
    const auto x = widgettest::snapshot (remove);
    // Both diagonals run from (5, 5) / (11, 5) down to (11, 9) / (5, 9) in 2 x 2 squares.
    for (const auto& [px, py] : { std::pair { 5, 5 }, { 12, 6 }, { 8, 7 }, { 12, 10 }, { 5, 10 } })
        EXPECT_EQ (widgettest::argb (x, px, py), ink.getARGB()) << px << "," << py;
    // The gaps left, right and above the crossing must keep the face colour, or the mark would be
    // a filled block.
    for (const auto& [px, py] : { std::pair { 5, 7 }, { 11, 7 }, { 8, 5 } })
        EXPECT_EQ (widgettest::argb (x, px, py), face.getARGB()) << px << "," << py;

    const juce::Colour lit { 0xffff8000 }, slotColour { 0xff5b5348 }, grey { 0xff8a8378 };
    struct Case
    {
        bool muted;
        juce::Colour upper, lower;
    };
    // Toggled on means muted. Unmuted, the upper half has the lit colour and the lower half the
    // slot colour; muted, the upper half turns to the slot colour and the lower to grey.
    for (const auto& c : { Case { false, lit, slotColour }, Case { true, slotColour, grey } })
    {
        SCOPED_TRACE (c.muted);
        MuteToggle mute;
        mute.onColour = lit;
        mute.setSize (15, 16);
        mute.setToggleState (c.muted, juce::dontSendNotification);
        const auto image = widgettest::snapshot (mute);
        // Two points per half, at rows 3 and 7 and rows 8 and 12, pin the split between rows 7 and
        // 8.
        EXPECT_EQ (widgettest::argb (image, 4, 3), c.upper.getARGB());
        EXPECT_EQ (widgettest::argb (image, 10, 7), c.upper.getARGB());
        EXPECT_EQ (widgettest::argb (image, 4, 8), c.lower.getARGB());
        EXPECT_EQ (widgettest::argb (image, 10, 12), c.lower.getARGB());
        // The edge at the right keeps the same ink in both states.
        EXPECT_EQ (widgettest::argb (image, 13, 8), 0xff463c32u);
    }
}
