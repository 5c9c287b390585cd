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

    // The window maximum without scanning the window: the peaks that can still become the
    // maximum, oldest (and largest) first, in a ring of preallocated slots. It is brought up to
    // date only when the window may hold a peak over the ceiling; while every peak stays under
    // it the target gain is 1 whatever the maximum is.
    struct Candidates
    {
        std::vector<float> peaks;
        std::vector<juce::uint32> times;
        juce::uint32 mask = 0;
        juce::uint32 head = 0;
        juce::uint32 count = 0;
    };
    Candidates candidates;
    juce::uint32 sampleClock = 0;
    bool candidatesCurrent = true;
    bool windowUnderCeiling = true;

private:
    template <int channels>
    void processChunk (float* const* data, int start, int n);
    float pushPeak (float peak);
    void rebuildCandidates();

    // Per-chunk scratch, sized for the largest block.
    std::vector<float> chunkPeaks, chunkGains;
};
