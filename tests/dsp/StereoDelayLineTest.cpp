// The side-by-side delay line stands in for the framework's linear delay line, one channel pair
// sharing one delay: sample by sample, each lane must give what the framework gives its channel.
#include "dsp/StereoDelayLine.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// Stretches of delays: well inside the line, short ones down to the sample just pushed, the
// line's edges (its last two positions and beyond it, clamped) and requests that keep the last
// delay (negative, NaN).
float delayFor (juce::Random& random, int kind, float limit)
{
    switch (kind)
    {
        case 0:
            return 2.0f + (limit - 2.0f) * random.nextFloat();
        case 1:
            return random.nextInt (4) == 0 ? 0.0f : 3.0f * random.nextFloat();
        case 2:
            return random.nextBool() ? limit : limit - 1.0f + random.nextFloat();
        case 3:
            return random.nextInt (5) == 0 ? limit * 1.5f : limit * random.nextFloat();
        default:
            return random.nextInt (3) == 0 ? (random.nextBool() ? -1.0f : std::numeric_limits<float>::quiet_NaN()) : limit * random.nextFloat();
    }
}
} // namespace

TEST (StereoDelayLine, MatchesTheFrameworkDelayLineSampleBySample)
{
    // Lines long and short, down to the shortest (four positions), so that the write position
    // and the reads pass the line's end many times.
    for (int maximumDelay : { 300, 75, 3, 0 })
    {
        SCOPED_TRACE ("maximum " + std::to_string (maximumDelay));
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        StereoDelayLine ours;
        framework.prepare (test::spec (48000.0, 512, 2));
        framework.setMaximumDelayInSamples (maximumDelay);
        ours.setMaximumDelayInSamples (maximumDelay);
        ASSERT_EQ (ours.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples());

        juce::Random random (4);
        const auto limit = (float) framework.getMaximumDelayInSamples();
        for (int i = 0; i < 20000; ++i)
        {
            if (i == 12000)
            {
                framework.reset();
                ours.reset();
            }

            const int kind = (i / 50) % 5;
            const float delay = delayFor (random, kind, limit);
            StereoDelayLine::Pair in { 2.0f * random.nextFloat() - 1.0f, 2.0f * random.nextFloat() - 1.0f };
            // An infinity makes even a read with no fraction see its second value (0 times
            // infinity is NaN), the one that wraps onto the sample just pushed at the line's end.
            if (kind == 2 && random.nextInt (20) == 0)
                in[random.nextInt (2)] = std::numeric_limits<float>::infinity();

            const auto out = ours.pushAndPop (in, delay);
            for (int c = 0; c < 2; ++c)
            {
                framework.pushSample (c, in[c]);
                const float expected = framework.popSample (c, delay >= 0.0f ? delay : -1.0f);
                ASSERT_TRUE (sameBits (out[c], expected)) << "sample " << i << ", channel " << c << ": " << out[c] << " against " << expected;
            }
            ASSERT_EQ (ours.getDelay(), framework.getDelay()) << "sample " << i;
        }
    }
}
