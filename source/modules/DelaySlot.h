#pragma once

// Delay: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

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
};
