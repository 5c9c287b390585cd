/*
 * Checks the Wobble effect, a tremolo and auto-pan whose LFO scales each channel's level. Feeding
 * it a constant 1 makes the output equal to the gain, which lets tests read waveforms, switching
 * steps and left-right movement directly. A final test plays noise with changing controls and
 * compares it with the algorithm written out sample by sample. Depth is ramped, the gain is
 * smoothed again by a 2 ms one-pole, and the LFO stands still while depth rests at 0, so timing
 * matters in the expected values.
 */
#include "modules/Wobble.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

// The order matters: the tests fill this with brace lists of style, rate, shape and depth.
struct Settings
{
    int style = Wobble::sine;
    float rateHz = 1.0f;
    float shape = 0.0f;
    float depth = 1.0f;
};

// Depth goes through its setter because it ramps; the other controls are plain fields.
void apply (Wobble& wobble, const Settings& s)
{
    wobble.style = s.style;
    wobble.setDepth (s.depth);
    wobble.rateHz = s.rateHz;
    wobble.shape = s.shape;
}

// The gain each channel applies, read from a constant input of 1.
juce::AudioBuffer<float> gainCurve (const Settings& s, int samples)
{
    Wobble wobble;
    wobble.prepare (test::spec (fs, 512, 2));
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, samples);
    test::renderInBlocks (wobble, buffer, 512, [&] (int)
                          { apply (wobble, s); });
    // The start of the curve still contains the depth ramp, so callers should read it only after
    // about 30 ms.
    return buffer;
}
} // namespace

TEST (Wobble, DepthZeroLeavesBlockAndLfoUntouched)
{
    for (int style = 0; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        Wobble wobble;
        wobble.prepare (test::spec (fs, 512, 2));
        const auto input = test::noise (2, 2048);
        auto buffer = input;
        test::renderInBlocks (wobble, buffer, 512, [&] (int)
                              { apply (wobble, { style, 8.0f, 0.5f, 0.0f }); });

        EXPECT_TRUE (test::identical (buffer, input));
        // At 8 Hz a running LFO would have covered about 0.34 of a cycle in these 2048 samples.
        EXPECT_EQ (wobble.lfoPhase, 0.0f);
    }
}

TEST (Wobble, WaveformsAndShapeMorphGiveTheGainAtEachPhase)
{
    struct Case
    {
        int style;
        float shape, phase, gain;
    };

    // At 1 Hz the LFO phase is the time in seconds; the 2 ms smoother lags by well under 0.02.
    constexpr Case cases[] {
        { Wobble::sine, 0.0f, 0.25f, 1.0f },
        { Wobble::sine, 0.0f, 0.5f, 0.5f },
        { Wobble::sine, 0.0f, 0.75f, 0.0f },
        { Wobble::triangle, 0.0f, 0.25f, 0.5f },
        { Wobble::triangle, 0.0f, 0.5f, 1.0f },
        { Wobble::triangle, 0.0f, 0.9f, 0.2f },
        { Wobble::square, 0.0f, 0.25f, 1.0f },
        { Wobble::square, 0.0f, 0.75f, 0.0f },
        { Wobble::ramp, 0.0f, 0.1f, 0.9f },
        { Wobble::ramp, 0.0f, 0.6f, 0.4f },
        { Wobble::pan, 0.0f, 0.75f, 0.0f },
        // Half shape: halfway between the waveform and its square.
        { Wobble::triangle, 0.5f, 0.375f, 0.875f },
        { Wobble::ramp, 0.5f, 0.7f, 0.15f },
        // Full shape turns every waveform into a square around its midpoint.
        { Wobble::sine, 1.0f, 0.4f, 1.0f },
        { Wobble::sine, 1.0f, 0.6f, 0.0f },
        { Wobble::triangle, 1.0f, 0.3f, 1.0f },
        { Wobble::triangle, 1.0f, 0.2f, 0.0f },
        { Wobble::ramp, 1.0f, 0.4f, 1.0f },
        { Wobble::ramp, 1.0f, 0.6f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("style " + juce::String (c.style) + ", shape " + juce::String (c.shape) + ", phase " + juce::String (c.phase));
        // One second at 1 Hz is a full cycle. At depth 1 the gain target equals the shaped
        // waveform, so the table can list waveform values directly.
        const auto gain = gainCurve ({ c.style, 1.0f, c.shape, 1.0f }, (int) fs + 1);
        // Phase 0.75 is sample 36000. The earliest phase used is 0.1, or 100 ms, well after the
        // depth ramp has ended.
        EXPECT_NEAR (gain.getSample (0, (int) (c.phase * fs)), c.gain, 0.02f);
    }
}

TEST (Wobble, SquareSwitchesFullyWithoutClicks)
{
    for (const double rate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        Wobble wobble;
        wobble.prepare (test::spec (rate, 512, 1));
        juce::AudioBuffer<float> buffer (1, (int) rate);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, buffer.getNumSamples());
        test::renderInBlocks (wobble, buffer, 512, [&] (int)
                              { apply (wobble, { Wobble::square, 4.0f, 0.0f, 1.0f }); });

        const auto* g = buffer.getReadPointer (0);
        // Largest change between neighbouring samples, which is what a click would raise.
        float largestStep = 0.0f;
        for (int i = 1; i < buffer.getNumSamples(); ++i)
            largestStep = std::max (largestStep, std::abs (g[i] - g[i - 1]));

        // The one-pole smoother moves by this fraction of the remaining distance, and that
        // distance is at most 1, so no step can be larger. It is about 0.0113 at 44.1 kHz and
        // 0.0052 at 96 kHz.
        const auto smootherStep = (float) (1.0 - std::exp (-1.0 / (0.002 * rate)));
        EXPECT_LE (largestStep, smootherStep * 1.0001f);
        // Half a cycle at 4 Hz lasts 125 ms, over 60 time constants of the smoother, so the gain
        // has time to reach both ends.
        EXPECT_LT (*std::min_element (g, g + buffer.getNumSamples()), 0.001f);
        EXPECT_GT (*std::max_element (g, g + buffer.getNumSamples()), 0.999f);
    }
}

TEST (Wobble, PanStyleMovesTheChannelsInOppositePhase)
{
    struct Case
    {
        int style;
        bool opposite;
    };

    constexpr Case cases[] { { Wobble::pan, true }, { Wobble::sine, false }, { Wobble::square, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        const auto gain = gainCurve ({ c.style, 3.0f, 0.0f, 1.0f }, 48000);
        float worst = 0.0f, leftWhenRightSilent = 0.0f;
        // Past the depth ramp and the smoother's first settling.
        for (int i = 2400; i < gain.getNumSamples(); ++i)
        {
            const float left = gain.getSample (0, i), right = gain.getSample (1, i);
            // In pan style at full depth the targets are L and 1 - L, and equal smoothing keeps
            // their sum at 1. In the other styles both channels must share one gain.
            worst = std::max (worst, c.opposite ? std::abs (left + right - 1.0f) : std::abs (left - right));
            if (right < 0.001f)
                leftWhenRightSilent = std::max (leftWhenRightSilent, left);
        }

        EXPECT_LT (worst, 1.0e-4f);
        if (c.opposite)
        {
            // Two channels resting at 0.5 would also sum to 1, so this requires a real swing from
            // side to side.
            EXPECT_GT (leftWhenRightSilent, 0.999f);
        }
    }
}

TEST (Wobble, ProcessesOnlyThePreparedChannels)
{
    test::expectStereoLayouts<Wobble> ([] (Wobble& w)
                                       { apply (w, { Wobble::pan, 6.0f, 0.2f, 0.9f }); });
}

TEST (Wobble, RenderMatchesTheAlgorithm)
{
    // Depth moves 0.8, then to 0 (ramping down, then idle), then 0.5; rate and shape change too.
    const auto settingsFor = [] (int style, int block)
    {
        // One depth for each ten blocks; block / 10 stays within 0 to 2 for the 30 blocks.
        const float depths[] { 0.8f, 0.0f, 0.5f };
        // The depth ramp to 0 starts at block 10 and takes about 5.6 blocks, so the rate change at
        // block 15 falls in its tail, and blocks 16 to 19 are idle.
        return Settings { style, block < 15 ? 5.0f : 11.0f, block < 25 ? 0.3f : 0.7f, depths[block / 10] };
    };

    constexpr int blockSize = 256, blocks = 30;

    for (int style = 0; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        const auto input = test::noise (2, blockSize * blocks, 0.5f, 3);
        auto output = input;
        Wobble wobble;
        wobble.prepare (test::spec (fs, blockSize, 2));
        test::renderInBlocks (wobble, output, blockSize, [&] (int start)
                              { apply (wobble, settingsFor (style, start / blockSize)); });

        auto expected = input;
        juce::SmoothedValue<float> depth;
        depth.reset (fs, 0.03);
        // The gain starts at 1, the level of an unprocessed signal, so the effect fades in from
        // there.
        float phase = 0.0f, gain[2] { 1.0f, 1.0f };
        const float b = 1.0f - std::exp (-1.0f / (0.002f * (float) fs));

        for (int block = 0; block < blocks; ++block)
        {
            const auto s = settingsFor (style, block);
            // Retargets only on a real change, so repeating the same depth in each block does not
            // count as a new target.
            if (std::abs (s.depth - depth.getTargetValue()) > 1.0e-7f)
                depth.setTargetValue (s.depth);
            // Both values must be near 0. At block 10 the target is already 0 but the current
            // depth is still 0.8, so the block has to be rendered for the fade-out.
            if (depth.getTargetValue() <= 0.0001f && depth.getCurrentValue() <= 0.0001f)
            {
                // An idle block leaves expected as the copied input and freezes phase and gain, so
                // block 20 resumes the waveform where block 15 left it.
                depth.skip (blockSize);
                continue;
            }

            for (int i = block * blockSize; i < (block + 1) * blockSize; ++i)
            {
                const float t = depth.getNextValue();
                const float u = phase;
                // Sine serves style 0 and also pan, style 4, which matches none of the branches
                // below.
                float v = 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * u);
                if (style == 1)
                    v = 1.0f - std::abs (2.0f * u - 1.0f);
                else if (style == 2)
                    v = u < 0.5f ? 1.0f : 0.0f;
                else if (style == 3)
                    v = 1.0f - u;
                // Blends the waveform with a square cut at its midpoint: a ramp value of 0.3 at
                // shape 0.5 gives 0.15.
                const float L = (1.0f - s.shape) * v + s.shape * (v >= 0.5f ? 1.0f : 0.0f);

                for (int c = 0; c < 2; ++c)
                {
                    // Pan's right channel uses the inverted waveform. With t = 0.5 and L = 0.2 the
                    // left target is 0.6 and the right one 0.9.
                    const float target = (style == 4 && c == 1) ? 1.0f - t * L : 1.0f - t * (1.0f - L);
                    // Closes a fixed share of the gap per sample, so a jump of the square wave
                    // becomes a short glide.
                    gain[c] += (target - gain[c]) * b;
                    expected.setSample (c, i, input.getSample (c, i) * gain[c]);
                }

                phase += s.rateHz / (float) fs;
                // Subtracting 1 instead of resetting to 0 keeps the overshoot, so the rate does
                // not drift.
                if (phase >= 1.0f)
                    phase -= 1.0f;
            }
        }

        EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
        // Makes sure the effect was clearly audible in the run, so that the match above means
        // something.
        EXPECT_GT (test::maxAbsDifference (output, input), 0.1f);
    }
}
