// Reordering modules: the parameter rotation and the root's side of a drag (preview and drop).
#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using Slot = std::array<float, 6>; // type, amount, p1, p2, style, mute

// The tests call the drag callbacks on a bare root, with no editor around it. Member order
// matters: root refers to the processor and the look-and-feel, so both must be built before it and
// outlive it.
struct DragFixture : public ::testing::Test
{
    DragFixture()
    {
        // Fixes the slot areas. The preview test writes out pixel positions that hold for this
        // width only.
        root.setBounds (0, 0, 1180, 560);
        // Type and amount differ in every slot, so a slot that lands in the wrong place fails the
        // comparison. Types are stored in sixteenths: slot 2 gets 3 / 16, which is type 3 once
        // multiplied by 16.
        for (int s = 0; s < 6; ++s)
            slots[(size_t) s] = { (float) (s + 1) / 16.0f, 0.1f * (float) (s + 1), 0.9f - 0.1f * (float) s, 0.05f * (float) (s + 1), (float) (s % 5) / 4.0f, s == 1 || s == 4 ? 1.0f : 0.0f };
        write (slots);
    }

    void write (const std::array<Slot, 6>& rack)
    {
        for (int s = 0; s < 6; ++s)
            for (int f = 0; f < 6; ++f)
                scratch.set (ParameterIds::slot (s, ParameterIds::slotSuffixes[f]), rack[(size_t) s][(size_t) f]);
    }

    std::array<Slot, 6> rack()
    {
        std::array<Slot, 6> r {};
        for (int s = 0; s < 6; ++s)
            for (int f = 0; f < 6; ++f)
                r[(size_t) s][(size_t) f] = scratch.get (ParameterIds::slot (s, ParameterIds::slotSuffixes[f]));
        return r;
    }

    // The rack with the original slots in the given order.
    std::array<Slot, 6> reordered (std::array<int, 6> order)
    {
        // order[s] names the original slot that ends up at position s: { 0, 2, 3, 4, 1, 5 } puts
        // old slot 2 at position 1 and old slot 1 at position 4.
        std::array<Slot, 6> r {};
        for (int s = 0; s < 6; ++s)
            r[(size_t) s] = slots[(size_t) order[(size_t) s]];
        return r;
    }

    void startDrag (int slot)
    {
        root.dragOperationStarted ({ juce::var (ModuleDrag::description), root.columns[(size_t) slot].get(), { 20, 20 } });
    }

    int centreX (int slot) { return root.slotAreas[(size_t) slot].getCentreX(); }

    widgettest::ScratchProcessor scratch;
    QuillonLookAndFeel lookAndFeel;
    QuillonFxAudioProcessorEditor::Root root { scratch.processor, lookAndFeel };
    std::array<Slot, 6> slots {};
};
} // namespace

TEST_F (DragFixture, MoveModuleParamsRotatesTheSlotsBetweenOriginAndTarget)
{
    // A move to the right shifts the slots in between one place left, and a move to the left
    // shifts them right. Equal indices, -1 and 6 must leave the rack as it was.
    const struct
    {
        int from, to;
        std::array<int, 6> order;
    } cases[] = {
        { 1, 4, { 0, 2, 3, 4, 1, 5 } },
        { 4, 1, { 0, 4, 1, 2, 3, 5 } },
        { 0, 5, { 1, 2, 3, 4, 5, 0 } },
        { 5, 0, { 5, 0, 1, 2, 3, 4 } },
        { 2, 3, { 0, 1, 3, 2, 4, 5 } },
        { 3, 3, { 0, 1, 2, 3, 4, 5 } },
        { -1, 2, { 0, 1, 2, 3, 4, 5 } },
        { 2, 6, { 0, 1, 2, 3, 4, 5 } },
    };

    for (const auto& c : cases)
    {
        write (slots);
        ModuleColumn::moveModuleParams (scratch.processor.parameters, c.from, c.to);
        EXPECT_EQ (rack(), reordered (c.order)) << c.from << " -> " << c.to;
    }
}

TEST_F (DragFixture, TheMuteStateAndAnEmptySlotTravelLikeAnyOther)
{
    slots[3][0] = 0.0f; // slot 3 empty
    write (slots);

    ModuleColumn::moveModuleParams (scratch.processor.parameters, 1, 3);
    const auto moved = rack();
    EXPECT_EQ (moved[3][5], 1.0f); // the muted module arrived muted
    EXPECT_EQ (moved[1][5], 0.0f); // slot 2's unmuted module took its place
    EXPECT_EQ (moved[2][0], 0.0f); // the empty slot moved toward the origin
    EXPECT_EQ (moved[2][1], slots[3][1]);
}

TEST_F (DragFixture, PreviewSlidesTheOtherColumnsAroundTheGap)
{
    startDrag (1);
    EXPECT_TRUE (root.dragActive);
    EXPECT_EQ (root.dragFromSlot, 1);
    EXPECT_EQ (root.dragToSlot, 1);
    EXPECT_FALSE (root.columns[1]->isVisible());

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // homeOf is indexed by column, not by position: with target 4, columns 2, 3 and 4 slide to
    // slots 1, 2 and 3. Positions far past either end clamp to slot 0 or 5.
    const struct
    {
        int x;
        int target;
        std::array<int, 6> homeOf; // slot each column slides to; -1 for the dragged column
    } steps[] = {
        { centreX (4) + 20, 4, { 0, -1, 1, 2, 3, 5 } },
        { centreX (0) - 300, 0, { 1, -1, 2, 3, 4, 5 } },
        { centreX (5) + 900, 5, { 0, -1, 1, 2, 3, 4 } },
        // Either side of the middle between slots 2 and 3 (centres 492 and 685).
        { 589, 3, { 0, -1, 1, 2, 4, 5 } },
        { 588, 2, { 0, -1, 1, 3, 4, 5 } },
    };

    // The steps share one drag. The nearest centre wins: 589 is 97 from 492 but 96 from 685, so
    // slot 3; at 588 the distances swap, so slot 2.
    for (const auto& step : steps)
    {
        root.previewDragAt (step.x);
        EXPECT_EQ (root.dragToSlot, step.target) << step.x;
        for (int j = 0; j < 6; ++j)
            if (step.homeOf[(size_t) j] >= 0)
            {
                // Compares where the slide will end, since no message loop runs here to carry it
                // out. For a column that is not moving, this gives its present bounds.
                EXPECT_EQ (animator.getComponentDestination (root.columns[(size_t) j].get()), root.slotAreas[(size_t) step.homeOf[(size_t) j]]) << "x " << step.x << " column " << j;
            }
    }

    // Dropping inside the column area moves the module to the target.
    root.finishDrag (root.columns[1].get(), { centreX (2), 300 });
    EXPECT_EQ (rack(), reordered ({ 0, 2, 1, 3, 4, 5 }));
    EXPECT_FALSE (root.dragActive);
    EXPECT_EQ (root.dragFromSlot, -1);
    EXPECT_EQ (root.dragToSlot, -1);
    // A drop moves parameters, not components: each column returns to its own slot and shows the
    // type now stored there. Column 2 ends with type 2, which began in slot 1.
    for (int j = 0; j < 6; ++j)
    {
        EXPECT_TRUE (root.columns[(size_t) j]->isVisible()) << j;
        EXPECT_FALSE (animator.isAnimating (root.columns[(size_t) j].get())) << j;
        EXPECT_EQ (root.columns[(size_t) j]->getBounds(), root.slotAreas[(size_t) j]) << j;
        EXPECT_EQ (root.columns[(size_t) j]->currentType, juce::roundToInt (rack()[(size_t) j][0] * 16.0f)) << j;
    }
}

TEST_F (DragFixture, DropsOutsideTheColumnsOrOnTheOriginChangeNothing)
{
    // The first five previews open a gap away from origin 2, so only the drop point can cancel the
    // move. The last one drops inside the columns, but on the origin.
    const struct
    {
        const char* where;
        int previewX;
        juce::Point<int> drop;
    } cases[] = {
        { "header", centreX (4), { centreX (4), 30 } },
        { "control bar", centreX (4), { centreX (4), 100 } },
        { "left of the columns", centreX (0), { 5, 300 } },
        { "outside the window", centreX (5), { 1500, 300 } },
        { "below the window", centreX (3), { centreX (3), 900 } },
        { "back on the origin", centreX (2), { centreX (2), 300 } },
    };

    for (const auto& c : cases)
    {
        startDrag (2);
        root.previewDragAt (c.previewX);
        root.finishDrag (root.columns[2].get(), c.drop);
        EXPECT_EQ (rack(), slots) << c.where;
        EXPECT_FALSE (root.dragActive) << c.where;
        for (int j = 0; j < 6; ++j)
        {
            EXPECT_TRUE (root.columns[(size_t) j]->isVisible()) << c.where;
            EXPECT_EQ (root.columns[(size_t) j]->getBounds(), root.slotAreas[(size_t) j]) << c.where;
        }
    }
}

TEST_F (DragFixture, OnlyColumnDragsAreTracked)
{
    juce::Component stranger;
    root.dragOperationStarted ({ juce::var ("something else"), &stranger, { 0, 0 } });
    EXPECT_FALSE (root.dragActive);

    // An end without a start, or a preview while idle, does nothing.
    root.previewDragAt (centreX (5));
    // The drop point lies in slot 5's column, so the missing start is what keeps the rack
    // unchanged.
    root.finishDrag (root.columns[0].get(), { centreX (5), 300 });
    EXPECT_EQ (rack(), slots);
    EXPECT_EQ (root.dragToSlot, -1);
}

TEST_F (DragFixture, TheTimerAndTheDropReadTheRealPointerThroughTheScaling)
{
    // The editor shows the root at 0.8; the pointer is put where slot 3's centre appears.
    QuillonFxAudioProcessorEditor editor (scratch.processor);
    auto& shown = editor.root;
    const auto slot3 = shown.slotAreas[3].getCentre();
    // No window offset is added, so this relies on the editor's top-left corner being at the
    // screen origin.
    const juce::Point<int> screen ((int) ((float) slot3.x * 0.8f), (int) ((float) slot3.y * 0.8f));

    // Other tests may read the pointer too, so it goes back where it was.
    const auto original = juce::Desktop::getMousePosition();
    // A scope guard: the deleter frees nothing and runs on every exit, including the skip below.
    // The pointer must be non-null, or unique_ptr would not call it.
    const std::unique_ptr<void, std::function<void (void*)>> restore (&editor, [original] (void*)
                                                                      { juce::Desktop::setMousePosition (original); });
    juce::Desktop::setMousePosition (screen);
    if (juce::Desktop::getMousePosition() != screen)
        GTEST_SKIP() << "no display to move the pointer on";

    const juce::DragAndDropTarget::SourceDetails details { juce::var (ModuleDrag::description), shown.columns[0].get(), { 20, 20 } };
    shown.dragOperationStarted (details);
    // Called directly instead of waiting for a tick. It takes no position, so the target has to
    // come from the pointer.
    shown.timerCallback();
    EXPECT_EQ (shown.dragToSlot, 3);

    // The details still say { 20, 20 }, so landing in slot 3 shows that the drop reads the pointer
    // too.
    shown.dragOperationEnded (details);
    EXPECT_EQ (rack(), reordered ({ 1, 2, 3, 0, 4, 5 }));
    EXPECT_FALSE (shown.dragActive);
}
