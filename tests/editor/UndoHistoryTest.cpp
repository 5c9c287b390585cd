// The undo history through the real window: every kind of edit is one step that Ctrl+Z undoes and
// Ctrl+Shift+Z redoes, the button says what it will undo, and the steps outlive the editor.
#include "EditorSession.h"
#include "core/ParameterIds.h"
#include "modules/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Runs edits through a full editor window. The history belongs to the processor, and the window is
// held by pointer so that a test can destroy and reopen it while the history lives on.
struct UndoHistoryTest : public ::testing::Test
{
    UndoHistoryTest()
    {
        // A known rack: Drive, Delay with P2, Chorus, three empty slots.
        const ModuleType types[] = { ModuleType::Drive, ModuleType::Delay, ModuleType::Chorus };
        // Types are stored as their number divided by 16; the last three slots get 0, which is
        // empty.
        for (int s = 0; s < 6; ++s)
            scratch.set (ParameterIds::slot (s, "_type"), s < 3 ? (float) types[s] / 16.0f : 0.0f);
        window = std::make_unique<editorsession::Window> (scratch.processor);
        // Cleared only after the window is open, so nothing done during the setup can be undone by
        // a test.
        history().clear();
    }

    EditHistory& history() { return scratch.processor.history; }
    EditHistory::Snapshot state() { return history().capture(); }
    QuillonFxAudioProcessorEditor::Root& root() { return window->root(); }

    widgettest::ScratchProcessor scratch;
    std::unique_ptr<editorsession::Window> window;
};

TEST_F (UndoHistoryTest, EveryKindOfEditIsOneStepUndoneAndRedoneByTheKeys)
{
    auto& w = *window;
    auto column = [this] (int slot) -> ModuleColumn&
    { return *root().columns[(size_t) slot]; };

    // The labels must match the history's own text exactly, since they are compared with it and
    // with the tooltip. Several drags move in two or three stages to show that one gesture makes
    // one step. The rows build on each other: each starts from the rack the one before left.
    const struct
    {
        const char* label;
        std::function<void()> edit;
    } edits[] = {
        { "drive", [&]
          { w.drag (column (0).amtKnob, { 29, 29 }, { { 0, -10 }, { 0, -40 }, { 0, -70 } }); } },
        { "time", [&]
          { w.drag (column (1).p1Knob, { 19, 19 }, { { 0, 20 }, { 0, 50 } }); } },
        { "output", [&]
          { w.drag (root().outputKnob, { 20, 20 }, { { 0, -30 }, { 0, -60 } }); } },
        { "mix", [&]
          { w.drag (root().mixKnob, { 20, 20 }, { { 0, 40 } }); } },
        { "cut", [&]
          { w.drag (root().cutBar, { root().cutBar.positionToX (root().cutBar.lowPos), 30 }, { { 30, 0 }, { 60, 0 } }); } },
        { "type", [&]
          { column (3).setType (ModuleType::Reverb); } }, // what choosing from the type menu runs
        { "style", [&]
          { column (0).presetBox.setSelectedId (3, juce::sendNotificationSync); } },
        { "mute", [&]
          { w.click (column (2).muteButton); } },
        { "remove", [&]
          { w.click (column (1).removeButton); } },
        { "reorder", [&]
          {
              // Goes through the stages of a drag by calling the root directly: pick up column 0,
              // preview it over slot 2, then drop it at that slot's centre.
              root().dragOperationStarted ({ juce::var (ModuleDrag::description), &column (0), { 20, 20 } });
              root().previewDragAt (root().slotAreas[2].getCentreX());
              root().finishDrag (&column (0), { root().slotAreas[2].getCentreX(), 300 });
          } },
        { "dice roll", [&]
          { w.click (root().diceButton); } },
        { "clear", [&]
          { w.click (root().clearButton); } },
        { "program change", [&]
          { w.click (root().toolbar.nextButton); } },
        { "bypass", [&]
          { w.click (root().powerButton); } },
    };

    for (const auto& e : edits)
    {
        SCOPED_TRACE (e.label);
        const auto before = state();
        e.edit();
        const auto after = state();
        // An edit without effect would let the undo check below pass without proving anything, so
        // the test stops here.
        ASSERT_NE (after, before);
        EXPECT_EQ (history().undoLabel(), e.label);
        EXPECT_TRUE (root().undoButton.enabled);
        EXPECT_EQ (root().undoButton.getTooltip(), juce::String ("Undo ") + e.label);

        EXPECT_TRUE (w.press (editorsession::undoKey));
        EXPECT_EQ (state(), before);
        // The history was empty before the edit, so nothing may remain after one undo. A drag
        // recorded once per move would fail here.
        EXPECT_FALSE (history().canUndo()) << "a gesture left more than one step";
        EXPECT_TRUE (w.press (editorsession::redoKey));
        EXPECT_EQ (state(), after);

        // The columns follow what the keys restored.
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (column (s).currentType, juce::roundToInt (scratch.get (ParameterIds::slot (s, "_type")) * 16.0f)) << s;
        // Drops the redone step, so the next row again starts from an empty history. The edited
        // rack itself stays.
        history().clear();
    }
}

TEST_F (UndoHistoryTest, AHundredStepsOutliveTheEditorAndANewEditDropsTheRedo)
{
    const int programs = scratch.processor.getNumPrograms();
    ASSERT_GT (programs, 2);
    const int first = scratch.processor.getCurrentProgram();
    // 20 more clicks than the 100 steps that are undone below, so the history has to hold on to at
    // least the latest 100.
    for (int i = 0; i < 120; ++i)
        window->click (root().toolbar.nextButton);

    // Destroys the whole editor but not the processor that owns the history.
    window.reset();
    EXPECT_TRUE (history().canUndo());
    window = std::make_unique<editorsession::Window> (scratch.processor);
    EXPECT_TRUE (root().undoButton.enabled);
    EXPECT_EQ (root().undoButton.getTooltip(), "Undo program change");

    // Back through 100 steps with the button; each restores the program before it.
    for (int i = 0; i < 100; ++i)
        window->click (root().undoButton);
    // 120 steps forward and 100 back leave 20. Starting from program 0 with 31 programs, that is
    // program 20.
    EXPECT_EQ (scratch.processor.getCurrentProgram(), (first + 20) % programs);

    const auto redone = state();
    window->press (editorsession::redoKey);
    EXPECT_EQ (scratch.processor.getCurrentProgram(), (first + 21) % programs);
    // Steps forward and back again, which checks the full state rather than just the program
    // number. It also leaves redo steps waiting for the next edit to discard.
    window->press (editorsession::undoKey);
    EXPECT_EQ (state(), redone);

    // A new edit after undoing must discard the redo steps, since they no longer follow from the
    // current state.
    window->click (root().clearButton);
    EXPECT_FALSE (history().canRedo());
    EXPECT_EQ (history().undoLabel(), "clear");
}

TEST_F (UndoHistoryTest, APressThatChangesNothingLeavesNoStep)
{
    // A click without movement starts and ends a gesture on the knob but leaves its value alone,
    // so there is nothing to record.
    window->click (root().outputKnob);
    window->click (root().columns[0]->amtKnob);
    EXPECT_FALSE (history().canUndo());
    EXPECT_FALSE (root().undoButton.enabled);
    EXPECT_EQ (root().undoButton.getTooltip(), "Nothing to undo");
    const auto before = state();
    // Undo on an empty history must change nothing, and must not create a redo step either.
    window->press (editorsession::undoKey);
    EXPECT_EQ (state(), before);
    EXPECT_FALSE (history().canRedo());
}
} // namespace
