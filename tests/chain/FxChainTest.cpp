/*
 * Runs a whole FxChain on noise and sine tones and checks dry/wet mixing, trim, the two cut
 * filters and their ramps against values worked out independently. Parameters are written straight
 * into the chain's fields, then audio goes through process in blocks as views onto one long
 * buffer, so filter, ramp and limiter state carries from block to block. The chain ends in a
 * limiter that delays its input, so sample comparisons pair output i with input i minus the
 * look-ahead.
 */
#include "chain/FxChain.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
constexpr int lookahead = 144; // 3 ms at 48 kHz

struct ChainFixture
{
    FxChain chain;

    // The targets are set before prepare. The tests then expect the final trim and mix from the
    // first delayed sample, so they count on no ramp being heard at the start.
    explicit ChainFixture (float trimDb = 0.0f, float mix = 1.0f)
    {
        chain.trimGain.setTargetValue (juce::Decibels::decibelsToGain (trimDb));
        chain.mixAmount.setTargetValue (mix);
        chain.prepare (48000.0, 512, 2);
    }

    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        // A copy is processed in place, which leaves the caller's input intact for the comparison
        // afterwards.
        auto buffer = input;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            // The view points into the buffer's own memory, so process writes its result there
            // directly. The last view shrinks to what is left, and the channel count is fixed at
            // two, so the input must be stereo.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (512, buffer.getNumSamples() - start));
            chain.process (view);
        }
        return buffer;
    }
};

// The wet path here runs a Drive slot, which changes the signal audibly.
void loadDrive (FxChain& chain)
{
    auto& slot = chain.slots[0];
    slot.type = (int) ModuleType::Drive;
    slot.amount = 0.8f;
    slot.p2 = 1.0f;
}
} // namespace

// With the mix at 0, neither the drive nor the -24 dB trim may leak through. The comparison is
// exact, so even a rounding difference on the dry path fails.
TEST (FxChain, MixZeroPassesTheDryInputWhateverTheTrim)
{
    ChainFixture f (-24.0f, 0.0f);
    loadDrive (f.chain);
    const auto input = test::noise (2, 2048, 0.5f);
    const auto output = f.run (input);

    for (int c = 0; c < 2; ++c)
        for (int i = lookahead; i < 2048; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - lookahead)) << i;
}

// No slot is loaded, so the wet signal is the dry one times the trim gain t, and the output is x *
// (1 - mix) + x * t * mix. For -6 dB at mix 0.5, t is about 0.501 and the output about 0.751x;
// trimming the dry part too would give 0.501x.
TEST (FxChain, TrimActsOnTheWetSignalOnly)
{
    const struct
    {
        float trimDb, mix;
    } cases[] = { { 0.0f, 1.0f }, { -6.0f, 1.0f }, { -6.0f, 0.5f }, { 6.0f, 0.25f } };

    for (const auto& c : cases)
    {
        ChainFixture f (c.trimDb, c.mix);
        const auto input = test::noise (2, 1024, 0.2f);
        const auto output = f.run (input);
        const float t = juce::Decibels::decibelsToGain (c.trimDb);
        for (int i = lookahead; i < 1024; ++i)
        {
            const float x = input.getSample (1, i - lookahead);
            ASSERT_NEAR (output.getSample (1, i), x * (1.0f - c.mix) + x * t * c.mix, 1e-6f) << c.trimDb;
        }
    }
}

// Both tones lie at least a decade from the 632 Hz cutoff (632 / 60 is about 10.5, 8000 / 632
// about 12.7), so the bounds of 0.1 and 0.9 are far from the filter's slope. The first row sets
// cutoffs that would remove the tone but leaves both switches off.
TEST (FxChain, CutFiltersOnlyRunWhenSwitchedOn)
{
    const struct
    {
        bool lowOn, highOn;
        float lowHz, highHz;
        double toneHz;
        bool expectCut;
    } cases[] = {
        { false, false, 632.0f, 632.0f, 60.0, false },
        { true, false, 632.0f, 20000.0f, 60.0, true }, // low cut removes a low tone
        { true, false, 632.0f, 20000.0f, 8000.0, false },
        { false, true, 20.0f, 632.0f, 8000.0, true }, // high cut removes a high tone
        { false, true, 20.0f, 632.0f, 60.0, false },
    };

    for (const auto& c : cases)
    {
        FxChain chain;
        // The smoothed value and, further down, the matching target get the same frequency, so the
        // cutoff has nowhere to ramp and the tone meets one fixed filter.
        chain.lowCutHz.setCurrentAndTargetValue (c.lowHz);
        chain.highCutHz.setCurrentAndTargetValue (c.highHz);
        chain.prepare (48000.0, 512, 2);
        chain.lowCutOn = c.lowOn;
        chain.highCutOn = c.highOn;
        chain.lowCutTarget = c.lowHz;
        chain.highCutTarget = c.highHz;

        auto buffer = test::sine (2, 48000, c.toneHz, 48000.0, 0.5f);
        // Measured before the loop, because processing overwrites the buffer.
        const double inputRms = test::rms (buffer, 0, 24000);
        for (int start = 0; start < 48000; start += 512)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (512, 48000 - start));
            chain.process (view);
        }
        const double ratio = test::rms (buffer, 0, 24000) / inputRms;
        if (c.expectCut)
            EXPECT_LT (ratio, 0.1) << c.toneHz;
        else
            EXPECT_GT (ratio, 0.9) << c.toneHz;
    }
}

// Silence is enough here, since the ramp advances by the block's length whatever the signal. The
// first 480 steps should give 20 * 100^(1/3), about 92.8 Hz, and two more blocks complete the 1440
// steps.
TEST (FxChain, CutFrequencyMovesOncePerBlockAlongAThirtyMillisecondRamp)
{
    FxChain chain;
    chain.prepare (48000.0, 480, 2);
    chain.lowCutOn = true;
    chain.lowCutTarget = 2000.0f;
    juce::AudioBuffer<float> block (2, 480);
    block.clear();
    chain.process (block);
    // 480 of the ramp's 1440 steps: a third of the way on a log scale from 20 Hz to 2 kHz.
    EXPECT_NEAR (chain.lowCutHz.getCurrentValue(), 20.0f * std::pow (100.0f, 1.0f / 3.0f), 0.05f);
    for (int i = 0; i < 2; ++i)
        chain.process (block);
    EXPECT_FLOAT_EQ (chain.lowCutHz.getCurrentValue(), 2000.0f);
}

TEST (FxChain, BothCutsTogetherMatchTheFiltersRunOneAfterTheOther)
{
    // With both cuts on, a stereo block runs through the two filters in one pass; it must give
    // what the low cut's block followed by the high cut's block gives, bit for bit, with the
    // states carried across blocks of any length and the cutoffs moving along their ramps.
    for (const double rate : { 48000.0, 32000.0 })
    {
        FxChain chain;
        chain.prepare (rate, 512, 2);
        chain.lowCutOn = chain.highCutOn = true;

        const juce::dsp::ProcessSpec spec { rate, 512, 2 };
        TptFilter low, high;
        low.prepare (spec);
        low.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        high.prepare (spec);
        high.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        // The cutoff limit must stay below half the sample rate: 20000 Hz at 48 kHz, but 0.49 *
        // 32000 = 15680 Hz at 32 kHz, where the 19000 Hz target is therefore clamped.
        const float ceilingHz = std::min (20000.0f, 0.49f * (float) rate);

        const int total = 12000;
        const auto input = test::noise (2, total, 0.3f, 5);
        auto output = input, expected = input;
        juce::Random lengths (9);
        for (int start = 0; start < total;)
        {
            const int n = std::min (1 + lengths.nextInt (512), total - start);
            // The targets jump at different places, low at sample 6000 and high at 4000 or the
            // first block start after them, so the ramps are exercised both separately and against
            // a settled partner.
            chain.lowCutTarget = start < total / 2 ? 150.0f : 900.0f;
            chain.highCutTarget = start < total / 3 ? 3000.0f : 19000.0f;

            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, n);
            chain.process (view);

            // Read after chain.process, which has by then moved both cutoffs for this block.
            // Reading them earlier would give the reference filters the previous block's
            // frequencies.
            low.setCutoffFrequency (juce::jlimit (20.0f, ceilingHz, chain.lowCutHz.getCurrentValue()));
            high.setCutoffFrequency (juce::jlimit (20.0f, ceilingHz, chain.highCutHz.getCurrentValue()));
            float* channels[] = { expected.getWritePointer (0, start), expected.getWritePointer (1, start) };
            for (int c = 0; c < 2; ++c)
            {
                low.process (c, channels[c], n);
                high.process (c, channels[c], n);
            }
            start += n;
        }

        // Quiet enough that the limiter only delays.
        const int delay = chain.limiter.lookaheadSamples;
        for (int c = 0; c < 2; ++c)
            for (int i = delay; i < total; ++i)
                ASSERT_EQ (output.getSample (c, i), expected.getSample (c, i - delay)) << rate << " Hz, channel " << c << ", sample " << i;
    }
}
