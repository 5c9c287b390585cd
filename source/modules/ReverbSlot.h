#pragma once

// Reverb: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class ReverbSlot : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setSend (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
    float size = 0.5f;
    float tone = 0.5f;
    bool paramsDirty = true;
};
