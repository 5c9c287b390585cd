/*
 * Checks an EQ made of a high-pass, a low-pass and a peak band, whose frequencies depend on the
 * style, against a reference model and against listed cutoffs. makeEq prepares first and sets the
 * mix afterwards, so each instance fades in from zero mix, and render adds a second mix change
 * half way. The remaining tests cover what must not change: blocks and filter state while the mix
 * is zero, channels beyond the processed ones, and the second lane's state during one-channel
 * blocks.
 */
#include "modules/EQ.h"
#include "modules/models/EqModel.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace
{
using models::EqSetup;
using models::referenceEq;

constexpr int blockSize = 256;

EQ makeEq (const EqSetup& s, int channels = 2, int maxBlock = blockSize)
{
    EQ eq;
    // prepare comes before setMix so that the mix ramps up from zero. The other order would start
    // it at its target and no longer fit the fade-in that render expects.
    eq.prepare (test::spec (s.sampleRate, maxBlock, channels));
    eq.style = s.style;
    eq.freqScale = s.freqScale;
    eq.peak = s.peak;
    eq.setMix (s.mix);
    return eq;
}

// The mix ramps in from silence and moves to nextMix half way.
juce::AudioBuffer<float> render (const EqSetup& s, const juce::AudioBuffer<float>& input)
{
    auto eq = makeEq (s);
    auto out = input;
    const int total = out.getNumSamples();
    for (int start = 0; start < total; start += blockSize)
    {
        // This is met only if half the length is a multiple of blockSize; 8192 / 2 = 4096 is 16
        // blocks. With another length the second mix would never be set.
        if (start == total / 2)
            eq.setMix (s.nextMix);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, std::min (blockSize, total - start));
        eq.process (block);
    }
    return out;
}

} // namespace

TEST (EQ, RendersNoiseAsTheAlgorithmDescribes)
{
    // The rows also reach both cutoff limits: style 3 doubled at 32 kHz meets the upper one and
    // style 4 halved meets the lower one. The first three change the mix half way.
    const EqSetup setups[] = {
        { 0, 1.0f, 0.5f, 1.0f, 0.6f, 48000.0 },
        { 1, 0.5f, 1.0f, 0.8f, 1.0f, 44100.0 },
        { 2, 2.0f, 0.0f, 1.0f, 0.3f, 48000.0 },
        { 3, 2.0f, 1.0f, 0.5f, 1.0f, 32000.0 },
        { 4, 0.5f, 0.7f, 1.0f, 1.0f, 96000.0 },
    };

    const auto input = test::noise (2, 8192, 0.5f, 2);
    for (const auto& s : setups)
    {
        SCOPED_TRACE ("style " + std::to_string (s.style));
        EXPECT_LE (test::maxAbsDifference (render (s, input), referenceEq (s, input)), 1.0e-5f);
    }
}

TEST (EQ, CutoffsScaleWithFreqAndStayInRange)
{
    const struct
    {
        EqSetup setup;
        float highPassHz, lowPassHz, bandHz;
    } cases[] = {
        { { 0, 1.0f, 0.5f, 1.0f, 1.0f, 48000.0 }, 320.0f, 3200.0f, 1500.0f },
        { { 4, 0.5f, 0.5f, 1.0f, 1.0f, 48000.0 }, 20.0f, 350.0f, 200.0f }, // 15 Hz floored to 20
        { { 2, 2.0f, 0.5f, 1.0f, 1.0f, 48000.0 }, 1100.0f, 7600.0f, 3800.0f },
        { { 3, 2.0f, 0.5f, 1.0f, 1.0f, 32000.0 }, 110.0f, 14400.0f, 1400.0f }, // 18 kHz held at 0.45 × fs
    };

    for (const auto& c : cases)
    {
        auto eq = makeEq (c.setup);
        auto block = test::noise (2, 64);
        // style and freqScale are plain fields written after prepare, so a block has to run before
        // the filters show the resulting cutoffs.
        eq.process (block);
        SCOPED_TRACE ("style " + std::to_string (c.setup.style));
        EXPECT_FLOAT_EQ (eq.lowCut.getCutoffFrequency(), c.highPassHz);
        EXPECT_FLOAT_EQ (eq.highCut.getCutoffFrequency(), c.lowPassHz);
        EXPECT_FLOAT_EQ (eq.peakFilter.getCutoffFrequency(), c.bandHz);
        EXPECT_FLOAT_EQ (eq.peakFilter.getResonance(), EQ::shapes[(size_t) c.setup.style].bandResonance);
    }
}

TEST (EQ, ZeroMixLeavesBlockAndStateAlone)
{
    // Both instances hear the same audible blocks; one also gets silent-mix blocks in between.
    // Its output must pass those untouched and resume exactly where the other one does.
    const EqSetup s { 2, 1.3f, 0.8f, 1.0f, 1.0f, 48000.0 };
    const auto first = test::noise (2, 1024, 0.5f, 20);
    const auto idle = test::noise (2, 1024, 0.5f, 21);
    const auto last = test::noise (2, 1024, 0.5f, 22);

    auto run = [&] (bool withIdleBlocks)
    {
        auto eq = makeEq (s, 2, 1024);
        auto a = first;
        eq.process (a);
        // Both runs fade out on the same audio, so their filter states agree when the mix reaches
        // zero.
        eq.setMix (0.0f);
        auto fadeOut = first;
        eq.process (fadeOut); // 1024 samples cover the 20 ms ramp

        if (withIdleBlocks)
            for (int k = 0; k < 3; ++k)
            {
                auto b = idle;
                // The idle noise differs from the audible blocks, so filters that kept running
                // here would carry another state into the last block and break the final
                // comparison.
                eq.process (b);
                EXPECT_TRUE (test::identical (b, idle));
            }

        eq.setMix (1.0f);
        auto out = last;
        eq.process (out);
        return out;
    };

    EXPECT_TRUE (test::identical (run (true), run (false)));
}

TEST (EQ, ProcessesOnlyThePreparedChannels)
{
    // Each row gives the prepared channels, the buffer's channels and how many are processed. The
    // last is the smallest of the first two and 2, so even four prepared channels give only two.
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 4, 2 }, { 4, 4, 2 } };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("prepared " + std::to_string (layout.prepared) + ", buffer " + std::to_string (layout.buffer));
        auto eq = makeEq ({ 0, 1.0f, 0.5f, 1.0f, 1.0f, 48000.0 }, layout.prepared, 512);
        test::expectChannelLayout (eq, layout);
    }
}

// A one-channel block runs through the two-lane filters with the second lane discarded: channel
// 0 must come out as in a stereo block, with the mix ramping, and channel 1's filter states must
// stay as they were.
TEST (EQ, OneChannelBlockLeavesTheSecondChannelsStateAlone)
{
    for (int style = 0; style < (int) EQ::shapes.size(); ++style)
    {
        auto eq = makeEq ({ style, 1.3f, 0.8f, 0.2f, 0.9f, 48000.0 }, 2, 512);
        // Fills both lanes with non-zero state, so that a lane being cleared or overwritten later
        // would show.
        auto warmUp = test::noise (2, 200, 0.5f, 3);
        eq.process (warmUp);
        eq.setMix (0.9f);

        // The copy carries over filter state and mix ramp, so both instances enter the measured
        // block from the same point.
        EQ stereo = eq;
        auto both = test::noise (2, 301, 0.5f, 4);
        stereo.process (both);

        juce::AudioBuffer<float> mono (1, 301);
        // The same seed gives the same noise again; both cannot be the source, as it has already
        // been processed. Only channel 0 is taken.
        mono.copyFrom (0, 0, test::noise (2, 301, 0.5f, 4), 0, 0, 301);
        const TptFilter* filters[] { &eq.lowCut, &eq.highCut, &eq.peakFilter };
        float kept[3][2];
        for (int f = 0; f < 3; ++f)
        {
            // Index 1 is the second lane. Its two state values are saved for each filter before
            // the mono block runs.
            kept[f][0] = filters[f]->s1[1];
            kept[f][1] = filters[f]->s2[1];
        }
        eq.process (mono);

        EXPECT_EQ (std::memcmp (mono.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 301), 0) << "style " << style;
        for (int f = 0; f < 3; ++f)
        {
            EXPECT_EQ (filters[f]->s1[1], kept[f][0]) << "style " << style << ", filter " << f;
            EXPECT_EQ (filters[f]->s2[1], kept[f][1]) << "style " << style << ", filter " << f;
        }
    }
}
