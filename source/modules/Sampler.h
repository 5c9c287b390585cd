#pragma once

// Boom Bap: a vintage-sampler voice that drives the signal through mu-law companding with a
// coarse quantiser and a one-pole low-pass, blended with the dry signal.
#include "modules/IEffect.h"

#include <array>

class Sampler : public IEffect
{
public:
    struct Voicing
    {
        float toneSpanHz, muBase, bitBase;
    };

    // Rows in style order: Classic, Punch, Crunch, Clean; any other style uses the first.
    static constexpr std::array<Voicing, 4> voicings { {
        { 6500.0f, 180.0f, 12.0f },
        { 12500.0f, 60.0f, 13.0f },
        { 14500.0f, 200.0f, 11.0f },
        { 15500.0f, 30.0f, 14.0f },
    } };

    static constexpr double amountRampSeconds = 0.02;
    static constexpr double toneRampSeconds = 0.03;
    static constexpr float lowestToneHz = 2500.0f;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setAmount (float v);
    void setGrit (float v);
    void setTone (float v);

    // Per-block quantities that grit, tone and the voicing give.
    struct Block
    {
        float mu, norm, levels, step, pole;
    };

    Block blockSettings (float gritValue, float toneValue) const;

    double sampleRate = 44100.0;
    int numChannels = 2;

    int style = 0;
    float toneState[2] {};
    juce::SmoothedValue<float> amount { 0.0f };
    juce::SmoothedValue<float> grit { 0.0f };
    juce::SmoothedValue<float> tone { 0.0f };
};
