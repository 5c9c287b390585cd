#pragma once

// Checks that several module tests share: running a module in blocks, which channels it
// touches, and that idle blocks leave no trace in its state.
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>

namespace test
{
// Feeds the buffer through the module in consecutive blocks whose sizes cycle through the
// pattern, so block boundaries fall at awkward places.
template <typename Module>
void processInBlocks (Module& module, juce::AudioBuffer<float>& buffer, std::initializer_list<int> pattern = { 512 }, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;
    const int end = start + length;
    auto size = pattern.begin();
    for (int pos = start; pos < end;)
    {
        const int n = std::min (*size, end - pos);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), pos, n);
        module.process (view);
        pos += n;
        if (++size == pattern.end())
            size = pattern.begin();
    }
}

struct LayoutCase
{
    int prepared, buffer, processed;
};

// A module prepared for `prepared` channels gets a buffer of `buffer` channels: the first
// `processed` must come out as in a plain stereo run, the rest must pass bit-identical.
template <typename Module, typename Configure>
void expectChannelLayout (const LayoutCase& layout, Configure&& configure, int samples = 8192)
{
    Module module, stereo;
    configure (module);
    configure (stereo);
    module.prepare (spec (48000.0, 512, layout.prepared));
    stereo.prepare (spec (48000.0, 512, 2));

    // noise() fills channel by channel from one seed, so shared channels carry the same signal.
    const auto input = noise (layout.buffer, samples, 0.5f, 7);
    auto out = input;
    auto reference = noise (2, samples, 0.5f, 7);
    processInBlocks (module, out);
    processInBlocks (stereo, reference);

    for (int c = 0; c < layout.buffer; ++c)
    {
        const auto& expected = c < layout.processed ? reference : input;
        EXPECT_EQ (0, std::memcmp (out.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * (size_t) samples))
            << "prepared " << layout.prepared << ", buffer " << layout.buffer << ", channel " << c
            << (c < layout.processed ? " should be processed" : " should pass unchanged");
    }
}

// Plays, fades the mix out and then runs idle blocks: every idle block must pass
// bit-identical, and the module must pick up afterwards exactly as if the idle blocks had
// never happened, still carrying what it heard before them.
template <typename Module, typename Configure>
void expectIdleBlocksLeaveNoTrace (Configure&& configure)
{
    constexpr int block = 512;
    Module paused, continuous, fresh;
    for (auto* m : { &paused, &continuous, &fresh })
    {
        configure (*m);
        m->setMix (m == &fresh ? 0.0f : 1.0f);
        m->prepare (spec (48000.0, block, 2));
    }

    auto lead = noise (2, 8192, 0.5f, 3);
    auto leadCopy = lead;
    processInBlocks (paused, lead);
    processInBlocks (continuous, leadCopy);

    // 2048 samples cover the 20 ms ramp down to silence.
    paused.setMix (0.0f);
    continuous.setMix (0.0f);
    auto fadeOut = noise (2, 2048, 0.5f, 4);
    auto fadeOutCopy = fadeOut;
    processInBlocks (paused, fadeOut);
    processInBlocks (continuous, fadeOutCopy);

    for (int b = 0; b < 8; ++b)
    {
        const auto input = noise (2, block, 0.5f, 100 + b);
        auto out = input;
        paused.process (out);
        EXPECT_TRUE (identical (input, out)) << "idle block " << b;
    }

    for (auto* m : { &paused, &continuous, &fresh })
        m->setMix (1.0f);
    const auto tail = noise (2, 8192, 0.5f, 5);
    auto afterPause = tail, afterContinuous = tail, afterFresh = tail;
    processInBlocks (paused, afterPause);
    processInBlocks (continuous, afterContinuous);
    processInBlocks (fresh, afterFresh);

    EXPECT_TRUE (identical (afterContinuous, afterPause));
    EXPECT_GT (maxAbsDifference (afterFresh, afterPause), 1.0e-3f) << "the state before the pause is gone";
}

// A non-finite input poisons recursive state; reset() must leave nothing of it behind, so
// silence in gives exact silence out.
template <typename Module, typename Configure>
void expectResetClearsNonFinite (Configure&& configure)
{
    Module module;
    configure (module);
    module.prepare (spec (48000.0, 512, 2));

    auto poison = noise (2, 4096, 0.5f, 41);
    for (int i = 100; i < 4096; i += 700)
    {
        poison.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        poison.setSample (1, i, std::numeric_limits<float>::infinity());
    }
    processInBlocks (module, poison);

    module.reset();
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    processInBlocks (module, silence);
    EXPECT_EQ (0.0f, silence.getMagnitude (0, silence.getNumSamples()));
    EXPECT_TRUE (allFinite (silence));
}
} // namespace test
