#pragma once

// Tape: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Tape : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setAmount (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    float flutter = 0.0f;
    float tone = 0.5f;
    bool toneDirty = true;
};
