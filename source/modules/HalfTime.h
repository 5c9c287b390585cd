#pragma once

// Half-Time: at every segment of the beat grid a read head restarts at the write position of
// an eight-second history and plays at half (or three-quarter) speed, crossfaded from the last.
#include "modules/IEffect.h"

#include <array>
#include <limits>

class HalfTime : public IEffect
{
public:
    // TONE moves the one-pole low-pass linearly over this range.
    static constexpr float toneLowHz = 500.0f, toneSpanHz = 17500.0f;

    struct Feel
    {
        double segmentBeats, speed;
    };

    // Rows in style order: 1/2, 1 Bar, Stutter, 3/4; any other style plays as the first.
    static constexpr std::array<Feel, 4> feels { {
        { 2.0, 0.5 },
        { 4.0, 0.5 },
        { 1.0, 0.5 },
        { 2.0, 0.75 },
    } };

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    double sampleRate = 44100.0;
    double bpm = 120.0;
    double blockPpq = 0.0;
    double freePpq = 0.0;
    bool hostPlaying = false;
    int historyLength = 1024;
    int writePos = 0;
    int style = 0;
    int xfadeLeft = 0;
    juce::int64 lastSegment = std::numeric_limits<juce::int64>::min();
    double segStart = 0.0;
    double prevSegStart = 0.0;
    double readCount = 0.0;
    double prevReadCount = 0.0;
    float mix = 0.0f;
    float smooth = 0.5f;
    float tone = 0.5f;
    float toneState[2] {};
    juce::AudioBuffer<float> history;

private:
    // What a block's samples share.
    struct Block
    {
        double segmentBeats, speed, beatsPerSample;
        int xfadeLength;
        float xfadeSamples, pole, mix;
    };

    // The two read heads' positions in the history.
    struct Heads
    {
        double head, previous;
    };

    template <int channels>
    double run (float* const* data, float* const* stored, int n, double b, const Block& block, Heads& heads);
};
