#include "chain/ModuleSlot.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

// What every module promises inside a slot, swept over the whole catalogue and every style.
class EveryModule : public testing::TestWithParam<int>
{
};

TEST_P (EveryModule, ShapesNoiseIntoFiniteAudibleOutputInEveryStyle)
{
    for (int style = 0; style < 5; ++style)
    {
        for (const double rate : { 44100.0, 192000.0 })
        {
            ModuleSlot slot;
            slot.prepare (test::spec (rate, 256));
            slot.type = GetParam();
            slot.resetActive();
            slot.amount = 0.8f;
            slot.p1 = 0.5f;
            slot.p2 = 0.6f;
            slot.style = style;

            // Long enough for the first echo and half a tremolo cycle to show.
            const int blocks = (int) (rate * 0.75 / 256);
            const auto input = test::noise (2, 256 * blocks, 0.5f, GetParam());
            auto buffer = input;
            for (int start = 0; start < buffer.getNumSamples(); start += 256)
            {
                juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 256);
                slot.process (view);
            }

            const auto label = juce::String (moduleTypeNames[GetParam()]) + " style " + juce::String (style) + " at " + juce::String (rate);
            ASSERT_TRUE (test::allFinite (buffer)) << label;
            EXPECT_GT (test::rms (buffer, 0, 256 * blocks / 2), 0.01) << label;
            EXPECT_GT (test::maxAbsDifference (buffer, input), 1e-3f) << label;
            EXPECT_LT (buffer.getMagnitude (0, buffer.getNumSamples()), 8.0f) << label;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Catalogue, EveryModule, testing::Range (1, numModuleTypes), [] (const testing::TestParamInfo<int>& param)
                          { return juce::String (moduleTypeNames[param.param]).removeCharacters ("- ").toStdString(); });
