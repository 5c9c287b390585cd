// Bypass keeps time: whatever bypasses the rack, the dry signal is the input delayed by the
// latency the processor reports, so the host's delay compensation lines it up with the rest.
#include "ProcessorFixture.h"

#include "support/RackAutomation.h"

#include <gtest/gtest.h>

TEST (Bypass, PassesTheInputDelayedByTheReportedLatency)
{
    // Blocks shorter than the delay, equal to it, longer, a block over the prepared size, odd
    // rates and mono.
    const struct
    {
        double rate;
        int prepared, block, channels;
    } cases[] = {
        { 48000.0, 512, 512, 2 },
        { 48000.0, 512, 1, 2 },
        { 48000.0, 512, 100, 2 },
        { 48000.0, 144, 144, 2 },
        { 48000.0, 256, 1000, 2 },
        { 44100.0, 64, 37, 1 },
        { 8000.0, 512, 5, 2 },
        { 192000.0, 512, 512, 1 },
    };

    for (const auto& c : cases)
    {
        const auto label = juce::String (c.rate) + " Hz, prepared " + juce::String (c.prepared) + ", blocks of " + juce::String (c.block) + ", " + juce::String (c.channels) + " channels";
        test::ProcessorFixture f;
        ASSERT_TRUE (test::setChannels (f.processor, c.channels));
        f.processor.setCurrentProgram (0);
        f.setPlain ("bypass", 1.0f);
        f.prepare (c.rate, c.prepared);
        const int latency = f.processor.getLatencySamples();
        EXPECT_EQ (latency, std::max (1, (int) (0.003 * c.rate))) << label;

        const auto input = test::noise (c.channels, 3000, 0.5f, 9);
        auto buffer = input;
        f.run (buffer, c.block);
        EXPECT_TRUE (test::identical (buffer, test::delayed (input, latency))) << label;
    }
}

// A blank rack passes the input delayed by its latency, and so does the bypass: toggling it in
// and out mid-signal, through whole and partial crossfades, leaves a sine as it was, whether
// the rack started bypassed or not.
TEST (Bypass, CrossfadeMixesTwoAlignedSignals)
{
    for (const bool startBypassed : { false, true })
    {
        test::ProcessorFixture f;
        f.blank();
        f.setPlain ("bypass", startBypassed ? 1.0f : 0.0f);
        f.prepare (48000.0, 256);
        const int latency = f.processor.getLatencySamples();

        // The delay is half this tone's period: a dry side out of time would cancel it mid-ramp.
        ASSERT_EQ (latency, 144);
        auto input = test::sine (2, 48000, 48000.0 / (2 * latency), 48000.0, 0.5f);
        auto buffer = input;
        const int toggles[] = { 4096, 6000, 9000, 9300, 20000, 30000 };
        int next = 0;
        for (int start = 0; start < buffer.getNumSamples(); start += 256)
        {
            if (next < (int) std::size (toggles) && start >= toggles[next])
            {
                f.setPlain ("bypass", (next % 2 == 0) != startBypassed ? 1.0f : 0.0f);
                ++next;
            }
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, std::min (256, buffer.getNumSamples() - start));
            f.processor.processBlock (view, f.midi);
        }

        EXPECT_LT (test::maxAbsDifference (buffer, test::delayed (input, latency)), 1.0e-6f) << startBypassed;
    }
}

// The wrapper's bypass call runs the same crossfade and the same delayed dry path as the
// parameter, and the parameter is the one hosts are given as their bypass.
TEST (Bypass, HostBypassCallFollowsTheSamePathAsTheParameter)
{
    test::ProcessorFixture viaCall, viaParameter;
    for (auto* f : { &viaCall, &viaParameter })
    {
        f->processor.setCurrentProgram (6);
        f->prepare (48000.0, 256);
        for (auto& slot : f->processor.chain.slots)
            slot.tape.noise.setSeed (1);
    }

    auto* bypass = viaCall.processor.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, viaCall.processor.parameters.getParameter ("bypass"));

    const auto input = test::noise (2, 256 * 40, 0.4f, 11);
    auto callOut = input, parameterOut = input;
    for (int b = 0; b < 40; ++b)
    {
        // On from block 10 to 25: past a whole ramp in and a whole ramp out.
        const bool on = b >= 10 && b < 25;
        viaParameter.setPlain ("bypass", on ? 1.0f : 0.0f);
        juce::AudioBuffer<float> a (callOut.getArrayOfWritePointers(), 2, b * 256, 256);
        juce::AudioBuffer<float> p (parameterOut.getArrayOfWritePointers(), 2, b * 256, 256);
        if (on)
            viaCall.processor.processBlockBypassed (a, viaCall.midi);
        else
            viaCall.processor.processBlock (a, viaCall.midi);
        viaParameter.processor.processBlock (p, viaParameter.midi);
    }

    EXPECT_TRUE (test::identical (callOut, parameterOut)) << test::maxAbsDifference (callOut, parameterOut);
    EXPECT_EQ (viaCall.plain ("bypass"), 0.0f);

    // Blocks 14 to 24 are wholly bypassed: the input as it came, delayed.
    const auto dry = test::delayed (input, viaCall.processor.getLatencySamples());
    for (int s = 14 * 256; s < 25 * 256; ++s)
        ASSERT_EQ (callOut.getSample (0, s), dry.getSample (0, s)) << s;
}
