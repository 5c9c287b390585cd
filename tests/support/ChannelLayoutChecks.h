#pragma once

// Checks which channels of a noise block a module touches, for buffers narrower or wider than
// the module was prepared for.
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace test
{
struct ChannelLayout
{
    int prepared, inBuffer, processed;
};

inline bool identicalChannel (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel)
{
    return std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel), sizeof (float) * (size_t) a.getNumSamples()) == 0;
}

// The first `processed` channels must change, every further channel must pass bit-identical.
template <typename Module>
void expectProcessedChannels (Module& module, const ChannelLayout& layout, int samples = 512)
{
    const auto input = noise (layout.inBuffer, samples, 0.5f, 11);
    auto output = input;
    module.process (output);

    for (int c = 0; c < layout.inBuffer; ++c)
    {
        if (c < layout.processed)
            EXPECT_FALSE (identicalChannel (input, output, c)) << "channel " << c << " was not processed";
        else
            EXPECT_TRUE (identicalChannel (input, output, c)) << "channel " << c << " was changed";
    }
    EXPECT_TRUE (allFinite (output));
}
} // namespace test
