#pragma once

// Reverse: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Reverse : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    float len = 0.5f;
    float fade = 0.5f;
    double bpm = 120.0;
    double blockPpq = 0.0;
    bool hostPlaying = false;
};
