/*
 * Holds the chorus to a separate model of its algorithm, and its delays to the range that the
 * model's style table gives. The first test renders the same noise through both and changes the
 * controls halfway. The second sends impulses through a fully wet chorus and reads each delay from
 * where the echo starts. The remaining tests hand small setup functions to shared harness checks
 * for an idle mix, channel layouts and reset.
 */
#include "modules/Chorus.h"
#include "modules/models/ChorusModel.h"
#include "support/ModuleHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using models::ChorusModel;
using models::rows;

constexpr float twoPi = juce::MathConstants<float>::twoPi;

// First sample at or after `from` whose magnitude passes the threshold; -1 if none.
int onset (const juce::AudioBuffer<float>& buffer, int channel, int from, int to)
{
    // The range includes from and excludes to, so neighbouring impulse windows do not overlap.
    for (int i = from; i < to; ++i)
        if (std::abs (buffer.getSample (channel, i)) > 1.0e-3f)
            return i;
    // Callers must test for this before subtracting the impulse position, or a lost echo would
    // turn into a negative delay.
    return -1;
}

void deepDoubleChorus (Chorus& c)
{
    c.style = 2;
    c.depthScale = 2.2f;
}

void mostlyWet (Chorus& c)
{
    c.setMix (0.8f);
}

void fullyWetDimension (Chorus& c)
{
    c.style = 3;
    c.setMix (1.0f);
}
} // namespace

// Runs each style in two halves of 22050 samples, half a second each. The chorus and the model
// keep their state between the halves, so the second half also covers the change of controls in a
// running effect.
TEST (Chorus, RenderMatchesTheChorusAlgorithm)
{
    constexpr double rate = 44100.0;
    constexpr int half = 22050;

    for (int style = 0; style < 4; ++style)
    {
        SCOPED_TRACE (style);
        Chorus chorus;
        chorus.style = style;
        chorus.setMix (0.7f);
        chorus.rateScale = 2.5f;
        chorus.depthScale = 2.2f;
        chorus.prepare (test::spec (rate, 512, 2));
        ChorusModel model (rate, 0.7f);

        const auto input = test::noise (2, 2 * half, 0.5f, 13);
        auto out = input, expected = input;
        auto first = test::part (out, 0, half);
        // The controls hold still during this half, so the model can render it in one call while
        // the chorus gets uneven blocks.
        test::renderInBlocks (chorus, first, { 512, 1, 190 });
        model.render (expected, 0, half, rows[style], 2.5f, 2.2f);

        // Rate and depth take effect per block; the mix ramps over 20 ms.
        chorus.setMix (0.3f);
        chorus.rateScale = 0.5f;
        chorus.depthScale = 1.0f / 2.2f;
        model.mix.setTargetValue (0.3f);
        auto second = test::part (out, half, half);
        test::renderInBlocks (chorus, second, { 300 });
        // The model is cut at the same 300-sample edges as the chorus, because rate and depth
        // change at block starts. The half makes 73 full blocks and a last one of 150 samples.
        model.render (expected, half, 300, rows[style], 0.5f, 1.0f / 2.2f);
        for (int pos = half + 300; pos < 2 * half; pos += 300)
            model.render (expected, pos, std::min (300, 2 * half - pos), rows[style], 0.5f, 1.0f / 2.2f);

        EXPECT_LT (test::maxAbsDifference (out, expected), 1.0e-5f);
        // The style must also change the audio clearly; agreement between two renders that both
        // leave the input alone would prove nothing.
        EXPECT_GT (test::maxAbsDifference (out, input), 0.05f);
    }
}

TEST (Chorus, DelaysStayInTheirRangeAt192kHz)
{
    constexpr double rate = 192000.0;
    // Impulses lie 4096 samples apart, about 21.3 ms at this rate, and each echo is looked for
    // only before the next impulse. All 96 span about two seconds of the sweep.
    constexpr int spacing = 4096, impulses = 96;
    const float depthScales[] = { 1.0f / 2.2f, 2.2f };

    for (int style = 0; style < 4; ++style)
        for (const float depthScale : depthScales)
        {
            SCOPED_TRACE (testing::Message() << "style " << style << ", depth x" << depthScale);
            const auto& row = rows[style];
            // The furthest the delay can move from its base, reached when both weighted
            // oscillators peak together.
            const float swing = (row.weightA + row.weightB) * row.depthMs * depthScale;
            // The delay never goes below 0.4 ms, which is 76.8 samples here, however deep the
            // sweep.
            const float shortest = std::max (0.4f, row.baseMs - swing) * 0.001f * (float) rate;
            const float longest = (row.baseMs + swing) * 0.001f * (float) rate;
            ASSERT_LT (longest, 8192.0f);
            // Largest change of the delay per sample, in samples.
            const float maxSlope = swing * 0.001f * twoPi * std::max (row.rateA, row.rateB) * 3.0f;

            // Full wet and the fastest rate, so the impulses sample the whole sweep.
            Chorus chorus;
            chorus.style = style;
            // Any dry signal would show up as an onset at delay 0 and hide the echo.
            chorus.setMix (1.0f);
            chorus.rateScale = 3.0f;
            chorus.depthScale = depthScale;
            chorus.prepare (test::spec (rate, 512, 2));

            juce::AudioBuffer<float> buffer (2, spacing * impulses);
            buffer.clear();
            for (int k = 0; k < impulses; ++k)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, k * spacing, 1.0f);
            test::renderInBlocks (chorus, buffer);

            // Where the 0.4 ms floor cuts off the sweep, the two channels no longer move
            // symmetrically, so the mirror check applies only to sweeps that stay above it.
            const bool mirrored = row.baseMs - swing > 0.4f;
            float low = 1.0e9f, high = 0.0f;
            for (int k = 0; k < impulses; ++k)
            {
                int delay[2];
                for (int c = 0; c < 2; ++c)
                {
                    const int at = onset (buffer, c, k * spacing, (k + 1) * spacing);
                    ASSERT_GE (at, 0) << "impulse " << k << " lost on channel " << c;
                    delay[c] = at - k * spacing;
                    // Interpolation lets the onset lead by up to one sample; the threshold can make it two late.
                    EXPECT_GE ((float) delay[c], shortest - 1.0f) << "impulse " << k << ", channel " << c;
                    EXPECT_LE ((float) delay[c], longest + 2.5f) << "impulse " << k << ", channel " << c;
                    low = std::min (low, (float) delay[c]);
                    high = std::max (high, (float) delay[c]);
                }
                // The right channel's sweep is the left one's mirror around the base delay. The two
                // onsets are measured at different moments, so allow for the sweep in between.
                if (mirrored)
                {
                    const float drift = maxSlope * (float) std::abs (delay[0] - delay[1]);
                    // One channel sits at base + x while the other sits at base - x, so x cancels
                    // and the sum is twice the base. A base of 10 ms would give 3840 samples.
                    EXPECT_NEAR ((float) (delay[0] + delay[1]), 2.0f * row.baseMs * 0.001f * (float) rate, 2.5f + drift) << "impulse " << k;
                }
            }
            // A delay stuck at one value would pass the limits above, so the measured delays must
            // also spread over more than 60 percent of the range.
            EXPECT_GT (high - low, 0.6f * (longest - shortest)) << "the sweep does not cover its range";
        }
}

TEST (Chorus, IdleMixLeavesBlockAndStateAlone)
{
    // The lambda gives the harness its handle on the mix, while the style and depth come from the
    // setup function.
    test::expectIdleBlocksLeaveNoTrace<Chorus> (deepDoubleChorus, [] (Chorus& m, float level)
                                                { m.setMix (level); });
}

TEST (Chorus, ProcessesOnlyThePreparedChannels)
{
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 4, 2 } };
    for (const auto& layout : layouts)
        test::expectChannelLayout<Chorus> (mostlyWet, layout, test::Processed::asInStereo);
}

TEST (Chorus, ResetClearsDelayLinesAndWetFilter)
{
    // Fully wet, so whatever the delay lines still hold after a reset reaches the output at full
    // level.
    test::expectResetClearsNonFinite<Chorus> (fullyWetDimension);
}
