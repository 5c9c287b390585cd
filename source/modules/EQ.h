#pragma once

// EQ: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class EQ : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
    float freqScale = 1.0f;
    float peak = 0.5f;
};
