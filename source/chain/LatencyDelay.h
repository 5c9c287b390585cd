#pragma once

// Delays the rack's input by the chain's latency, so the dry side of the bypass crossfade and
// the bypassed output line up in time with the processed signal.
#include <juce_audio_basics/juce_audio_basics.h>

class LatencyDelay
{
public:
    // Sizes the history and clears it; nothing allocates after this.
    void prepare (int totalChannels, int delaySamples);

    // Writes the first channels of input, delayed, into output (which must be another buffer
    // of at least as many samples), and remembers the input.
    void process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output, int channels);

    // Remembers the input without producing output, for blocks whose dry signal is not needed.
    void push (const juce::AudioBuffer<float>& input, int channels);

    // The k-th of the last delaySamples inputs of a channel, oldest first.
    float past (int channel, int k) const { return history.getSample (std::min (channel, history.getNumChannels() - 1), (readPos + k) % delaySamples); }

    int delaySamples = 0;

private:
    // The last delaySamples inputs of each channel, the oldest at readPos.
    juce::AudioBuffer<float> history;
    int readPos = 0;
};
