#include "modules/Galaxy.h"
#include "modules/models/GalaxyModel.h"
#include "support/ModuleHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace
{
using models::GalaxyModel;

constexpr double rate = 48000.0;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

void setUp (Galaxy& g, int style, float amount, float p1, float p2)
{
    g.style = style;
    g.setMix (amount);
    g.setTime (p1);
    g.setFeedback (p2);
    g.prepare (test::spec (rate, 512, 2));
}

juce::AudioBuffer<float> impulse (int channels, int samples)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    buffer.clear();
    for (int c = 0; c < channels; ++c)
        buffer.setSample (c, 0, 1.0f);
    return buffer;
}

void shortTripleEcho (Galaxy& g)
{
    g.style = 2;
    g.setTime (0.0f);
    g.setFeedback (0.7f);
}

void shortFedBackEcho (Galaxy& g)
{
    g.setMix (1.0f);
    g.setTime (0.0f);
    g.setFeedback (0.8f);
}

void shortCosmosAtFullFeedback (Galaxy& g)
{
    g.style = 4;
    g.setMix (1.0f);
    g.setTime (0.0f);
    g.setFeedback (1.0f);
}
} // namespace

TEST (Galaxy, RenderMatchesTheEchoAlgorithmThroughAGlide)
{
    struct Case
    {
        int style;
        std::array<bool, 3> taps;
    };
    const Case cases[] = { { 0, { false, false, true } }, { 1, { false, true, true } }, { 2, { true, true, true } } };
    constexpr int half = 24000;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.style);
        Galaxy galaxy;
        setUp (galaxy, tc.style, 0.8f, 0.25f, 0.6f);
        GalaxyModel model (tc.taps, 0.25f, 0.8f, 0.6f);

        const auto input = test::noise (2, 2 * half, 0.5f, 11);
        auto out = input, expected = input;

        auto first = test::part (out, 0, half);
        test::renderInBlocks (galaxy, first, { 256, 97, 512, 1 });
        model.render (expected, 0, half);

        // The time glides over 80 ms while mix and feedback move over 20 ms.
        galaxy.setTime (0.6f);
        galaxy.setMix (0.5f);
        galaxy.setFeedback (0.9f);
        model.timeMs.setTargetValue (60.0f + 620.0f * 0.6f);
        model.mix.setTargetValue (0.5f);
        model.feedback.setTargetValue (0.9f);
        auto second = test::part (out, half, half);
        test::renderInBlocks (galaxy, second, { 512, 33, 400 });
        model.render (expected, half, half);

        EXPECT_LT (test::maxAbsDifference (out, expected), 1.0e-5f);
        EXPECT_GT (test::maxAbsDifference (out, input), 0.05f) << "no echoes heard";
    }
}

// The line is written in stretches of up to 64 samples; with these block sizes its wrap falls
// inside one (2^18 = 287 * 911 + 687), and past it the echoes read back what was written there.
TEST (Galaxy, EchoesCarryAcrossTheLineWrap)
{
    constexpr int samples = GalaxyModel::size + 30000;
    Galaxy galaxy;
    setUp (galaxy, 2, 0.8f, 0.25f, 0.9f);
    GalaxyModel model ({ true, true, true }, 0.25f, 0.8f, 0.9f);

    const auto input = test::noise (2, samples, 0.5f, 17);
    auto out = input, expected = input;
    test::renderInBlocks (galaxy, out, { 97, 512, 1, 301 });
    model.render (expected, 0, samples);

    EXPECT_LT (test::maxAbsDifference (out, expected), 1.0e-5f);
}

TEST (Galaxy, EachStyleReadsItsTapSet)
{
    struct Case
    {
        int style;
        float gains[3]; // echo level at 1/3, 2/3 and the full time
    };
    const Case cases[] = {
        { 0, { 0.0f, 0.0f, 1.0f } },
        { 1, { 0.0f, 0.5f, 0.5f } },
        { 2, { 1.0f / 3.0f, 1.0f / 3.0f, 1.0f / 3.0f } },
    };
    // Swell and Cosmos share the taps of Single and Triple; the reverb test checks them.
    const float fractions[3] = { 0.33f, 0.66f, 1.0f };
    constexpr float delay = 0.06f * (float) rate; // P1 = 0: 60 ms
    constexpr int window = 32; // the wobble moves the full tap by 13 samples at most

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.style);
        // Feedback 0 gives each tap exactly one echo of the impulse.
        Galaxy galaxy;
        setUp (galaxy, tc.style, 1.0f, 0.0f, 0.0f);
        auto out = impulse (2, 4096);
        test::renderInBlocks (galaxy, out);

        for (int c = 0; c < 2; ++c)
        {
            float outside = 0.0f;
            std::vector<bool> inWindow (4096, false);
            for (int t = 0; t < 3; ++t)
            {
                const int centre = (int) (fractions[t] * delay);
                float sum = 0.0f;
                for (int i = centre - window; i <= centre + window; ++i)
                {
                    sum += out.getSample (c, i);
                    inWindow[(size_t) i] = true;
                }
                EXPECT_NEAR (sum, tc.gains[t], 0.01f) << "channel " << c << ", tap " << t;
            }

            for (int i = 1; i < 4096; ++i)
                if (! inWindow[(size_t) i])
                    outside += std::abs (out.getSample (c, i));
            EXPECT_EQ (0.0f, outside) << "channel " << c << ": echoes outside the taps";
        }
    }
}

TEST (Galaxy, FullFeedbackSustainsButStaysBounded)
{
    constexpr int loud = 48000, quiet = 96000;

    for (int style = 0; style < 3; ++style)
    {
        SCOPED_TRACE (style);
        // 60 ms gives many trips round the loop; its gain in the pass band is above one.
        Galaxy galaxy;
        setUp (galaxy, style, 1.0f, 0.0f, 1.0f);
        auto input = test::noise (2, loud + quiet, 1.0f, 21);
        for (int c = 0; c < 2; ++c)
            input.clear (c, loud, quiet);
        auto out = input;
        test::renderInBlocks (galaxy, out);

        ASSERT_TRUE (test::allFinite (out));
        // The ring holds input plus a tanh, so the tap average never leaves +-2, and +-1 once
        // the input has left every tap.
        const int settled = loud + 3000;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < loud + quiet; ++i)
            {
                const float wet = std::abs (out.getSample (c, i) - input.getSample (c, i));
                ASSERT_LE (wet, (i < settled ? 2.0f : 1.0f) + 1.0e-5f) << "channel " << c << ", sample " << i;
            }

        EXPECT_GT (test::rms (out, 0, loud + quiet - 24000), 0.05) << "the echoes died away";
    }
}

TEST (Galaxy, ReverbStylesAddReverbOfTheEchoesOnly)
{
    struct Case
    {
        int reverbStyle, plainStyle;
        float level;
    };
    const Case cases[] = { { 3, 0, 0.55f }, { 4, 2, 0.65f } };
    constexpr int samples = 72000;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.reverbStyle);
        Galaxy withReverb;
        setUp (withReverb, tc.reverbStyle, 1.0f, 0.5f, 0.5f);
        Galaxy plain;
        setUp (plain, tc.plainStyle, 1.0f, 0.5f, 0.5f);

        // A burst, then silence for the echoes and the reverb tail.
        auto input = test::noise (2, samples, 0.5f, 31);
        for (int c = 0; c < 2; ++c)
            input.clear (c, 2000, samples - 2000);
        auto reverbOut = input, plainOut = input;
        test::renderInBlocks (withReverb, reverbOut);
        test::renderInBlocks (plain, plainOut);

        // Until the first echo arrives (about 122 ms for a 1/3 tap of 370 ms) the reverb has
        // heard nothing, so the dry burst passes untouched.
        constexpr int beforeEcho = 5500;
        juce::AudioBuffer<float> headIn (input.getArrayOfWritePointers(), 2, 0, beforeEcho);
        juce::AudioBuffer<float> headOut (reverbOut.getArrayOfWritePointers(), 2, 0, beforeEcho);
        EXPECT_TRUE (test::identical (headIn, headOut));

        // Both share taps and feedback, so the echoes are the same; the difference must be the
        // reverb of those echoes at the style's level.
        juce::AudioBuffer<float> echoes (2, samples), expected (2, samples);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                echoes.setSample (c, i, plainOut.getSample (c, i) - input.getSample (c, i));

        juce::dsp::Reverb reference;
        reference.prepare (test::spec (rate, samples, 2));
        juce::dsp::Reverb::Parameters params;
        params.roomSize = 0.7f;
        params.damping = 0.5f;
        params.wetLevel = 1.0f / 3.0f;
        params.dryLevel = 0.0f;
        params.width = 1.0f;
        params.freezeMode = 0.0f;
        reference.setParameters (params);
        reference.reset();
        juce::dsp::AudioBlock<float> block (echoes);
        reference.process (juce::dsp::ProcessContextReplacing<float> (block));

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < samples; ++i)
                expected.setSample (c, i, plainOut.getSample (c, i) + tc.level * echoes.getSample (c, i));

        EXPECT_LT (test::maxAbsDifference (reverbOut, expected), 1.0e-4f);
        EXPECT_GT (test::maxAbsDifference (reverbOut, plainOut), 0.01f) << "no reverb heard";
    }
}

TEST (Galaxy, IdleSendLeavesBlockAndEchoesAlone)
{
    test::expectIdleBlocksLeaveNoTrace<Galaxy> (shortTripleEcho, [] (Galaxy& m, float level)
                                                { m.setMix (level); });
}

TEST (Galaxy, ProcessesOnlyThePreparedChannels)
{
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 4, 2 } };
    for (const auto& layout : layouts)
        test::expectChannelLayout<Galaxy> (shortFedBackEcho, layout, test::Processed::asInStereo);
}

TEST (Galaxy, ResetClearsEchoesFeedbackAndReverb)
{
    test::expectResetClearsNonFinite<Galaxy> (shortCosmosAtFullFeedback);
}

TEST (Galaxy, BlockLongerThanPreparedMatchesPreparedBlocks)
{
    // Hosts occasionally exceed the announced block size; the scratch buffers must not overflow.
    Galaxy longBlocks, shortBlocks;
    for (auto* g : { &longBlocks, &shortBlocks })
        setUp (*g, 4, 0.9f, 0.0f, 0.7f);

    const auto input = test::noise (2, 12000, 0.5f, 43);
    auto viaLong = input, viaShort = input;
    test::renderInBlocks (longBlocks, viaLong, { 3000, 1500 });
    test::renderInBlocks (shortBlocks, viaShort, { 512 });

    EXPECT_TRUE (test::identical (viaShort, viaLong));
}
