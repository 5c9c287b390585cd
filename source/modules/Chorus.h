#pragma once

// Chorus: a short delay swept by one or two sine LFOs, inverted on the right channel, in four
// voicings.
#include "modules/IEffect.h"

#include <array>
#include <vector>

class Chorus : public IEffect
{
public:
    struct Mode
    {
        float rateA, rateB, depthMs, baseMs, weightA, weightB;
    };

    // Rows in style order: Chorus I, Chorus II, I + II, Dimension.
    static constexpr std::array<Mode, 4> modes { {
        { 0.513f, 0.513f, 2.7f, 5.2f, 1.0f, 0.0f },
        { 0.863f, 0.863f, 3.6f, 5.2f, 1.0f, 0.0f },
        { 0.513f, 0.863f, 2.6f, 5.2f, 0.6f, 0.6f },
        { 0.35f, 0.5f, 1.5f, 6.5f, 0.5f, 0.5f },
    } };

    // Sizes the delay lines and snaps the mix; clears the state.
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    // Empties the delay lines and wet filters and restarts both LFOs at their start phases.
    void reset() override;
    // Crossfades dry and chorused signal; an idle mix leaves block and state untouched.
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
    float rateScale = 1.0f;
    float depthScale = 1.0f;
    std::array<std::vector<float>, 2> delayBuffer;
    int bufferSize = 8192;
    int bufferMask = 8191;
    int writeIndex = 0;
    float lfoPhase[2] { 0.0f, 1.7f }; // LFO A and LFO B, radians
    float wetLp[2] {};
    juce::SmoothedValue<float> mix { 0.0f };
};
