// The side-by-side delay line stands in for the framework's linear delay line, one channel pair
// sharing one delay; its runs (read ahead of their pushes, by itself or by the caller, or sample
// by sample when a delay reaches into the run) must give what the framework gives sample by
// sample.
#include "dsp/StereoDelayLine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// A run's delays: all long enough to read ahead, some reaching into the run, the line's edges
// (its last two positions and beyond it, clamped) and negative ones that keep the last delay.
float delayFor (juce::Random& random, int kind, float limit)
{
    switch (kind)
    {
        case 0:
            return 70.0f + (limit - 72.0f) * random.nextFloat();
        case 1:
            return 6.0f * random.nextFloat();
        case 2:
            return random.nextBool() ? limit : limit - 1.0f + random.nextFloat();
        case 3:
            return random.nextInt (3) == 0 ? -1.0f : limit * random.nextFloat();
        default:
            return random.nextInt (5) == 0 ? limit * 1.5f : limit * random.nextFloat();
    }
}
} // namespace

TEST (StereoDelayLine, RunsMatchTheFrameworkDelayLineSampleBySample)
{
    struct Case
    {
        int preparedChannels, maximumDelay;
        bool monoRuns; // mono runs on a stereo line, after which the channels' positions differ
    };
    const Case cases[] = { { 2, 300, false }, { 2, 300, true }, { 2, 75, true }, { 1, 300, false }, { 2, 3, false } };
    // Single samples, lane tails, a whole chunk and runs longer than one.
    const int lengths[] = { 64, 1, 37, 64, 3, 200, 63, 65, 2, 130 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channels " + std::to_string (c.preparedChannels) + ", maximum " + std::to_string (c.maximumDelay)
                      + (c.monoRuns ? ", mono runs" : ""));
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        StereoDelayLine ours;
        framework.prepare (test::spec (48000.0, 512, c.preparedChannels));
        ours.prepare (test::spec (48000.0, 512, c.preparedChannels));
        framework.setMaximumDelayInSamples (c.maximumDelay);
        ours.setMaximumDelayInSamples (c.maximumDelay);
        ASSERT_EQ (ours.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples());

        juce::Random random (4);
        int readAheadRuns = 0;
        const auto limit = (float) framework.getMaximumDelayInSamples();
        for (int step = 0; step < 300; ++step)
        {
            const int n = lengths[(size_t) step % std::size (lengths)];
            const int channels = c.monoRuns && step % 3 == 1 ? 1 : c.preparedChannels;
            const int kind = (step / 2) % 5;

            std::vector<float> in ((size_t) (n * channels)), expected (in.size()), actual (in.size()), delays ((size_t) n), frac ((size_t) n);
            std::vector<int> whole ((size_t) n);
            for (auto& x : in)
                x = 2.0f * random.nextFloat() - 1.0f;
            for (auto& d : delays)
                d = delayFor (random, kind, limit);
            // An infinity makes even a read with no fraction see its second value (0 times
            // infinity is NaN), the one that wraps onto the sample just pushed at the line's end.
            if (kind == 2 && step % 4 == 0)
                in[0] = std::numeric_limits<float>::infinity();

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    framework.pushSample (ch, in[(size_t) (i * channels + ch)]);
                    expected[(size_t) (i * channels + ch)] = framework.popSample (ch, delays[(size_t) i]);
                }

            ours.splitDelays (delays.data(), whole.data(), frac.data(), n);
            // Every other run the way the callers that read ahead themselves take it.
            if (step % 2 == 1 && ours.canReadAhead (channels, whole.data(), n))
            {
                ours.readAhead (channels, actual.data(), whole.data(), frac.data(), n);
                ours.push (channels, in.data(), n);
                ++readAheadRuns;
            }
            else
                ours.pushAndPop (channels, in.data(), actual.data(), whole.data(), frac.data(), n);

            for (size_t k = 0; k < in.size(); ++k)
                ASSERT_TRUE (sameBits (actual[k], expected[k])) << "step " << step << ", value " << k << ": " << actual[k] << " against " << expected[k];
            ASSERT_EQ (ours.getDelay(), framework.getDelay()) << "step " << step;

            if (step == 200)
            {
                framework.reset();
                ours.reset();
            }
        }
        if (c.maximumDelay > 70)
        {
            EXPECT_GT (readAheadRuns, 0); // the case exercised the callers' way at all
        }
    }
}

// A slowly moving delay, as modulation gives it, keeps a run's reads on one side of the line's
// end for most runs, and those runs take their reads without a wrap test each; the runs where
// the reads cross the end, from either side, must still give the framework's values.
TEST (StereoDelayLine, SweptDelayMatchesTheFrameworkAcrossTheLineEnd)
{
    struct Case
    {
        int preparedChannels, maximumDelay;
        float centre, depth, period; // a sine sweep of the delay, in samples
    };
    const Case cases[] = {
        { 2, 300, 150.0f, 80.0f, 900.0f }, // well inside the line
        { 2, 300, 290.0f, 9.0f, 300.0f }, // up to the line's last position
        { 2, 300, 80.0f, 14.0f, 50.0f }, // down to the shortest that reads ahead of a run of 64
        { 1, 300, 200.0f, 60.0f, 700.0f }, // a mono line
    };
    const int lengths[] = { 64, 64, 37, 1, 64, 200, 63 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("channels " + std::to_string (c.preparedChannels) + ", centre " + std::to_string (c.centre));
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        StereoDelayLine ours;
        framework.prepare (test::spec (48000.0, 512, c.preparedChannels));
        ours.prepare (test::spec (48000.0, 512, c.preparedChannels));
        framework.setMaximumDelayInSamples (c.maximumDelay);
        ours.setMaximumDelayInSamples (c.maximumDelay);

        const int channels = c.preparedChannels;
        juce::Random random (9);
        long t = 0;
        int readAheadRuns = 0;
        // Enough runs for the write position to pass the line's end many times.
        for (int step = 0; step < 120; ++step)
        {
            const int n = lengths[(size_t) step % std::size (lengths)];
            std::vector<float> in ((size_t) (n * channels)), expected (in.size()), actual (in.size()), delays ((size_t) n), frac ((size_t) n);
            std::vector<int> whole ((size_t) n);
            for (auto& x : in)
                x = 2.0f * random.nextFloat() - 1.0f;
            for (int i = 0; i < n; ++i, ++t)
                delays[(size_t) i] = c.centre + c.depth * std::sin (juce::MathConstants<float>::twoPi * (float) t / c.period);

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < channels; ++ch)
                {
                    framework.pushSample (ch, in[(size_t) (i * channels + ch)]);
                    expected[(size_t) (i * channels + ch)] = framework.popSample (ch, delays[(size_t) i]);
                }

            ours.splitDelays (delays.data(), whole.data(), frac.data(), n);
            if (ours.canReadAhead (channels, whole.data(), n))
            {
                ours.readAhead (channels, actual.data(), whole.data(), frac.data(), n);
                ours.push (channels, in.data(), n);
                ++readAheadRuns;
            }
            else
                ours.pushAndPop (channels, in.data(), actual.data(), whole.data(), frac.data(), n);

            for (size_t k = 0; k < in.size(); ++k)
                ASSERT_TRUE (sameBits (actual[k], expected[k])) << "step " << step << ", value " << k << ": " << actual[k] << " against " << expected[k];
        }
        EXPECT_GT (readAheadRuns, 60);
    }
}
