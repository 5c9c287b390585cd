/*
 * Keeps the last delaySamples inputs of each channel in a ring, with readPos marking the oldest.
 * process first builds its output from the ring and the new block, then calls push to store that
 * block. prepare must come before either, as it sets the ring's length.
 */
#include "chain/LatencyDelay.h"

#include <algorithm>

void LatencyDelay::prepare (int totalChannels, int newDelaySamples)
{
    delaySamples = std::max (0, newDelaySamples);
    // At least one channel and one sample are allocated, even for a delay of zero.
    history.setSize (std::max (1, totalChannels), std::max (1, delaySamples));
    history.clear();
    readPos = 0;
}

void LatencyDelay::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int channels)
{
    channels = std::min (channels, history.getNumChannels());
    const int samples = input.getNumSamples();
    const int fromHistory = std::min (samples, delaySamples);
    // The stored part may wrap. With a delay of 5, readPos 3 and a block of 4, two samples come
    // from slots 3 and 4 and two from slots 0 and 1.
    const int beforeWrap = std::min (fromHistory, delaySamples - readPos);

    for (int c = 0; c < channels; ++c)
    {
        auto* out = output.getWritePointer (c);
        const auto* past = history.getReadPointer (c);
        std::copy (past + readPos, past + readPos + beforeWrap, out);
        std::copy (past, past + fromHistory - beforeWrap, out + beforeWrap);

        const auto* in = input.getReadPointer (c);
        std::copy (in, in + samples - fromHistory, out + fromHistory);
    }

    // Has to follow the copies above, because it overwrites the oldest samples that they read.
    push (input, channels);
}

void LatencyDelay::push (const juce::AudioBuffer<float>& input, int channels)
{
    // Nothing needs storing without a delay, and the modulo below would divide by zero.
    if (delaySamples == 0)
        return;

    channels = std::min (channels, history.getNumChannels());
    const int samples = input.getNumSamples();

    // A block at least as long as the delay replaces the whole history.
    if (samples >= delaySamples)
    {
        for (int c = 0; c < channels; ++c)
        {
            const auto* in = input.getReadPointer (c) + samples - delaySamples;
            std::copy (in, in + delaySamples, history.getWritePointer (c));
        }
        readPos = 0;
        return;
    }

    const int beforeWrap = std::min (samples, delaySamples - readPos);
    for (int c = 0; c < channels; ++c)
    {
        const auto* in = input.getReadPointer (c);
        auto* past = history.getWritePointer (c);
        std::copy (in, in + beforeWrap, past + readPos);
        std::copy (in + beforeWrap, in + samples, past);
    }
    // The slot after the newest sample holds the oldest: from readPos 3, a block of 4 in a ring of
    // 5 gives 7 % 5 = 2.
    readPos = (readPos + samples) % delaySamples;
}
