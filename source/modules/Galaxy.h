#pragma once

// Galaxy: not yet built; passes the block through unchanged.
#include "chain/IEffect.h"

class Galaxy : public IEffect
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);
    void setTime (float v);
    void setFeedback (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int style = 0;
};
