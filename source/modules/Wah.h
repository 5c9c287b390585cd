#pragma once

// Wah: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Wah : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    double sampleRate = 44100.0;
    int numChannels = 2;
    double bpm = 120.0;
    double blockPpq = 0.0;
    bool hostPlaying = false;
    float mix = 0.0f;
    float reso = 0.0f;
    float range = 0.5f;
    int style = 0;
};
