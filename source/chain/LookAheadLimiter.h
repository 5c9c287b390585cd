#pragma once

// The chain's last stage: holds output peaks at or under -0.3 dBFS with a 3 ms look-ahead,
// instant attack and an 80 ms release.
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

class LookAheadLimiter
{
public:
    void prepare (double newSampleRate, int totalChannels, int maximumBlockSize);
    void process (juce::AudioBuffer<float>& buffer, int numSamples);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int lookaheadSamples = 1;
    std::array<std::vector<float>, 2> delayLines;
    std::vector<float> peakWindow;
    int writePos = 0;
    int windowPos = 0;
    float ceiling = 1.0f;
    float releaseCoeff = 0.0f;
    float gain = 1.0f;
};
