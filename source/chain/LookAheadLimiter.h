#pragma once

// The chain's last stage: holds output peaks at or under -0.3 dBFS with a 3 ms look-ahead,
// instant attack and an 80 ms release.
#include "chain/LatencyDelay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

class LookAheadLimiter
{
public:
    void prepare (double newSampleRate, int totalChannels, int maximumBlockSize);
    void process (juce::AudioBuffer<float>& buffer, int numSamples);
    // Replaces the look-ahead's contents with the recent input of a delay of the same length,
    // so a limiter that stood still while its input went on resumes in time with it.
    void refill (const LatencyDelay& recent);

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

    // The window maximum without scanning the window. The peak ring fills in rotations; the
    // window is the current rotation so far plus the tail of the previous one, so its maximum
    // is the running maximum of the first and the suffix maximum of the second, which is
    // computed once per rotation. Both are kept only while the window may hold a peak over the
    // ceiling; while every peak stays under it the target gain is 1 whatever the maximum is.
    std::vector<float> suffixMax; // [k]: largest of the previous rotation from k on; [L] = 0
    float rotationMax = 0.0f; // largest peak of the current rotation so far
    bool windowCurrent = true;
    bool windowUnderCeiling = true;

private:
    template <int channels>
    void processChunk (float* const* data, int start, int n);
    void finishRotation();
    void rebuildWindow();

    // Per-chunk scratch, sized for the largest block.
    std::vector<float> chunkPeaks, chunkGains;
};
