/*
 * Checks the Tape effect piece by piece through its exposed state (tone filter, head bump, delay
 * position, envelope, noise generator) and then as a whole against a separate TapeModel. Most
 * tests go through prepareAt, which sets Amount ahead of prepare, and then feed blocks that are
 * processed in place. The full comparison needs the module and the model to get the same seed,
 * block boundaries and controls, because the hiss is random and some controls act per block.
 */
#include "modules/Tape.h"
#include "modules/models/TapeModel.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

// Amount is set before prepare, which snaps it, so the first block already plays at it.
void prepareAt (Tape& tape, float amount, double sampleRate = 48000.0, int channels = 2, int block = 1024)
{
    tape.setAmount (amount);
    tape.prepare (test::spec (sampleRate, block, channels));
}

void processBlock (Tape& tape, juce::AudioBuffer<float>& block)
{
    tape.process (block);
}
} // namespace

TEST (Tape, ZeroAmountLeavesBlockAndStateAlone)
{
    Tape tape;
    prepareAt (tape, 1.0f);
    auto warm = test::noise (2, 1024, 0.5f, 1);
    // Leaves nonzero phases, envelopes and DC filter memory behind, so a later reset would show up
    // as well as a later update.
    processBlock (tape, warm);
    tape.setAmount (0.0f);
    processBlock (tape, warm); // the 20 ms ramp ends inside these 1024 samples

    // Taken once the ramp has ended, since the module still processes while Amount falls to 0.
    const float phases[] = { tape.lfoPhase[0], tape.lfoPhase[1] };
    const float envelopes[] = { tape.envelope[0], tape.envelope[1] };
    const float dc[] = { tape.dcIn[0], tape.dcOut[0], tape.dcIn[1], tape.dcOut[1] };

    // Would move the cutoff to 11000 Hz if an idle block applied it.
    tape.setTone (1.0f);
    for (int k = 0; k < 3; ++k)
    {
        const auto input = test::noise (2, 512, 0.5f, 2 + k);
        auto block = input;
        processBlock (tape, block);
        EXPECT_TRUE (test::identical (block, input));
    }

    EXPECT_EQ (tape.lfoPhase[0], phases[0]);
    EXPECT_EQ (tape.lfoPhase[1], phases[1]);
    EXPECT_EQ (tape.envelope[0], envelopes[0]);
    EXPECT_EQ (tape.envelope[1], envelopes[1]);
    EXPECT_EQ (tape.dcIn[0], dc[0]);
    EXPECT_EQ (tape.dcOut[0], dc[1]);
    EXPECT_EQ (tape.dcIn[1], dc[2]);
    EXPECT_EQ (tape.dcOut[1], dc[3]);
    EXPECT_EQ (tape.toneFilter.getCutoffFrequency(), 6000.0f + 5000.0f * 0.5f); // idle blocks skip the tone update
}

TEST (Tape, ToneSetsTheLowPassFrom6To11kHz)
{
    const struct
    {
        float tone, hz;
    } cases[] = { { 0.0f, 6000.0f }, { 0.5f, 8500.0f }, { 1.0f, 11000.0f } };

    Tape tape;
    prepareAt (tape, 1.0f);
    for (const auto& c : cases)
    {
        tape.setTone (c.tone);
        auto block = test::noise (2, 256);
        processBlock (tape, block);
        // The exact comparison requires a single 256-sample block to take on the whole change; a
        // cutoff gliding over several blocks would fail here.
        EXPECT_EQ (tape.toneFilter.getCutoffFrequency(), c.hz) << "tone " << c.tone;
    }
}

TEST (Tape, HeadBumpIsTheFrameworkPeakFilterRewrittenInPlace)
{
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE ("rate " + std::to_string ((int) rate));
        Tape tape;
        prepareAt (tape, 1.0f, rate);
        // Taken before the first block, to be compared with the pointer afterwards. The filters of
        // both channels refer to this one object, so replacing it instead of rewriting its values
        // would leave them on old coefficients.
        auto* shared = tape.headBumpCoefficients.get();
        auto block = test::noise (2, 256);
        processBlock (tape, block);

        // The same object before and after the per-block update, and both channels use it.
        EXPECT_EQ (tape.headBumpCoefficients.get(), shared);
        EXPECT_EQ (tape.headBump[0].coefficients.get(), shared);
        EXPECT_EQ (tape.headBump[1].coefficients.get(), shared);

        const auto expected = Coefficients::makePeakFilter (rate, 70.0f, 0.9f, 1.4125376f);
        // Stops the test on a size mismatch, because the loop below indexes both arrays by the
        // expected size.
        ASSERT_EQ (shared->coefficients.size(), expected->coefficients.size());
        for (int i = 0; i < expected->coefficients.size(); ++i)
            EXPECT_EQ (shared->coefficients[i], expected->coefficients[i]) << "coefficient " << i;

        // A peak filter's gain at its centre equals its gain factor, and 10^(3 / 20) is about
        // 1.4125. The tolerance is wide because 70 Hz lies very close to DC at high rates, where
        // float coefficients lose precision.
        EXPECT_NEAR (shared->getMagnitudeForFrequency (70.0, rate), 1.4125376, 1.0e-3); // +3 dB
    }
}

TEST (Tape, WowAndFlutterSwingAroundSixMilliseconds)
{
    // One-sample blocks expose the read position of every sample over two wow cycles.
    const struct
    {
        float flutter, depthMs;
    } cases[] = { { 0.0f, 0.05f }, { 1.0f, 1.1f } };

    const double fs = 48000.0;
    for (const auto& c : cases)
    {
        Tape tape;
        prepareAt (tape, 1.0f, fs, 1, 1);
        tape.flutter = c.flutter;
        // Both start outside the reachable range, so the first sample replaces them.
        float lowest = 1.0e9f, highest = 0.0f;
        juce::AudioBuffer<float> sample (1, 1);
        // Two cycles at 0.7 Hz last about 2.86 s, or 137142 samples at 48 kHz.
        for (int i = 0; i < (int) (2.0 / 0.7 * fs); ++i)
        {
            // Written again each time because processing overwrites the sample in place.
            sample.setSample (0, 0, 0.1f);
            processBlock (tape, sample);
            lowest = std::min (lowest, tape.wowDelay.getDelay());
            highest = std::max (highest, tape.wowDelay.getDelay());
        }

        // The centre is 288 samples at 48 kHz; the swing is 2.4 samples without flutter and 52.8
        // with full flutter.
        const float centre = 6.0f * 0.001f * (float) fs;
        const float swing = c.depthMs * 0.001f * (float) fs;
        SCOPED_TRACE ("flutter " + std::to_string (c.flutter));
        EXPECT_LE (highest - centre, swing * 1.0001f);
        // The upper limit leaves room for rounding only, while 97 percent here shows that the
        // sweep really gets close to its stated depth without having to land on the exact peak.
        EXPECT_GE (highest - centre, swing * 0.97f);
        EXPECT_LE (centre - lowest, swing * 1.0001f);
        EXPECT_GE (centre - lowest, swing * 0.97f);
    }
}

TEST (Tape, SilenceComesOutAsFaintHiss)
{
    Tape tape;
    // Prepared for 48000 samples because the whole second goes through in one call.
    prepareAt (tape, 1.0f, 48000.0, 2, 48000);
    juce::AudioBuffer<float> block (2, 48000);
    block.clear();
    processBlock (tape, block);

    for (int c = 0; c < 2; ++c)
    {
        // The peak must stay below about -68 dBFS, while the RMS must exceed about -90 dBFS so
        // that the hiss is really there.
        EXPECT_LT (block.getMagnitude (c, 0, block.getNumSamples()), 0.0004f);
        EXPECT_GT (test::rms (block, c), 0.00003);
    }
}

TEST (Tape, EnvelopeRidesThePeaksOfALoudSine)
{
    // Fast attack, slow release: a full-scale sine holds the envelope near 1, which backs the
    // saturation drive off to about 0.7 times.
    Tape tape;
    prepareAt (tape, 1.0f, 48000.0, 2, 24000);
    auto block = test::sine (2, 24000, 200.0, 48000.0, 1.0f);
    processBlock (tape, block);
    // The block holds 100 cycles of the sine, so this reads the envelope long after its first
    // attack.
    EXPECT_GT (tape.envelope[0], 0.9f);
    EXPECT_LE (tape.envelope[0], 1.0f);
    EXPECT_TRUE (test::allFinite (block));
}

TEST (Tape, ProcessesOnlyThePreparedChannels)
{
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 4, 2 }, { 4, 4, 2 } };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("prepared " + std::to_string (layout.prepared) + ", buffer " + std::to_string (layout.buffer));
        Tape tape;
        prepareAt (tape, 1.0f, 48000.0, layout.prepared);
        test::expectChannelLayout (tape, layout);
        // When one channel is processed, the second channel's state must keep its starting zeros.
        if (layout.processed < 2)
        {
            EXPECT_TRUE (tape.envelope[1] == 0.0f && tape.dcIn[1] == 0.0f);
        }
    }
}

TEST (Tape, RenderMatchesTheTapeAlgorithm)
{
    // Each case plays three stretches, the controls moving between them; Amount ramps over
    // 20 ms, flutter and tone take effect per block. An Amount of 0 in the middle stretch
    // idles the module, which must pick up where it stopped. The module's noise and the
    // model's start from one seed, so the hiss must match draw for draw.
    struct Controls
    {
        float amount, flutter, tone;
    };
    struct Case
    {
        const char* name;
        double rate;
        int prepared, channels;
        float level; // of the noise in; 0 plays silence, so the output is hiss alone
        // Block sizes, used in turn and repeated until the case ends.
        std::vector<int> blocks;
        Controls stretches[3];
    };
    const Case cases[] = {
        { "stereo 48k", 48000.0, 2, 2, 0.5f, { 512 }, { { 1.0f, 0.5f, 0.5f }, { 0.4f, 1.0f, 0.0f }, { 0.8f, 0.0f, 1.0f } } },
        { "stereo 44.1k, loud, odd blocks", 44100.0, 2, 2, 1.0f, { 512, 1, 190 }, { { 0.3f, 0.0f, 1.0f }, { 1.0f, 0.2f, 0.7f }, { 0.6f, 0.9f, 0.3f } } },
        { "mono 44.1k", 44100.0, 1, 1, 0.5f, { 256 }, { { 0.7f, 1.0f, 0.2f }, { 0.7f, 0.4f, 0.2f }, { 0.2f, 0.4f, 0.9f } } },
        { "stereo 48k, idle between", 48000.0, 2, 2, 0.5f, { 300 }, { { 0.8f, 0.6f, 0.4f }, { 0.0f, 0.6f, 0.4f }, { 0.6f, 0.3f, 0.8f } } },
        { "silence 48k", 48000.0, 2, 2, 0.0f, { 512 }, { { 1.0f, 0.5f, 0.5f }, { 1.0f, 1.0f, 1.0f }, { 1.0f, 0.0f, 0.0f } } },
        { "quiet 96k, four prepared, three in the buffer", 96000.0, 4, 3, 0.05f, { 1024 }, { { 1.0f, 0.8f, 0.6f }, { 0.5f, 0.8f, 0.6f }, { 0.9f, 0.1f, 0.1f } } },
    };
    constexpr int stretch = 12000;
    constexpr juce::int64 seed = 0x7a9e;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.name);
        Tape tape;
        prepareAt (tape, tc.stretches[0].amount, tc.rate, tc.prepared, 1024);
        // Seeded before any audio runs, since each processed sample draws from the generator.
        tape.noise.setSeed (seed);
        models::TapeModel model (tc.rate, tc.prepared, tc.stretches[0].amount, seed);

        auto input = test::noise (tc.channels, 3 * stretch, tc.level, 19);
        auto out = input, expected = input;
        size_t next = 0;
        for (int start = 0; start < 3 * stretch;)
        {
            const auto& s = tc.stretches[start / stretch];
            // Cuts a block at the end of a stretch, so the controls change exactly there. With
            // sizes 512, 1 and 190, 17 rounds make 11951 samples, and the next 512 is cut to 49 to
            // reach 12000.
            const int n = std::min (tc.blocks[next++ % tc.blocks.size()], stretch - start % stretch);
            tape.setAmount (s.amount);
            tape.flutter = s.flutter;
            tape.setTone (s.tone);
            // Refers to the samples inside out, so the module's result lands there directly.
            auto block = test::part (out, start, n);
            processBlock (tape, block);
            model.render (expected, start, n, s.amount, s.flutter, s.tone);
            start += n;
        }

        float peak = 0.0f;
        for (int c = 0; c < tc.channels; ++c)
            peak = std::max (peak, expected.getMagnitude (c, 0, expected.getNumSamples()));
        // The tolerance scales with the peak because the silence case holds only hiss, where a
        // fixed 1.0e-5 would be a much looser test.
        EXPECT_LE (test::maxAbsDifference (out, expected), 1.0e-5f * peak) << "peak " << peak;
        EXPECT_GT (test::maxAbsDifference (out, input), 0.1f * peak);
        // At most two channels are processed. With four prepared and three in the buffer, channel
        // 2 must come back untouched.
        for (int c = std::min (tc.prepared, 2); c < tc.channels; ++c)
            EXPECT_TRUE (test::sameChannel (out, input, c)) << "channel " << c;
    }
}

TEST (Tape, DrawsOneNoiseValuePerProcessedChannelPerSample)
{
    // Together with the stereo cases above, which hold the hiss to the model's draws taken
    // sample by sample, the channels of a sample in turn, this pins how the noise is drawn.
    const struct
    {
        // Draws per sample equal the channels processed: the smallest of prepared, buffer and 2.
        // The last case has Amount 0, so the idle module must not draw.
        int prepared, channels, draws;
        float amount;
    } cases[] = { { 2, 2, 2, 1.0f }, { 2, 1, 1, 1.0f }, { 1, 2, 1, 0.5f }, { 4, 3, 2, 1.0f }, { 2, 2, 0, 0.0f } };
    constexpr int n = 300;
    constexpr juce::int64 seed = 1234;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("prepared " + std::to_string (c.prepared) + ", buffer " + std::to_string (c.channels) + ", amount " + std::to_string (c.amount));
        Tape tape;
        prepareAt (tape, c.amount, 48000.0, c.prepared);
        tape.noise.setSeed (seed);
        auto block = test::noise (c.channels, n);
        processBlock (tape, block);

        // A juce::Random's seed is its current state and moves with each draw, so equal seeds
        // after 300 * draws calls mean equal numbers of draws.
        juce::Random expected (seed);
        for (int i = 0; i < c.draws * n; ++i)
            expected.nextFloat();
        EXPECT_EQ (tape.noise.getSeed(), expected.getSeed());
    }
}
