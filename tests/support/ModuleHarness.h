#pragma once

// The module tests' one harness: rendering a module block by block, and the checks that many
// modules share (which channels a module touches, idle blocks, reset after non-finite input).
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>

namespace test
{
// A stretch of a buffer that shares its samples.
inline juce::AudioBuffer<float> part (juce::AudioBuffer<float>& buffer, int start, int length)
{
    return { buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length };
}

// Runs the buffer through the module in consecutive blocks whose lengths cycle through
// `pattern`, so block boundaries can fall at awkward places; `beforeBlock (start)` runs before
// each block, so a test can move controls or the transport the way a slot would.
template <typename Module>
void renderInBlocks (Module& module, juce::AudioBuffer<float>& buffer, std::initializer_list<int> pattern = { 512 }, const std::function<void (int)>& beforeBlock = {})
{
    auto size = pattern.begin();
    for (int start = 0; start < buffer.getNumSamples();)
    {
        const int n = std::min (*size, buffer.getNumSamples() - start);
        auto block = part (buffer, start, n);
        if (beforeBlock)
            beforeBlock (start);
        module.process (block);
        start += n;
        if (++size == pattern.end())
            size = pattern.begin();
    }
}

template <typename Module>
void renderInBlocks (Module& module, juce::AudioBuffer<float>& buffer, int block, const std::function<void (int)>& beforeBlock = {})
{
    renderInBlocks (module, buffer, { block }, beforeBlock);
}

inline bool sameChannel (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return a.getNumSamples() == b.getNumSamples()
           && std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

struct ChannelLayout
{
    int prepared, buffer, processed;
};

// How the processed channels of a layout are judged: changed at all, or exactly as the same
// channels of a render through a stereo twin.
enum class Processed
{
    changed,
    asInStereo
};

// A module prepared for `layout.prepared` channels renders noise of `layout.buffer` channels:
// the first `processed` channels come out as `judge` says, every further one bit-identical.
// `configure` runs before preparing and before every block, as a slot writes its controls.
template <typename Module>
void expectChannelLayout (const std::function<void (Module&)>& configure, const ChannelLayout& layout, Processed judge, double sampleRate = 48000.0)
{
    constexpr int block = 256;
    const int samples = (int) sampleRate / 2;
    const auto render = [&] (int prepared, int channels)
    {
        auto module = std::make_unique<Module>();
        configure (*module);
        module->prepare (spec (sampleRate, block, prepared));
        // noise() fills channel by channel from one seed, so shared channels carry one signal.
        auto buffer = noise (channels, samples, 0.5f, 7);
        renderInBlocks (*module, buffer, block, [&] (int)
                        { configure (*module); });
        return buffer;
    };

    const auto input = noise (layout.buffer, samples, 0.5f, 7);
    const auto output = render (layout.prepared, layout.buffer);
    const auto stereo = judge == Processed::asInStereo ? render (2, 2) : juce::AudioBuffer<float>();
    for (int c = 0; c < layout.buffer; ++c)
    {
        const auto trace = "prepared " + std::to_string (layout.prepared) + ", buffer " + std::to_string (layout.buffer) + ", channel " + std::to_string (c);
        if (c >= layout.processed)
            EXPECT_TRUE (sameChannel (output, input, c)) << trace << " should pass unchanged";
        else if (judge == Processed::asInStereo)
            EXPECT_TRUE (sameChannel (output, stereo, c)) << trace << " should come out as in stereo";
        else
            EXPECT_FALSE (sameChannel (output, input, c)) << trace << " should be processed";
    }
    EXPECT_TRUE (allFinite (output));
}

// The same for a module the test has prepared itself, in one block.
template <typename Module>
void expectChannelLayout (Module& module, const ChannelLayout& layout, int samples = 512)
{
    const auto input = noise (layout.buffer, samples, 0.5f, 11);
    auto output = input;
    module.process (output);

    for (int c = 0; c < layout.buffer; ++c)
        EXPECT_EQ (sameChannel (input, output, c), c >= layout.processed) << "channel " << c << (c < layout.processed ? " was not processed" : " was changed");
    EXPECT_TRUE (allFinite (output));
}

// Mono, stereo and wider buffers in modules prepared for one, two or four channels: two
// channels at most, each exactly as in a stereo render.
template <typename Module>
void expectStereoLayouts (const std::function<void (Module&)>& configure)
{
    constexpr ChannelLayout layouts[] { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 3, 2 }, { 4, 3, 2 } };
    for (const auto& layout : layouts)
        expectChannelLayout<Module> (configure, layout, Processed::asInStereo);
    expectChannelLayout<Module> (configure, { 2, 2, 2 }, Processed::changed);
}

// Plays, takes the level control (mix or send) to 0 and runs idle blocks: every idle block must
// pass bit-identical, and once the level returns the module must carry on exactly as a twin that
// never saw the idle blocks, still holding what it heard before them.
template <typename Module>
void expectIdleBlocksLeaveNoTrace (const std::function<void (Module&)>& configure, const std::function<void (Module&, float)>& setLevel, double sampleRate = 48000.0)
{
    constexpr int block = 512;
    Module paused, continuous, fresh;
    for (auto* m : { &paused, &continuous, &fresh })
    {
        configure (*m);
        setLevel (*m, m == &fresh ? 0.0f : 1.0f);
        m->prepare (spec (sampleRate, block, 2));
    }

    const auto render = [&] (Module& m, juce::AudioBuffer<float>& buffer)
    {
        renderInBlocks (m, buffer, block, [&] (int)
                        { configure (m); });
    };

    auto lead = noise (2, 8192, 0.5f, 3);
    auto leadCopy = lead;
    render (paused, lead);
    render (continuous, leadCopy);

    // Long enough for the 20 ms ramp down to silence.
    setLevel (paused, 0.0f);
    setLevel (continuous, 0.0f);
    auto fadeOut = noise (2, (int) (0.02 * sampleRate) + 2 * block, 0.5f, 4);
    auto fadeOutCopy = fadeOut;
    render (paused, fadeOut);
    render (continuous, fadeOutCopy);

    for (int b = 0; b < 8; ++b)
    {
        configure (paused);
        const auto input = noise (2, block, 0.5f, 100 + b);
        auto out = input;
        paused.process (out);
        EXPECT_TRUE (identical (input, out)) << "idle block " << b;
    }

    for (auto* m : { &paused, &continuous, &fresh })
        setLevel (*m, 1.0f);
    const auto tail = noise (2, 8192, 0.5f, 5);
    auto afterPause = tail, afterContinuous = tail, afterFresh = tail;
    render (paused, afterPause);
    render (continuous, afterContinuous);
    render (fresh, afterFresh);

    EXPECT_TRUE (identical (afterContinuous, afterPause));
    EXPECT_GT (maxAbsDifference (afterFresh, afterPause), 1.0e-3f) << "the state before the pause is gone";
}

// A non-finite input poisons recursive state; reset() must leave nothing of it behind, so
// silence in gives exact silence out.
template <typename Module>
void expectResetClearsNonFinite (const std::function<void (Module&)>& configure)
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
    renderInBlocks (module, poison);

    module.reset();
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    renderInBlocks (module, silence);
    EXPECT_EQ (0.0f, silence.getMagnitude (0, silence.getNumSamples()));
    EXPECT_TRUE (allFinite (silence));
}
} // namespace test
