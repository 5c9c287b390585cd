/*
 * Checks the limiter against numbers worked out by hand: its look-ahead length, its delay, its
 * ceiling, the gain shared by the channels and its release time. Signals go through the local run
 * helper, which splits them into blocks and leaves the limiter's state in place, so later calls or
 * direct reads of its fields see where the audio left it.
 */
#include "chain/LookAheadLimiter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
constexpr float ceiling = 0.96605086f;

// The buffer is taken by value and the processed copy returned, while the limiter is taken by
// reference and keeps its gain and delay lines between calls.
juce::AudioBuffer<float> run (LookAheadLimiter& limiter, juce::AudioBuffer<float> buffer, int block)
{
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        const int n = std::min (block, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
        limiter.process (view, n);
    }
    return buffer;
}
} // namespace

// The look-ahead is 3 ms rounded down, but at least one sample: 44100 * 0.003 = 132.3 gives 132,
// and 500 * 0.003 = 1.5 gives 1. The delay line adds room for one maximum block.
TEST (LookAheadLimiter, LookAheadFollowsTheSampleRate)
{
    const struct
    {
        double rate;
        int samples;
    } cases[] = { { 44100.0, 132 }, { 48000.0, 144 }, { 96000.0, 288 }, { 500.0, 1 }, { 8000.0, 24 } };

    for (const auto& c : cases)
    {
        LookAheadLimiter limiter;
        limiter.prepare (c.rate, 2, 512);
        EXPECT_EQ (limiter.lookaheadSamples, c.samples) << c.rate;
        EXPECT_EQ ((int) limiter.delayLines[0].size(), c.samples + 512);
        EXPECT_FLOAT_EQ (limiter.releaseCoeff, std::exp (-1.0f / ((float) c.rate * 0.08f)));
    }
}

TEST (LookAheadLimiter, QuietSignalIsDelayedExactly)
{
    LookAheadLimiter limiter;
    limiter.prepare (44100.0, 2, 100);
    const auto input = test::noise (2, 1000, 0.9f);
    const auto output = run (limiter, input, 100);

    for (int c = 0; c < 2; ++c)
    {
        // The first 132 outputs come from the delay line's initial silence.
        for (int i = 0; i < 132; ++i)
            ASSERT_EQ (output.getSample (c, i), 0.0f);
        for (int i = 132; i < 1000; ++i)
            ASSERT_EQ (output.getSample (c, i), input.getSample (c, i - 132)) << i;
    }
    EXPECT_EQ (limiter.gain, 1.0f);
}

// The window holds the peak from sample 200 to 331, and the peak itself is output at 200 + 132 =
// 332.
TEST (LookAheadLimiter, SinglePeakArrivesAtTheCeiling)
{
    LookAheadLimiter limiter;
    limiter.prepare (44100.0, 1, 64);
    juce::AudioBuffer<float> input (1, 640);
    input.clear();
    input.setSample (0, 200, 1.0f);
    const auto output = run (limiter, input, 64);

    // The peak leaves the window on the step it is output, so it meets the ceiling gain plus
    // exactly one release step.
    EXPECT_FLOAT_EQ (output.getSample (0, 332), 1.0f + (ceiling - 1.0f) * limiter.releaseCoeff);
    for (int i = 0; i < 640; ++i)
    {
        if (i != 332)
        {
            EXPECT_EQ (output.getSample (0, i), 0.0f) << i;
        }
    }
}

TEST (LookAheadLimiter, StereoChannelsShareOneGainFromTheLouderChannel)
{
    LookAheadLimiter limiter;
    limiter.prepare (48000.0, 2, 256);
    // A 440 Hz half cycle is about 55 samples, shorter than the 144-sample window, so a crest is
    // in view at each step and the gain stays nearly constant.
    auto input = test::sine (2, 48000, 440.0, 48000.0, 0.25f);
    for (int i = 0; i < input.getNumSamples(); ++i)
        input.setSample (0, i, input.getSample (0, i) * 8.0f); // left at +6 dBFS, right quiet

    const auto output = run (limiter, input, 256);
    float peakLeft = 0.0f;
    for (int i = 24000; i < 48000; ++i)
    {
        peakLeft = std::max (peakLeft, std::abs (output.getSample (0, i)));
        // Same gain on both channels: the right keeps the left's ratio.
        EXPECT_NEAR (output.getSample (1, i) * 8.0f, output.getSample (0, i), 1e-5f);
    }
    EXPECT_NEAR (peakLeft, ceiling, 0.002f);
    // The small margin allows for the release step that a crest can meet as it leaves the window.
    EXPECT_LE (peakLeft, ceiling * 1.0001f);
}

TEST (LookAheadLimiter, GainRecoversWithAnEightyMillisecondTimeConstant)
{
    LookAheadLimiter limiter;
    limiter.prepare (48000.0, 1, 480);
    auto loud = test::sine (1, 4800, 1000.0, 48000.0, 2.0f);
    // The output is dropped; this run just pulls the gain down to about ceiling / 2, or 0.483.
    run (limiter, loud, 480);
    const float reduced = limiter.gain;
    ASSERT_LT (reduced, 0.6f);

    // Once the window has emptied, 80 ms of silence closes 1 - 1/e of the gap.
    juce::AudioBuffer<float> silence (1, 144 + 3840);
    silence.clear();
    run (limiter, silence, 480);
    const float expected = 1.0f + (reduced - 1.0f) * std::exp (-1.0f);
    EXPECT_NEAR (limiter.gain, expected, 0.01f);
}

TEST (LookAheadLimiter, MonoPreparesOneDelayLine)
{
    LookAheadLimiter limiter;
    limiter.prepare (48000.0, 1, 128);
    EXPECT_EQ (limiter.numChannels, 1);
    EXPECT_FALSE (limiter.delayLines[0].empty());
    EXPECT_TRUE (limiter.delayLines[1].empty());
}
