#pragma once

// Boom Bap: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Sampler : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setAmount (float v);
    void setGrit (float v);
    void setTone (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
};
