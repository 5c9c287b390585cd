#pragma once

// Filter: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class FilterEq : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setFreq (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
    float reso = 0.0f;
    float drive = 0.0f;
};
