#pragma once

// Phaser: 2 to 8 first-order all-pass stages swept by a sine LFO, with feedback around the chain.
#include "modules/IEffect.h"

class Phaser : public IEffect
{
public:
    static constexpr int maxStages = 8;

    // Keeps the sample rate and clears the state.
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    // Restarts the LFO and empties every all-pass stage and the feedback memory.
    void reset() override;
    // Processes channel 0, and channel 1 when the buffer has one; further channels pass.
    void process (juce::AudioBuffer<float>& buffer) override;

    double sampleRate = 44100.0;
    float lfoPhase = 0.0f;
    float mix = 0.0f;
    float rate = 0.5f;
    float feedback = 0.5f;
    int stages = 2;
    float allpassState[2][maxStages] {};
    float lastOut[2] {};
};
