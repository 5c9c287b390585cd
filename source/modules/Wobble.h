#pragma once

// Tremolo: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Wobble : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setDepth (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    float rateHz = 1.0f;
    float shape = 0.5f;
    int style = 0;
};
