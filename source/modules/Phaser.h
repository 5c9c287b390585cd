#pragma once

// Phaser: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Phaser : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    double sampleRate = 44100.0;
    int numChannels = 2;
    float mix = 0.0f;
    float rate = 0.5f;
    float feedback = 0.5f;
    int stages = 2;
};
