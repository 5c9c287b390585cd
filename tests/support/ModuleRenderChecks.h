#pragma once

// Block-wise rendering through a module and the channel-layout checks every module shares.
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace test
{
// Runs buffer through module in blocks of blockSize; beforeBlock (module, blockIndex) writes
// the controls the way a slot does before each block.
template <typename Module, typename BeforeBlock>
void renderBlocks (Module& module, juce::AudioBuffer<float>& buffer, int blockSize, BeforeBlock&& beforeBlock)
{
    int blockIndex = 0;
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize, ++blockIndex)
    {
        const int length = std::min (blockSize, buffer.getNumSamples() - start);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        beforeBlock (module, blockIndex);
        module.process (block);
    }
}

template <typename Module, typename Configure>
juce::AudioBuffer<float> renderNoise (int preparedChannels, int bufferChannels, Configure& configure)
{
    Module module;
    module.prepare (spec (48000.0, 256, preparedChannels));
    auto buffer = noise (bufferChannels, 4096, 0.5f, 7);
    renderBlocks (module, buffer, 256, [&] (Module& m, int)
                  { configure (m); });
    return buffer;
}

// A module processes min(buffer channels, prepared channels, 2) channels, each exactly as in
// a stereo render, and leaves the others untouched.
template <typename Module, typename Configure>
void expectChannelLayoutsHandled (Configure configure)
{
    struct Layout
    {
        int prepared, buffer, processed;
    };

    constexpr Layout layouts[] { { 2, 1, 1 }, { 1, 2, 1 }, { 2, 3, 2 }, { 4, 3, 2 } };

    const auto input = noise (3, 4096, 0.5f, 7);
    const auto stereo = renderNoise<Module> (2, 2, configure);
    ASSERT_GT (maxAbsDifference (stereo, input), 1.0e-3f) << "the configuration must change the signal";

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (juce::String (layout.prepared) + " prepared, " + juce::String (layout.buffer) + " in the buffer");
        const auto output = renderNoise<Module> (layout.prepared, layout.buffer, configure);

        for (int c = 0; c < layout.buffer; ++c)
        {
            const auto& expected = c < layout.processed ? stereo : input;
            EXPECT_EQ (std::memcmp (output.getReadPointer (c), expected.getReadPointer (c), sizeof (float) * 4096), 0)
                << "channel " << c;
        }
    }
}
} // namespace test
