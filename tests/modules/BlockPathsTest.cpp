// The block-at-a-time paths of the delay-based modules and their maths: delay-line block calls
// against the framework's sample calls, the reverb at rates where its lines are shorter than its
// steps of four, and renders that must not depend on how a host cuts the blocks.
#include "dsp/CombReverb.h"
#include "dsp/LinearDelayLine.h"
#include "dsp/VectorMath.h"
#include "modules/Chorus.h"
#include "modules/Galaxy.h"
#include "modules/ReverbSlot.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b)); }

using Framework = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
} // namespace

TEST (LinearDelayLine, BlockCallsMatchTheFrameworksSampleCalls)
{
    struct Case
    {
        int maximumDelay;
        float fixedDelay, modulatedCentre, modulatedDepth;
    };
    // A delay inside the line, a whole one, zero, requests past the end (clamped) and negative
    // ones (the last delay stays).
    const Case cases[] = { { 2400, 480.25f, 384.0f, 77.0f }, { 100, 7.0f, 3.0f, 5.0f }, { 40, 0.0f, 60.0f, 30.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.maximumDelay);
        Framework fixedReference, modulatedReference;
        LinearDelayLine fixed, modulated;
        for (auto* line : { &fixedReference, &modulatedReference })
        {
            line->prepare (test::spec (48000.0, 512, 2));
            line->setMaximumDelayInSamples (c.maximumDelay);
        }
        for (auto* line : { &fixed, &modulated })
        {
            line->prepare (test::spec (48000.0, 512, 2));
            line->setMaximumDelayInSamples (c.maximumDelay);
        }
        fixedReference.setDelay (c.fixedDelay);
        fixed.setDelay (c.fixedDelay);

        const auto input = test::noise (2, 6000, 0.7f, 5);
        juce::Random random (3);
        int phase = 0;
        for (int start = 0; start < input.getNumSamples();)
        {
            const int n = std::min (1 + random.nextInt (300), input.getNumSamples() - start);
            std::vector<float> delays ((size_t) n), frac ((size_t) n);
            std::vector<int> whole ((size_t) n);
            for (int i = 0; i < n; ++i, ++phase)
                delays[(size_t) i] = c.modulatedCentre + c.modulatedDepth * std::sin (0.01f * (float) phase);
            modulated.splitDelays (delays.data(), whole.data(), frac.data(), n);

            std::vector<float> block[2], echoed[2];
            for (int ch = 0; ch < 2; ++ch)
            {
                block[ch].assign (input.getReadPointer (ch, start), input.getReadPointer (ch, start) + n);
                echoed[ch].resize ((size_t) n);
                modulated.pushAndPop (ch, block[ch].data(), echoed[ch].data(), delays.data(), whole.data(), frac.data(), n);
                fixed.pushAndPop (ch, block[ch].data(), n);
            }

            // The channels sample by sample, as a module that shares one delay between them.
            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float x = input.getSample (ch, start + i);
                    fixedReference.pushSample (ch, x);
                    modulatedReference.pushSample (ch, x);
                    ASSERT_TRUE (sameBits (block[ch][(size_t) i], fixedReference.popSample (ch))) << "fixed, sample " << start + i;
                    ASSERT_TRUE (sameBits (echoed[ch][(size_t) i], modulatedReference.popSample (ch, delays[(size_t) i]))) << "modulated, sample " << start + i;
                }
            // The last delay of a block stays set, as after the framework's pops.
            ASSERT_EQ (modulated.getDelay(), modulatedReference.getDelay());
            start += n;
        }
    }
}

TEST (CombReverb, MatchesTheFrameworkReverbWhereItsLinesAreShorterThanAStep)
{
    // At these rates some all-passes or combs hold fewer than four samples.
    for (const double rate : { 300.0, 700.0 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (rate);
            juce::dsp::Reverb framework;
            CombReverb ours;
            framework.prepare (test::spec (rate, 512, channels));
            ours.prepare (test::spec (rate, 512, channels));
            juce::Reverb::Parameters p;
            p.roomSize = 0.8f;
            p.wetLevel = 0.5f;
            framework.setParameters (p);
            ours.setParameters (p);

            auto expected = test::noise (channels, 3000, 0.5f, 8);
            auto actual = expected;
            juce::dsp::AudioBlock<float> a (expected), b (actual);
            for (size_t start = 0; start < 3000; start += 250)
            {
                auto expectedPiece = a.getSubBlock (start, 250);
                auto actualPiece = b.getSubBlock (start, 250);
                framework.process (juce::dsp::ProcessContextReplacing<float> (expectedPiece));
                ours.process (juce::dsp::ProcessContextReplacing<float> (actualPiece));
            }
            EXPECT_TRUE (test::identical (actual, expected));
        }
}

namespace
{
// Renders noise in blocks of the given size; the controls are set once, after preparing, so they
// glide from the defaults at the start.
template <typename Module>
juce::AudioBuffer<float> render (const std::function<void (Module&)>& controls, double rate, int block, int channels)
{
    auto module = std::make_unique<Module>();
    module->prepare (test::spec (rate, 512, channels));
    auto signal = test::noise (channels, (int) std::max (4000.0, 0.8 * rate), 0.6f, 17);
    controls (*module);
    test::renderInBlocks (*module, signal, block);
    return signal;
}

// The modules work on runs of samples inside a block; a render must come out the same whether
// the host hands over single samples or long blocks, at rates that shorten or rule out runs.
template <typename Module>
void expectBlockSizeDoesNotMatter (const std::function<void (Module&)>& controls, std::initializer_list<double> rates)
{
    for (const double rate : rates)
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz, " << channels << " channels");
            const auto single = render<Module> (controls, rate, 1, channels);
            for (const int block : { 37, 512 })
                EXPECT_TRUE (test::identical (render<Module> (controls, rate, block, channels), single)) << "block " << block;
        }
}
} // namespace

TEST (BlockPaths, GalaxyEchoesDoNotDependOnBlockSize)
{
    // The delay glides from its default to the shortest, through the runs' limits.
    expectBlockSizeDoesNotMatter<Galaxy> ([] (Galaxy& g)
                                          {
                                              g.style = 2;
                                              g.setMix (0.8f);
                                              g.setTime (0.0f);
                                              g.setFeedback (0.7f); },
                                          { 48000.0, 1500.0, 200.0 });
}

TEST (BlockPaths, ChorusDoesNotDependOnBlockSize)
{
    expectBlockSizeDoesNotMatter<Chorus> ([] (Chorus& c)
                                          {
                                              c.style = 3;
                                              c.setMix (0.9f);
                                              c.rateScale = 3.0f;
                                              c.depthScale = 2.2f; },
                                          { 48000.0, 2000.0, 1.0e6 });
}

namespace
{
// The block maths one value at a time: a value's result does not depend on the block around it.
float sineOf (float x)
{
    VectorMath::sin (&x, &x, 1);
    return x;
}

float tanhOf (float x)
{
    VectorMath::tanh (&x, &x, 1);
    return x;
}

// The reverb's algorithm step by step over whole blocks, on the framework's own filters and delay
// lines, with the inline reverb (held to the framework's above; that one fails below 196 Hz).
struct ReferenceReverb
{
    explicit ReferenceReverb (double rate, int voice)
        : fs ((float) rate), spring (voice == 1)
    {
        const auto spec = test::spec (rate, 512, 2);
        reverb.prepare (spec);
        for (auto* f : { &highPass, &lowPass })
            f->prepare (spec);
        highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
        preDelay.prepare (spec);
        preDelay.setMaximumDelayInSamples ((int) (0.2 * rate));
        springDelay.prepare (spec);
        springDelay.setMaximumDelayInSamples ((int) (0.05 * rate) + 4);
        constexpr int lengths[] = { 113, 163, 211, 251, 293, 337 };
        for (auto& bank : stages)
            for (int s = 0; s < 6; ++s)
                bank[(size_t) s].assign ((size_t) std::max (1, (int) std::round (lengths[s] * rate / 44100.0)), 0.0f);

        const float size = 0.7f, tone = 0.4f;
        const float roomBase[] = { 0.4f, 0.62f, 0.9f };
        juce::Reverb::Parameters p;
        p.roomSize = (size - 0.5f) * 0.4f + roomBase[voice];
        p.damping = spring ? 0.45f : 1.0f - tone;
        p.wetLevel = 1.0f / 3.0f;
        p.dryLevel = 0.0f;
        reverb.setParameters (p);
        highPass.setCutoffFrequency (std::min (std::array<float, 3> { 280.0f, 170.0f, 200.0f }[(size_t) voice], 0.49f * fs));
        lowPass.setCutoffFrequency (std::min (2000.0f + 4500.0f * tone, 0.49f * fs));
        preDelayMs = std::array<float, 3> { 15.0f, 10.0f, 35.0f }[(size_t) voice];
    }

    // The wet signal of one block at a send of 1.
    void process (juce::AudioBuffer<float>& wet)
    {
        juce::dsp::AudioBlock<float> block (wet);
        const juce::dsp::ProcessContextReplacing<float> context (block);
        highPass.process (context);
        const float d = fs * 0.001f * preDelayMs;
        for (int c = 0; c < wet.getNumChannels(); ++c)
            for (int i = 0; i < wet.getNumSamples(); ++i)
            {
                preDelay.pushSample (c, wet.getSample (c, i));
                wet.setSample (c, i, preDelay.popSample (c, d));
            }

        if (spring)
            for (int i = 0; i < wet.getNumSamples(); ++i)
            {
                const float s = sineOf (phase);
                phase += juce::MathConstants<float>::twoPi * 0.7f / fs;
                if (phase > juce::MathConstants<float>::twoPi)
                    phase -= juce::MathConstants<float>::twoPi;
                const float m = 0.008f * fs + s * 0.0016f * fs;
                for (int c = 0; c < wet.getNumChannels(); ++c)
                {
                    float a = wet.getSample (c, i);
                    for (int k = 0; k < 6; ++k)
                    {
                        auto& b = stages[(size_t) c][(size_t) k];
                        auto& at = index[c][k];
                        const float v = a + 0.6f * b[(size_t) at];
                        a = b[(size_t) at] - 0.6f * v;
                        b[(size_t) at] = v;
                        at = (at + 1) % (int) b.size();
                    }
                    springDelay.pushSample (c, a);
                    wet.setSample (c, i, 0.35f * springDelay.popSample (c, m) + 0.65f * a);
                }
            }

        reverb.process (context);
        if (spring)
        {
            lowPass.process (context);
            for (int c = 0; c < wet.getNumChannels(); ++c)
                for (int i = 0; i < wet.getNumSamples(); ++i)
                    wet.setSample (c, i, 0.85f * tanhOf (1.35f * wet.getSample (c, i)));
        }
    }

    float fs, preDelayMs = 15.0f, phase = 0.0f;
    bool spring;
    CombReverb reverb;
    juce::dsp::StateVariableTPTFilter<float> highPass, lowPass;
    Framework preDelay, springDelay;
    std::array<std::array<std::vector<float>, 6>, 2> stages;
    int index[2][6] {};
};
} // namespace

TEST (BlockPaths, ReverbFollowsItsAlgorithmInRunsAndInOrder)
{
    // At 60 Hz the pre-delay is under a sample, so the steps run one after the other; at 3 kHz
    // the room's is 45 samples, so its runs are shorter than the reverb's chunks.
    struct Case
    {
        double rate;
        int voice, block, channels;
    };
    const Case cases[] = { { 48000.0, 0, 512, 2 }, { 48000.0, 1, 512, 2 }, { 44100.0, 1, 37, 1 }, { 48000.0, 2, 200, 2 }, { 44100.0, 2, 100, 1 }, { 3000.0, 0, 100, 2 }, { 60.0, 1, 16, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, voice " << c.voice << ", block " << c.block);
        auto module = std::make_unique<ReverbSlot>();
        module->prepare (test::spec (c.rate, 512, c.channels));
        ReferenceReverb reference (c.rate, c.voice);

        const auto input = test::noise (c.channels, std::max (4 * c.block, 12000), 0.6f, 29);
        auto output = input;
        auto expected = input;
        test::renderInBlocks (*module, output, c.block, [&] (int)
                              {
                                  module->setStyle (c.voice);
                                  module->setSend (1.0f);
                                  module->setSize (0.7f);
                                  module->setTone (0.4f); });

        for (int start = 0; start < input.getNumSamples(); start += c.block)
        {
            const int n = std::min (c.block, input.getNumSamples() - start);
            juce::AudioBuffer<float> wet (c.channels, n);
            for (int ch = 0; ch < c.channels; ++ch)
                wet.copyFrom (ch, 0, input, ch, start, n);
            reference.process (wet);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < n; ++i)
                    expected.setSample (ch, start + i, input.getSample (ch, start + i) + wet.getSample (ch, i));
        }
        EXPECT_TRUE (test::identical (output, expected)) << "largest difference " << test::maxAbsDifference (output, expected);
    }
}

TEST (BlockPaths, StereoSpringFollowsItsAlgorithmAcrossRunsAndChannelCounts)
{
    // Each run's low-pass waits for the next run's combs, so short last runs, blocks of a
    // single run, runs shorter than 64 (a pre-delay of 30 samples at 3 kHz, where the all-pass
    // and spring lines are short too) and mono blocks between stereo ones, after which the two
    // channels' lines sit at different positions, each take a path of their own.
    struct Case
    {
        double rate;
        std::vector<int> blocks; // cycled through
        std::vector<int> blockChannels; // cycled through, independently
    };
    const Case cases[] = {
        { 48000.0, { 200 }, { 2 } },
        { 48000.0, { 37, 64, 1, 511 }, { 2 } },
        { 3000.0, { 100, 7 }, { 2 } },
        { 48000.0, { 512, 300, 45 }, { 2, 1, 2, 2, 1 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, first block " << c.blocks[0]);
        auto module = std::make_unique<ReverbSlot>();
        module->prepare (test::spec (c.rate, 512, 2));
        ReferenceReverb reference (c.rate, 1);

        const auto input = test::noise (2, 16000, 0.6f, 31);
        auto output = input;
        auto expected = input;
        size_t k = 0;
        for (int start = 0; start < input.getNumSamples(); ++k)
        {
            const int n = std::min (c.blocks[k % c.blocks.size()], input.getNumSamples() - start);
            const int channels = c.blockChannels[k % c.blockChannels.size()];

            module->setStyle (1);
            module->setSend (1.0f);
            module->setSize (0.7f);
            module->setTone (0.4f);
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), channels, start, n);
            module->process (view);

            juce::AudioBuffer<float> wet (channels, n);
            for (int ch = 0; ch < channels; ++ch)
                wet.copyFrom (ch, 0, input, ch, start, n);
            reference.process (wet);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                    expected.setSample (ch, start + i, input.getSample (ch, start + i) + wet.getSample (ch, i));
            start += n;
        }
        EXPECT_TRUE (test::identical (output, expected)) << "largest difference " << test::maxAbsDifference (output, expected);
        EXPECT_GT (test::rms (output, 1, 8000, 8000), test::rms (input, 1, 8000, 8000));
    }
}
