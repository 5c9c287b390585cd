#include "chain/ModuleSlot.h"
#include "modules/ModuleCatalogue.h"
#include "support/ModuleHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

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

namespace
{
constexpr double sweepRate = 48000.0;
constexpr int sweepBlock = 512;

// A slot holding `type` in `style`, whose blocks have written the controls into the module and
// let every ramp settle (some modules move coefficients once per block while a control glides);
// the module then runs alone, so the slot's per-block level match stays out of comparisons.
std::unique_ptr<ModuleSlot> configuredSlot (int type, int style, int channels)
{
    auto slot = std::make_unique<ModuleSlot>();
    slot->prepare (test::spec (sweepRate, sweepBlock, channels));
    slot->type = type;
    slot->resetActive();
    slot->amount = 0.8f;
    slot->p1 = 0.5f;
    slot->p2 = 0.6f;
    slot->style = style;
    // The tape hiss is seeded at random per instance; twins must hiss alike to be compared.
    slot->tape.noise.setSeed (1);
    for (int b = 0; b < 12; ++b)
    {
        auto settle = test::noise (channels, sweepBlock, 0.5f, 99 + b);
        slot->process (settle);
    }
    return slot;
}

juce::String label (int type, int style) { return juce::String (moduleTypeNames[type]) + " style " + juce::String (style); }
} // namespace

// A host may cut the stream anywhere: single samples, odd lengths and long blocks must give the
// same audio as even blocks.
TEST_P (EveryModule, RendersTheSameWhateverTheBlockLengths)
{
    for (int style = 0; style < 5; ++style)
    {
        auto even = configuredSlot (GetParam(), style, 2);
        auto ragged = configuredSlot (GetParam(), style, 2);
        auto a = test::noise (2, (int) sweepRate, 0.5f, 5);
        auto b = a;
        test::renderInBlocks (*even->module (GetParam()), a);
        test::renderInBlocks (*ragged->module (GetParam()), b, { 1, 7, 64, 333, 1, 512, 90 });
        EXPECT_LE (test::maxAbsDifference (a, b), 1.0e-5f) << label (GetParam(), style);
    }
}

// After reset() a module sounds exactly like one that heard nothing since its controls were
// set, even when NaN and infinity in its input went through its recursive state.
TEST_P (EveryModule, ResetLeavesNothingOfWhatCameBefore)
{
    for (int style = 0; style < 5; ++style)
    {
        auto poisoned = configuredSlot (GetParam(), style, 2);
        auto fresh = configuredSlot (GetParam(), style, 2);

        auto poison = test::noise (2, 16384, 0.5f, 41);
        for (int i = 100; i < poison.getNumSamples(); i += 700)
        {
            poison.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
            poison.setSample (1, i + 1, -std::numeric_limits<float>::infinity());
        }
        test::renderInBlocks (*poisoned->module (GetParam()), poison);
        for (auto* slot : { poisoned.get(), fresh.get() })
        {
            slot->module (GetParam())->reset();
            slot->tape.noise.setSeed (2);
        }

        auto afterPoison = test::noise (2, (int) sweepRate, 0.5f, 6);
        auto afterFresh = afterPoison;
        test::renderInBlocks (*poisoned->module (GetParam()), afterPoison);
        test::renderInBlocks (*fresh->module (GetParam()), afterFresh);
        ASSERT_TRUE (test::allFinite (afterPoison)) << label (GetParam(), style);
        EXPECT_LE (test::maxAbsDifference (afterPoison, afterFresh), 1.0e-6f) << label (GetParam(), style);
    }
}

// Whatever the buffer, a module works on two channels at most, each exactly as in a stereo
// render, and passes any further channel untouched; a mono block comes out processed.
TEST_P (EveryModule, KeepsToTwoChannels)
{
    for (int style = 0; style < 5; ++style)
    {
        auto stereoSlot = configuredSlot (GetParam(), style, 2);
        auto stereo = test::noise (2, 16384, 0.5f, 7);
        test::renderInBlocks (*stereoSlot->module (GetParam()), stereo);

        auto wideSlot = configuredSlot (GetParam(), style, 2);
        const auto input = test::noise (3, 16384, 0.5f, 7);
        auto wide = input;
        test::renderInBlocks (*wideSlot->module (GetParam()), wide);
        for (int c = 0; c < 3; ++c)
            EXPECT_TRUE (test::sameChannel (wide, c < 2 ? stereo : input, c)) << label (GetParam(), style) << ", channel " << c << (c < 2 ? " not as in stereo" : " changed");

        auto monoSlot = configuredSlot (GetParam(), style, 2);
        auto mono = test::noise (1, 16384, 0.5f, 7);
        test::renderInBlocks (*monoSlot->module (GetParam()), mono);
        EXPECT_TRUE (test::allFinite (mono)) << label (GetParam(), style);
        EXPECT_FALSE (test::sameChannel (mono, input, 0)) << label (GetParam(), style) << ", mono block left unprocessed";
    }
}

namespace
{
// The largest step from one sample to the next in [start, start + length) of either channel.
float largestStep (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    float largest = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = std::max (1, start); i < start + length; ++i)
            largest = std::max (largest, std::abs (x[i] - x[i - 1]));
    }
    return largest;
}
} // namespace

// Automation moves a control in one step between two blocks; the module must glide, so that
// no sample jumps further than the module's own playing does before and after the change.
TEST_P (EveryModule, ControlStepsGlideWithoutClicks)
{
    constexpr int second = (int) sweepRate;
    for (const auto control : { &ModuleSlot::amount, &ModuleSlot::p1, &ModuleSlot::p2 })
        for (int style = 0; style < 5; ++style)
        {
            auto slot = configuredSlot (GetParam(), style, 2);
            (*slot).*control = 0.2f;
            auto buffer = test::sine (2, 2 * second, 110.0, sweepRate, 0.3f);
            const int change = second;
            test::renderInBlocks (*slot, buffer, sweepBlock, [&] (int start)
                                  { if (start == change) (*slot).*control = 0.9f; });
            const float before = largestStep (buffer, change - second / 4, second / 4);
            const float after = largestStep (buffer, buffer.getNumSamples() - second / 4, second / 4);
            const float during = largestStep (buffer, change, second / 10);
            EXPECT_LE (during, 1.5f * std::max (before, after) + 1.0e-3f)
                << label (GetParam(), style) << ", " << (control == &ModuleSlot::amount ? "Amount" : control == &ModuleSlot::p1 ? "P1"
                                                                                                                                : "P2")
                << ": steps " << before << " before, " << during << " during, " << after << " after";
        }
}

// Silence after playing: whatever rings on (echoes, tails, hiss) stays finite and fades or holds,
// never grows (with denormals flushed, as the processor runs its modules).
TEST_P (EveryModule, SilenceAfterPlayingFadesAndNeverGrows)
{
    constexpr int second = (int) sweepRate;
    for (int style = 0; style < 5; ++style)
    {
        juce::ScopedNoDenormals noDenormals;
        auto slot = configuredSlot (GetParam(), style, 2);
        auto buffer = test::noise (2, 7 * second, 0.5f, 8);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (c, second), 6 * second);
        test::renderInBlocks (*slot, buffer, sweepBlock);
        ASSERT_TRUE (test::allFinite (buffer)) << label (GetParam(), style);
        const float early = buffer.getMagnitude (second, second / 2);
        const float late = buffer.getMagnitude (buffer.getNumSamples() - second / 2, second / 2);
        EXPECT_LE (late, early + 1.0e-4f) << label (GetParam(), style) << ": " << early << " after the input stopped, " << late << " six seconds on";
    }
}

// A control the editor labels MIX, once at 0, leaves the signal as it came in.
TEST_P (EveryModule, MixAtZeroPassesTheSignalUntouched)
{
    const auto info = moduleInfo ((ModuleType) GetParam());
    for (const auto& [control, labelText] : { std::pair { &ModuleSlot::amount, info.amountLabel }, std::pair { &ModuleSlot::p2, info.p2Label } })
    {
        if (labelText != "MIX")
            continue;
        for (int style = 0; style < 5; ++style)
        {
            auto slot = configuredSlot (GetParam(), style, 2);
            (*slot).*control = 0.0f;
            for (int b = 0; b < 8; ++b)
            {
                auto settle = test::noise (2, sweepBlock, 0.5f, 20 + b);
                slot->process (settle);
            }
            const auto input = test::noise (2, 4 * sweepBlock, 0.5f, 9);
            auto output = input;
            test::renderInBlocks (*slot->module (GetParam()), output);
            EXPECT_TRUE (test::identical (input, output)) << label (GetParam(), style);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Catalogue, EveryModule, testing::Range (1, numModuleTypes), [] (const testing::TestParamInfo<int>& param)
                          { return juce::String (moduleTypeNames[param.param]).removeCharacters ("- ").toStdString(); });
