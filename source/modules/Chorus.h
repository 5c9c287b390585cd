#pragma once

// Chorus: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Chorus : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    float rateScale = 1.0f;
    float depthScale = 1.0f;
    int style = 0;
};
