#pragma once

// Block-wise rendering through one module, and the channel and idle checks that several
// module tests share.
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace test
{
// Processes `signal` in place in blocks of `block` samples; `beforeBlock (start)` runs before
// each block so a test can move controls or the transport the way a slot would.
template <typename Module>
void renderInBlocks (Module& module, juce::AudioBuffer<float>& signal, int block, const std::function<void (int)>& beforeBlock = {})
{
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        const int n = std::min (block, signal.getNumSamples() - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        if (beforeBlock)
            beforeBlock (start);
        module.process (view);
    }
}

inline bool sameChannel (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB)
{
    return a.getNumSamples() == b.getNumSamples()
           && std::memcmp (a.getReadPointer (channelA), b.getReadPointer (channelB), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

// Renders noise with `bufferChannels` channels through a module prepared for
// `preparedChannels`; the first `processedChannels` must change, the rest pass untouched.
template <typename Module>
void expectChannelsProcessed (const std::function<void (Module&)>& configure, double sampleRate, int preparedChannels, int bufferChannels, int processedChannels)
{
    auto module = std::make_unique<Module>();
    configure (*module);
    module->prepare (spec (sampleRate, 256, preparedChannels));

    const auto input = noise (bufferChannels, (int) sampleRate, 0.5f, 11);
    auto output = input;
    renderInBlocks (*module, output, 256);

    for (int c = 0; c < bufferChannels; ++c)
        EXPECT_EQ (sameChannel (input, c, output, c), c >= processedChannels)
            << "channel " << c << " of " << bufferChannels << ", prepared " << preparedChannels;
}

// A mono block is channel 0 of a stereo one: a stereo-prepared module given only channel 0
// renders it exactly as channel 0 of a stereo render.
template <typename Module>
void expectMonoMatchesChannelZero (const std::function<void (Module&)>& configure, double sampleRate)
{
    auto stereoModule = std::make_unique<Module>();
    auto monoModule = std::make_unique<Module>();
    configure (*stereoModule);
    configure (*monoModule);
    stereoModule->prepare (spec (sampleRate, 256, 2));
    monoModule->prepare (spec (sampleRate, 256, 2));

    auto stereo = noise (2, (int) sampleRate, 0.5f, 12);
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    const auto input = mono;

    renderInBlocks (*stereoModule, stereo, 256);
    renderInBlocks (*monoModule, mono, 256);

    EXPECT_FALSE (sameChannel (input, 0, mono, 0));
    EXPECT_TRUE (sameChannel (stereo, 0, mono, 0));
}

// A send module whose send sits at 0 leaves blocks bit-identical and freezes: once the send
// returns it carries on exactly as a twin that never saw the idle blocks.
template <typename Module>
void expectIdleFreezesState (const std::function<void (Module&)>& configure, double sampleRate)
{
    constexpr int block = 512;
    auto idled = std::make_unique<Module>();
    auto twin = std::make_unique<Module>();

    for (auto* m : { idled.get(), twin.get() })
    {
        configure (*m);
        m->setSend (1.0f);
        m->prepare (spec (sampleRate, block, 2));

        auto burst = noise (2, block, 0.5f, 3);
        m->process (burst);
        m->setSend (0.0f);

        // Let the 20 ms send ramp reach zero.
        juce::AudioBuffer<float> silence (2, (int) (0.02 * sampleRate) + block);
        silence.clear();
        renderInBlocks (*m, silence, block, [m, &configure] (int)
                        { configure (*m); });
    }

    for (int k = 0; k < 8; ++k)
    {
        configure (*idled);
        const auto input = noise (2, block, 0.5f, 100 + k);
        auto output = input;
        idled->process (output);
        EXPECT_TRUE (identical (input, output)) << "idle block " << k;
    }

    juce::AudioBuffer<float> resumed[2];
    int i = 0;
    for (auto* m : { idled.get(), twin.get() })
    {
        m->setSend (1.0f);
        auto& out = resumed[i++];
        out.setSize (2, (int) sampleRate);
        out.clear();
        renderInBlocks (*m, out, block, [m, &configure] (int)
                        { configure (*m); });
    }

    EXPECT_TRUE (identical (resumed[0], resumed[1]));
    EXPECT_GT (resumed[0].getMagnitude (0, resumed[0].getNumSamples()), 0.001f);
}
} // namespace test
