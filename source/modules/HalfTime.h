#pragma once

// Half-Time: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class HalfTime : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    double sampleRate = 44100.0;
    int numChannels = 2;
    float mix = 0.0f;
    float smooth = 0.5f;
    float tone = 0.5f;
    int style = 0;
    double bpm = 120.0;
    double blockPpq = 0.0;
    bool hostPlaying = false;
};
