/*
 * Keeps the smoothed controls, both filters and the hold state that process() carries from one
 * block to the next.
 */
#pragma once

// Digital: a bit-depth and sample-rate reducer between two band-limiting low-passes.
#include "dsp/TptFilter.h"
#include "modules/IEffect.h"

class Digital : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setAmount (float v);
    void setBits (float v);
    void setRate (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    // At 1 or more the next sample is taken into the hold, so starting at 1 captures the first
    // one.
    float holdPhase = 1.0f;
    bool primed = false;
    float held[2] {};
    TptFilter antiAlias;
    TptFilter reconstruct;
    juce::SmoothedValue<float> amount { 0.0f };
    juce::SmoothedValue<float> bits { 16.0f };
    juce::SmoothedValue<float> rate { 1.0f };
};
