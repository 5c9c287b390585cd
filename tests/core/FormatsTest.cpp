#include "ProcessorFixture.h"

#include "support/RackAutomation.h"

#include <gtest/gtest.h>

// One processor, prepared again and again with new rates, sizes and layouts as hosts do between
// sessions; at every rate three racks of six take the whole catalogue through it.
TEST (Formats, EveryModuleAtEveryRateFromEightTo384kHz)
{
    const double rates[] = { 8000.0, 11025.0, 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
    const int sizes[] = { 512, 4096, 1, 64, 2048, 100, 8192, 256, 33, 1024, 480, 16, 128 };

    for (const int channels : { 2, 1 })
    {
        test::ProcessorFixture f;
        ASSERT_TRUE (test::setChannels (f.processor, channels));

        for (int r = 0; r < (int) std::size (rates); ++r)
        {
            for (int rack = 0; rack < 3; ++rack)
            {
                const double rate = rates[r];
                const int size = sizes[(size_t) (r + rack) % std::size (sizes)];
                auto label = juce::String (rate) + " Hz, blocks of " + juce::String (size) + ", " + juce::String (channels) + " channels:";

                for (int s = 0; s < ParameterIds::numSlots; ++s)
                {
                    const int type = (rack * 6 + s) % 16 + 1;
                    label << " " << moduleTypeNames[type];
                    f.setPlain (ParameterIds::slot (s, "_type"), (float) type);
                    f.setPlain (ParameterIds::slot (s, "_amt"), 0.7f);
                    f.setPlain (ParameterIds::slot (s, "_p1"), (float) ((r + s) % 3) / 2.0f);
                    f.setPlain (ParameterIds::slot (s, "_style"), (float) ((r + s) % 5));
                }
                f.setPlain ("cut_lo", 0.3f);
                f.setPlain ("cut_hi", 0.95f);
                f.prepare (rate, size);
                EXPECT_EQ (f.processor.getLatencySamples(), std::max (1, (int) (0.003 * rate))) << label;

                // Half a second of a loud tone and noise, in blocks of the prepared size, twice
                // the size and a few odd lengths around it, with an empty block among them.
                auto buffer = test::noise (channels, (int) (rate / 2), 0.5f, r);
                buffer.addFrom (0, 0, test::sine (1, buffer.getNumSamples(), 220.0, rate, 0.5f), 0, 0, buffer.getNumSamples());
                const int lengths[] = { size, 2 * size + 1, 0, std::max (1, size / 3), size };
                for (int start = 0, k = 0; start < buffer.getNumSamples(); ++k)
                {
                    const int n = std::min (lengths[k % 5], buffer.getNumSamples() - start);
                    juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, start, n);
                    f.processor.processBlock (view, f.midi);
                    start += n;
                }

                const float releaseStep = 1.0f - f.processor.chain.limiter.releaseCoeff;
                ASSERT_TRUE (test::allFinite (buffer)) << label;
                EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), test::limiterCeiling + 3.0f * releaseStep) << label;
                EXPECT_GT (test::rms (buffer, 0, buffer.getNumSamples() / 2), 1e-3) << label;
            }
        }
    }
}

// A host may hand a stereo processor a single channel, or a mono one two.
TEST (Formats, BuffersWithOtherChannelCountsThanTheLayout)
{
    const struct
    {
        int layoutChannels, bufferChannels;
    } cases[] = { { 2, 1 }, { 1, 2 }, { 2, 0 } };

    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        ASSERT_TRUE (test::setChannels (f.processor, c.layoutChannels));
        f.processor.setCurrentProgram (6);
        f.prepare (48000.0, 512);
        auto buffer = test::noise (c.bufferChannels, 48000, 0.5f);
        f.run (buffer);
        EXPECT_TRUE (test::allFinite (buffer)) << c.layoutChannels << " / " << c.bufferChannels;
        if (c.bufferChannels > 0)
        {
            EXPECT_GT (test::rms (buffer, 0, 24000), 1e-3);
        }
    }
}
