#include "modules/FilterEq.h"
#include "modules/models/FilterModel.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using models::FilterSetup;
using models::referenceFilter;

constexpr int blockSize = 256;

// Runs the module in blocks; Amount moves to nextAmount half way, so the cutoff ramp is heard.
juce::AudioBuffer<float> render (const FilterSetup& s, const juce::AudioBuffer<float>& input)
{
    FilterEq filter;
    filter.style = s.style;
    filter.reso = s.reso;
    filter.drive = s.drive;
    filter.setFreq (s.amount);
    filter.prepare (test::spec (s.sampleRate, blockSize, input.getNumChannels()));

    auto out = input;
    const int total = out.getNumSamples();
    for (int start = 0; start < total; start += blockSize)
    {
        if (start == total / 2)
            filter.setFreq (s.nextAmount);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), out.getNumChannels(), start, std::min (blockSize, total - start));
        filter.process (block);
    }
    return out;
}

} // namespace

TEST (FilterEq, RendersNoiseAsTheAlgorithmDescribes)
{
    const FilterSetup setups[] = {
        { 0, 0.0f, 0.0f, 0.5f, 0.8f, 48000.0 },
        { 1, 0.6f, 0.3f, 0.3f, 0.6f, 44100.0 },
        { 2, 0.2f, 1.0f, 0.7f, 0.1f, 48000.0 },
        { 3, 0.9f, 0.5f, 0.6f, 0.4f, 96000.0 },
        { 4, 0.5f, 0.2f, 0.2f, 0.5f, 48000.0 },
        { 0, 1.0f, 1.0f, 1.0f, 0.95f, 32000.0 },
    };

    const auto input = test::noise (2, 8192, 0.5f, 3);
    for (const auto& s : setups)
    {
        SCOPED_TRACE ("style " + std::to_string (s.style) + ", rate " + std::to_string ((int) s.sampleRate));
        EXPECT_LE (test::maxAbsDifference (render (s, input), referenceFilter (s, input)), 1.0e-5f);
    }
}

TEST (FilterEq, AmountSweepsFrom40HzTo18kHz)
{
    const struct
    {
        float amount, hz;
    } cases[] = { { 0.0f, 40.0f }, { 0.5f, 848.528f }, { 1.0f, 18000.0f }, { -1.0f, 40.0f }, { 2.0f, 18000.0f } };

    for (const auto& c : cases)
    {
        FilterEq filter;
        filter.setFreq (c.amount);
        EXPECT_NEAR (filter.freq.getTargetValue(), c.hz, c.hz * 1.0e-5f) << "amount " << c.amount;
    }
}

TEST (FilterEq, CutoffStopsAt045TimesTheSampleRate)
{
    // Both settings lie above 0.45 × 32 kHz = 14.4 kHz, so they must sound the same there; at
    // 48 kHz the ceiling is 21.6 kHz and they must not.
    const auto input = test::noise (2, 4096, 0.5f, 5);
    const struct
    {
        double sampleRate;
        bool same;
    } cases[] = { { 32000.0, true }, { 48000.0, false } };

    for (const auto& c : cases)
    {
        const auto top = render ({ 0, 0.5f, 0.0f, 1.0f, 1.0f, c.sampleRate }, input);
        const auto below = render ({ 0, 0.5f, 0.0f, 0.99f, 0.99f, c.sampleRate }, input);
        EXPECT_EQ (test::identical (top, below), c.same) << "rate " << c.sampleRate;
    }
}

TEST (FilterEq, FullResonanceStaysBounded)
{
    auto loud = test::noise (2, 96000, 1.0f, 9);
    const auto tone = test::sine (2, 96000, 848.5, 48000.0, 1.0f);
    for (int c = 0; c < 2; ++c)
        loud.addFrom (c, 0, tone, c, 0, loud.getNumSamples());

    for (int style = 0; style < 5; ++style)
        for (float drive : { 0.0f, 1.0f })
        {
            const auto out = render ({ style, 1.0f, drive, 0.5f, 0.1f, 48000.0 }, loud);
            ASSERT_TRUE (test::allFinite (out));
            EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 8.0f) << "style " << style << ", drive " << drive;
        }
}

TEST (FilterEq, ProcessesOnlyThePreparedChannels)
{
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 4, 2 }, { 4, 4, 2 } };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("prepared " + std::to_string (layout.prepared) + ", buffer " + std::to_string (layout.buffer));
        FilterEq filter;
        filter.style = 4;
        filter.setFreq (0.5f);
        filter.prepare (test::spec (48000.0, 512, layout.prepared));
        test::expectChannelLayout (filter, layout);
        if (layout.processed < 2)
        {
            EXPECT_TRUE (filter.ic1eq[1] == 0.0f && filter.ic2eq[1] == 0.0f && filter.env[1] == 0.0f);
        }
    }
}

// A one-channel block runs through the stereo path with its second lane discarded: channel 0
// must come out as in a stereo block and channel 1's state must stay as it was.
TEST (FilterEq, OneChannelBlockLeavesTheSecondChannelsStateAlone)
{
    for (int style = 0; style < 5; ++style)
    {
        FilterEq filter;
        filter.style = style;
        filter.reso = 0.7f;
        filter.drive = 0.4f;
        filter.setFreq (0.5f);
        filter.prepare (test::spec (48000.0, 512, 2));
        auto warmUp = test::noise (2, 300, 0.5f, 3);
        filter.process (warmUp);
        filter.setFreq (0.8f);

        FilterEq stereo = filter;
        auto both = test::noise (2, 301, 0.5f, 4);
        stereo.process (both);

        juce::AudioBuffer<float> mono (1, 301);
        mono.copyFrom (0, 0, test::noise (2, 301, 0.5f, 4), 0, 0, 301);
        const float kept[3] { filter.ic1eq[1], filter.ic2eq[1], filter.env[1] };
        filter.process (mono);

        EXPECT_EQ (std::memcmp (mono.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 301), 0) << "style " << style;
        EXPECT_EQ (filter.ic1eq[0], stereo.ic1eq[0]) << "style " << style;
        EXPECT_EQ (filter.ic1eq[1], kept[0]) << "style " << style;
        EXPECT_EQ (filter.ic2eq[1], kept[1]) << "style " << style;
        EXPECT_EQ (filter.env[1], kept[2]) << "style " << style;
    }
}

// The loop takes a chunk's drive and tangents as arrays before its filter steps, and a cutoff at
// rest takes its tangent once per block; blocks shorter or longer than a chunk, a ramp ending
// inside a block or at its edge, and the state and envelope handed from block to block must give
// the output of one long block bit for bit, whether the cutoff follows the envelope or the ramp.
TEST (FilterEq, BlocksOfAnyLengthGiveTheOutputOfOneLongBlock)
{
    constexpr int total = 3000;
    // Single samples, and lengths around the 64-sample chunk with odd tails.
    const std::vector<int> splitCycles[] = { { 1 }, { 1, 2, 3, 4, 5, 37, 6, 511, 64, 7, 200, 8 } };

    // The ramp ends on 0.7, or on the top cutoff, whose tangent the library's tan and a
    // correctly rounded one give a bit apart: the blocks at rest after the ramp must take theirs
    // as the ramp did.
    for (float target : { 0.7f, 1.0f })
        for (const auto& splits : splitCycles)
            for (int style : { 4, 0 })
                for (int channels : { 2, 1 })
                {
                    SCOPED_TRACE ("target " + std::to_string (target) + ", style " + std::to_string (style) + ", " + std::to_string (channels) + " channels, " + std::to_string (splits.size()) + " block lengths");
                    FilterEq whole;
                    whole.style = style;
                    whole.reso = 0.8f;
                    whole.drive = 0.6f;
                    whole.setFreq (0.2f);
                    whole.prepare (test::spec (48000.0, total, channels));
                    // The ramp to the new cutoff runs for 960 samples, over many of the short blocks.
                    whole.setFreq (target);
                    FilterEq pieces = whole;

                    const auto input = test::noise (channels, total, 0.7f, 8);
                    auto expected = input, actual = input;
                    whole.process (expected);
                    for (int start = 0, k = 0; start < total; ++k)
                    {
                        const int n = std::min (splits[(size_t) k % splits.size()], total - start);
                        juce::AudioBuffer<float> block (actual.getArrayOfWritePointers(), channels, start, n);
                        pieces.process (block);
                        start += n;
                    }

                    for (int c = 0; c < channels; ++c)
                        for (int i = 0; i < total; ++i)
                            ASSERT_EQ (actual.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
                    EXPECT_EQ (pieces.env[0], whole.env[0]);
                    EXPECT_EQ (pieces.ic1eq[0], whole.ic1eq[0]);
                }
}
