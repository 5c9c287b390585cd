#pragma once

// Galaxy: an ambient send echo with up to three wobbling taps, a band-limited saturated
// feedback path and, in two modes, a reverb on the echoes.
#include "dsp/CombReverb.h"
#include "dsp/FastMath.h"
#include "modules/IEffect.h"

#include <array>
#include <vector>

class Galaxy : public IEffect
{
public:
    struct Mode
    {
        bool taps[3]; // at 1/3, 2/3 and the full delay time
        float reverbLevel;
    };

    // Rows in style order: Single, Dual, Triple, Swell, Cosmos.
    static constexpr std::array<Mode, 5> modes { {
        { { false, false, true }, 0.0f },
        { { false, true, true }, 0.0f },
        { { true, true, true }, 0.0f },
        { { false, false, true }, 0.55f },
        { { true, true, true }, 0.65f },
    } };

    // Sizes the delay lines, scratch buffers and reverb; snaps the controls; clears the state.
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    // Empties the delay lines, feedback filters, LFOs and reverb.
    void reset() override;
    // Adds the echoes to the unchanged dry signal; an idle send leaves block and state untouched.
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);
    void setTime (float v);
    void setFeedback (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
    // Both channels' echoes side by side, so that one load reads a tap for both.
    std::vector<FastMath::Pair> delayLine;
    int bufferSize = 262144;
    int bufferMask = 262143;
    int writeIndex = 0;
    float feedbackLow[2] {}, feedbackHigh[2] {};
    float lfoPhase[2] {}; // slow (0.6 Hz) and fast (6.3 Hz), radians
    CombReverb reverb;
    juce::AudioBuffer<float> wetBuffer;
    juce::AudioBuffer<float> reverbBuffer;
    juce::SmoothedValue<float> time { 370.0f }; // milliseconds
    juce::SmoothedValue<float> mix { 0.0f };
    juce::SmoothedValue<float> feedback { 0.5f };
    std::vector<float> mixRamp;

private:
    void processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels);
};
