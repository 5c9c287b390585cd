#pragma once

// Delay: a feedback echo of up to two seconds whose repeats darken through a low-pass in the
// loop; Amount sends the echoes on top of the untouched dry signal.
#include "dsp/LinearDelayLine.h"
#include "dsp/TptFilter.h"
#include "modules/IEffect.h"

#include <vector>

class DelaySlot : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setSend (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    float timeMs = 300.0f;
    float dampHz = 6400.0f;
    float feedback = 0.0f;
    LinearDelayLine line;
    TptFilter damping;
    juce::SmoothedValue<float> send { 0.0f };
    std::vector<float> sendRamp;
};
