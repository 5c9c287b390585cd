// The inline filters, delay line and reverb stand in for the framework's state-variable and IIR
// filters, linear delay line and reverb; they must compute exactly what those compute, sample
// for sample.
#include "dsp/CombReverb.h"
#include "dsp/IirFilter.h"
#include "dsp/InstructionSet.h"
#include "dsp/LinearDelayLine.h"
#include "dsp/TptFilter.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Makes no allowance for NaN or for the sign of zero: the two results must be the same 32 bits.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

using Type = juce::dsp::StateVariableTPTFilterType;

// Noise that now and then stops, so the states decay towards the snap-to-zero threshold.
float programmeSample (juce::Random& random, int i)
{
    // Three stretches of 3000 samples of noise, then one of silence: samples 0 to 8999 are noise,
    // 9000 to 11999 are zero, and noise returns at 12000. Silent samples draw nothing from the
    // generator.
    return (i / 3000) % 4 == 3 ? 0.0f : 2.0f * random.nextFloat() - 1.0f;
}
} // namespace

// Feeds both filters the same input and settings and compares every output bit. The states run on
// from block to block, so a slip in one way of calling would also show in the blocks after it.
TEST (TptFilter, MatchesTheFrameworkFilterInEveryWayOfCalling)
{
    const Type types[] = { Type::lowpass, Type::bandpass, Type::highpass };
    const double rates[] = { 44100.0, 48000.0, 192000.0 };

    for (auto type : types)
        for (double rate : rates)
        {
            juce::dsp::StateVariableTPTFilter<float> framework;
            TptFilter ours;
            framework.prepare (test::spec (rate, 256, 2));
            framework.setType (type);
            ours.prepare (test::spec (rate, 256, 2));
            ours.setType (type);

            // One generator chooses settings and block lengths, the other the samples. The fixed
            // seeds make a failure repeatable.
            juce::Random random (17), source (5);
            int position = 0;
            for (int block = 0; block < 120; ++block)
            {
                // Cutoff and resonance move between blocks, as the modules move them.
                const auto hz = (float) (20.0 + random.nextFloat() * 0.45 * rate);
                const float resonance = 0.3f + 3.0f * random.nextFloat();
                // The cutoff stays below 20 + 0.45 times the rate, at 44100 Hz about 19865,
                // because the framework's filter requires it to be under half the rate.
                framework.setCutoffFrequency (hz);
                framework.setResonance (resonance);
                ours.setResonance (resonance);
                if (block % 2 == 0)
                    ours.setCutoffFrequency (hz);
                else
                {
                    // The copy of another filter's cutoff gives the same coefficients.
                    TptFilter twin;
                    // The twin needs the same rate and resonance as ours, since the coefficients
                    // taken over depend on them as well as on the cutoff.
                    twin.prepare (test::spec (rate, 256, 2));
                    twin.setResonance (resonance);
                    twin.setCutoffFrequency (hz);
                    ours.takeCutoffFrom (twin);
                }
                ASSERT_EQ (ours.getCutoffFrequency(), framework.getCutoffFrequency());
                ASSERT_EQ (ours.getResonance(), framework.getResonance());

                // 1 to 256 samples, never more than the block size given to prepare.
                const int n = 1 + random.nextInt (256);
                juce::AudioBuffer<float> expected (2, n);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        expected.setSample (c, i, programmeSample (source, position + i));
                // Copied before the framework filters expected in place, so that both start from
                // the same input.
                auto actual = expected;
                position += n;

                // Four ways in: per sample, one channel's block, both channels' block, and the
                // framework's context call with its snap to zero at the end.
                const int way = block % 4;
                // Both sides use the context call here, because its snap changes the state that
                // the next block starts from; against a reference without the snap the two would
                // drift apart.
                if (way == 3)
                {
                    juce::dsp::AudioBlock<float> a (expected), b (actual);
                    framework.process (juce::dsp::ProcessContextReplacing<float> (a));
                    ours.process (juce::dsp::ProcessContextReplacing<float> (b));
                }
                else
                {
                    // The other three ways share one reference, the framework's filter run sample
                    // by sample without a snap.
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < n; ++i)
                            expected.setSample (c, i, framework.processSample (c, expected.getSample (c, i)));

                    // Ways 0 and 2 fall on even blocks, which set the cutoff directly, and ways 1
                    // and 3 on odd ones, which take it from the twin.
                    if (way == 0)
                        for (int c = 0; c < 2; ++c)
                            for (int i = 0; i < n; ++i)
                                actual.setSample (c, i, ours.processSample (c, actual.getSample (c, i)));
                    else if (way == 1)
                        for (int c = 0; c < 2; ++c)
                            ours.process (c, actual.getWritePointer (c), n);
                    else
                        ours.process (actual.getWritePointer (0), actual.getWritePointer (1), n);
                }

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (actual.getSample (c, i), expected.getSample (c, i)))
                            << "type " << (int) type << " at " << rate << " Hz, block " << block << " way " << way << ", sample " << i;
            }
        }
}

// Drives both lines with one random series of pushes and reads, comparing each sample and the
// delay that is kept afterwards.
TEST (LinearDelayLine, MatchesTheFrameworkDelayLine)
{
    struct Case
    {
        int channels, maximumDelay;
    };
    // Besides ordinary lengths, a maximum of 0 and one of 3 make very short buffers, whose
    // positions wrap round all the time.
    const Case cases[] = { { 2, 2400 }, { 1, 100 }, { 2, 0 }, { 2, 3 } };

    for (const auto& c : cases)
    {
        juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> framework;
        LinearDelayLine ours;
        framework.prepare (test::spec (48000.0, 512, c.channels));
        ours.prepare (test::spec (48000.0, 512, c.channels));
        framework.setMaximumDelayInSamples (c.maximumDelay);
        ours.setMaximumDelayInSamples (c.maximumDelay);
        ASSERT_EQ (ours.getMaximumDelayInSamples(), framework.getMaximumDelayInSamples());

        juce::Random random (9);
        // Taken from the framework and not from the case, since a line may hold more than was
        // asked for.
        const auto limit = (float) framework.getMaximumDelayInSamples();
        for (int step = 0; step < 20000; ++step)
        {
            // A random channel at each step lets the channels' positions drift apart, so every
            // channel must keep its own.
            const int channel = random.nextInt (c.channels);
            const float x = 2.0f * random.nextFloat() - 1.0f;

            // Delays inside the line, fractional, whole, beyond it (clamped) and negative (the
            // last delay stays); now and then a read that leaves the read position alone.
            float delay;
            switch (random.nextInt (6))
            {
                case 0:
                    // nextInt leaves out its upper bound, so the 1 added lets the full limit be
                    // drawn.
                    delay = (float) random.nextInt ((int) limit + 1);
                    break;
                case 1:
                    // The 3 added keeps this past the end even when the limit is very small: a
                    // limit of 2 gives 6.
                    delay = limit * 1.5f + 3.0f;
                    break;
                case 2:
                    delay = -1.0f;
                    break;
                // Cases 3, 4 and 5 come here, so half of the steps use a fractional delay inside
                // the line.
                default:
                    delay = limit * random.nextFloat();
                    break;
            }
            // False about once in ten, so that now and then the next read on this channel starts
            // from the same position again.
            const bool move = random.nextInt (10) != 0;

            framework.pushSample (channel, x);
            ours.pushSample (channel, x);
            const float expected = framework.popSample (channel, delay, move);
            const float actual = ours.popSample (channel, delay, move);
            ASSERT_TRUE (sameBits (actual, expected)) << "maximum " << c.maximumDelay << ", step " << step << ", delay " << delay;
            ASSERT_EQ (ours.getDelay(), framework.getDelay());

            // A reset in mid-run, with thousands of steps after it, shows whether samples and
            // positions are cleared alike.
            if (step == 12000)
            {
                framework.reset();
                ours.reset();
            }
        }
    }
}

// The suites run once per vector path, and the reverb test below must run the tank on each.
TEST (CombReverb, TankRunsThePathOfThisRun)
{
    // Eight floats fill one 256-bit AVX2 register; the other paths work on four at a time.
    const int expected = InstructionSet::active() == InstructionSet::Path::avx2 ? 8 : 4;
    EXPECT_EQ (CombReverbTank::width(), expected);
}

TEST (CombReverb, MatchesTheFrameworkReverb)
{
    struct Case
    {
        double rate;
        int channels;
    };
    // The reverb's delay lengths scale with the sample rate, so each rate gives the tank other
    // lengths to wrap; one case is mono.
    const Case cases[] = { { 48000.0, 2 }, { 44100.0, 2 }, { 96000.0, 1 }, { 22050.0, 2 } };

    for (const auto& c : cases)
    {
        juce::dsp::Reverb framework;
        CombReverb ours;
        framework.prepare (test::spec (c.rate, 512, c.channels));
        ours.prepare (test::spec (c.rate, 512, c.channels));

        juce::Random random (23), source (4);
        int position = 0;
        for (int block = 0; block < 200; ++block)
        {
            // New parameters now and then (they ramp over 10 ms), freeze included.
            if (block % 7 == 0)
            {
                juce::Reverb::Parameters p;
                p.roomSize = random.nextFloat();
                p.damping = random.nextFloat();
                p.wetLevel = random.nextFloat();
                p.dryLevel = random.nextFloat();
                p.width = random.nextFloat();
                // Holds for blocks 28, 63, 98, 133 and 168, each time until the next new
                // parameters seven blocks later, so both entering and leaving the freeze are
                // compared.
                p.freezeMode = block % 35 == 28 ? 1.0f : 0.0f;
                framework.setParameters (p);
                ours.setParameters (p);
            }
            // Block 119 has just set new parameters, so the reset can fall in the middle of their
            // ramp.
            if (block == 120)
            {
                framework.reset();
                ours.reset();
            }

            const int n = 1 + random.nextInt (512);
            juce::AudioBuffer<float> expected (c.channels, n);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    expected.setSample (ch, i, programmeSample (source, position + i));
            auto actual = expected;
            position += n;

            juce::dsp::AudioBlock<float> a (expected), b (actual);
            framework.process (juce::dsp::ProcessContextReplacing<float> (a));
            ours.process (juce::dsp::ProcessContextReplacing<float> (b));

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (actual.getSample (ch, i), expected.getSample (ch, i)))
                        << c.rate << " Hz, " << c.channels << " channels, block " << block << ", sample " << i << ": " << actual.getSample (ch, i) << " for " << expected.getSample (ch, i);
        }
    }
}

// The side filter rides in the combs' loop: each lane must give what a filter of its own gives,
// sample for sample, across calls, chunks and partial counts, and the reverb must not notice it.
TEST (CombReverb, SideFilterGivesItsLanesFiltersAndLeavesTheReverbAsItIs)
{
    const Type types[4] = { Type::highpass, Type::highpass, Type::lowpass, Type::bandpass };
    const float cutoffs[4] = { 120.0f, 2500.0f, 900.0f, 5000.0f };

    for (const int channels : { 1, 2 })
    {
        // Both get the same input, but only sided carries the side filter, so any difference
        // between their outputs is its doing.
        CombReverb plain, sided;
        plain.prepare (test::spec (48000.0, 512, channels));
        sided.prepare (test::spec (48000.0, 512, channels));

        TptFilter filters[4];
        // The same object serves all the blocks of a channel count, with only in, out and count
        // changing, so its filtering must run on across calls as that of the four reference
        // filters does.
        CombReverbTank::SideFilter side;
        for (size_t k = 0; k < 4; ++k)
        {
            filters[k].prepare (test::spec (48000.0, 512, 1));
            filters[k].setType (types[k]);
            filters[k].setCutoffFrequency (cutoffs[k]);
            // Taking the coefficients from the reference filters leaves the loop's own arithmetic
            // as the only source of a difference.
            const auto& c = filters[k].getCoefficients();
            side.g[k] = c.g;
            side.h[k] = c.h;
            side.gPlusR2[k] = c.gPlusR2;
            // The two weights choose each lane's output: 1 and 0 for highpass, 0 and 1 for
            // bandpass, and both 0 for lowpass.
            side.high[k] = types[k] == Type::highpass ? 1.0f : 0.0f;
            side.band[k] = types[k] == Type::bandpass ? 1.0f : 0.0f;
        }

        juce::Random random (5), source (6);
        int position = 0;
        for (int block = 0; block < 40; ++block)
        {
            // Several chunks of the tank or part of one, and the side filter on all, some or none.
            const int n = 1 + random.nextInt (300);
            // Every fifth block has no side frames, and that test comes first: block 9 gets 0
            // although it divides by 3. Other multiples of 3 cover all n frames, and the rest a
            // random part from 0 to n.
            const int count = block % 5 == 4 ? 0 : (block % 3 == 0 ? n : random.nextInt (n + 1));

            juce::AudioBuffer<float> expected (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    expected.setSample (ch, i, 0.5f * programmeSample (source, position + i));
            auto actual = expected;
            position += n;

            // Four lanes to a frame: lane k of frame i lies at 4 * i + k. The vectors last for one
            // block only, so the pointers in side must be set anew each time.
            std::vector<float> in (4 * (size_t) (n + 1)), out (4 * (size_t) (n + 1));
            for (auto& x : in)
                x = 2.0f * source.nextFloat() - 1.0f;
            side.in = in.data();
            side.out = out.data();
            side.count = count;

            juce::dsp::AudioBlock<float> a (expected), b (actual);
            plain.process (juce::dsp::ProcessContextReplacing<float> (a));
            sided.process (juce::dsp::ProcessContextReplacing<float> (b), &side);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE (sameBits (actual.getSample (ch, i), expected.getSample (ch, i))) << channels << " channels, block " << block << ", sample " << i;
            // Only the first count frames are checked, and the reference filters advance by just
            // as many, which keeps their states in step with the side filter. With a count of 0
            // neither moves.
            for (int i = 0; i < count; ++i)
                for (size_t k = 0; k < 4; ++k)
                {
                    const float want = filters[k].processSample (0, in[4 * (size_t) i + k]);
                    ASSERT_TRUE (sameBits (out[4 * (size_t) i + k], want)) << channels << " channels, block " << block << ", frame " << i << ", lane " << k << ": " << out[4 * (size_t) i + k] << " for " << want;
                }
        }
    }
}

// Runs both filters on one changing set of coefficients, with ours switching between processSample
// and an inline section.
TEST (IirFilter, MatchesTheFrameworkFilterAsCoefficientsChange)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::IIR::Filter<float> framework;
    IirFilter ours;
    // One reference-counted object held by both filters, so rewriting its contents changes both at
    // the same moment.
    const Coefficients::Ptr shared = new Coefficients();
    framework.coefficients = shared;
    ours.coefficients = shared;
    // Comes after the coefficients are assigned, because the size of the state follows from their
    // order.
    framework.reset();
    ours.reset();

    juce::Random random (31), source (8);
    int position = 0;
    for (int block = 0; block < 60; ++block)
    {
        // Rewritten in place between blocks, as the tape's head bump is; now and then a first
        // order set, which changes the state size.
        const double rate = 48000.0;
        // Blocks 8, 17, 26, 35, 44 and 53 are first order, with one state value; the peak filter
        // of the others is second order and needs two.
        if (block % 9 == 8)
            *shared = juce::dsp::IIR::ArrayCoefficients<float>::makeFirstOrderLowPass (rate, 200.0f + 5000.0f * random.nextFloat());
        else
            *shared = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (rate, 40.0f + 200.0f * random.nextFloat(), 0.5f + random.nextFloat(), 0.5f + 2.0f * random.nextFloat());

        IirFilter::Section section {};
        const bool inlineSection = ours.getSection (section);
        // The section works on local copies of the state, taken here before the first sample of
        // the block.
        float s0 = ours.state[0], s1 = ours.state[1];

        const int n = 1 + random.nextInt (300);
        for (int i = 0; i < n; ++i)
        {
            const float x = programmeSample (source, position + i);
            const float expected = framework.processSample (x);
            // Even blocks tick the section when there is one and odd blocks call processSample, so
            // each way must pick up the state the other left.
            const float actual = inlineSection && block % 2 == 0 ? section.tick (x, s0, s1) : ours.processSample (x);
            ASSERT_TRUE (sameBits (actual, expected)) << "block " << block << ", sample " << i;
        }
        // The ticks changed only the local copies. Without this the next block would start from
        // the state as it was before this one, so the condition must match the one that chose
        // tick.
        if (inlineSection && block % 2 == 0)
        {
            ours.state[0] = s0;
            ours.state[1] = s1;
        }
        position += n;
    }
}
