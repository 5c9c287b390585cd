// The processor's undo history on its own: what a step restores, where it stops growing, and
// what a host sees of an undo.
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
struct EditHistoryTest : public ::testing::Test, public test::ProcessorFixture
{
    EditHistory& history() { return processor.history; }

    // One recorded step that moves the output trim to v.
    void step (float v)
    {
        const EditHistory::Scope s (&history(), "output");
        param (ParameterIds::outputTrim).setValueNotifyingHost (v);
    }
};

struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override { ++gestures; }
    int changes = 0, gestures = 0;
};

TEST_F (EditHistoryTest, KeepsTheNewestStepsUpToItsLimit)
{
    const auto steps = (int) EditHistory::maxSteps + 50;
    for (int i = 1; i <= steps; ++i)
        step ((float) i / (float) (steps + 1));

    int undone = 0;
    while (history().undo())
        ++undone;
    EXPECT_EQ (undone, (int) EditHistory::maxSteps);
    // The oldest 50 are gone: the last undo lands on the value after step 50.
    EXPECT_FLOAT_EQ (param (ParameterIds::outputTrim).getValue(), 50.0f / (float) (steps + 1));

    int redone = 0;
    while (history().redo())
        ++redone;
    EXPECT_EQ (redone, undone);
    EXPECT_FLOAT_EQ (param (ParameterIds::outputTrim).getValue(), (float) steps / (float) (steps + 1));
}

TEST_F (EditHistoryTest, AStepRestoresEveryParameterAndTheProgramButTellsTheHostOnlyWhatChanged)
{
    processor.setCurrentProgram (2);
    const auto before = history().capture();
    {
        const EditHistory::Scope s (&history(), "program change");
        processor.setCurrentProgram (5);
    }
    param (ParameterIds::chainMix).setValueNotifyingHost (0.25f); // automation after the step

    GestureCounter counter;
    auto& untouched = param (ParameterIds::bypass);
    untouched.addListener (&counter);
    ASSERT_TRUE (history().undo());
    untouched.removeListener (&counter);

    EXPECT_EQ (history().capture(), before);
    EXPECT_EQ (processor.getCurrentProgram(), 2);
    EXPECT_EQ (counter.changes, 0);
    EXPECT_EQ (history().redoLabel(), "program change");

    // A gesture that ends where it began, or a scope that changed nothing, is no step.
    history().clear();
    history().beginGesture ("mix");
    param (ParameterIds::chainMix).setValueNotifyingHost (0.9f);
    param (ParameterIds::chainMix).setValueNotifyingHost (before.values[(size_t) param (ParameterIds::chainMix).getParameterIndex()]);
    history().endGesture();
    {
        const EditHistory::Scope s (&history(), "nothing");
    }
    EXPECT_FALSE (history().canUndo());
}
} // namespace
