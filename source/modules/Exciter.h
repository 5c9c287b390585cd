#pragma once

// Exciter: generates harmonics from the band above an adjustable frequency and adds them to
// the unchanged dry signal.
#include "dsp/TptFilter.h"
#include "modules/IEffect.h"

class Exciter : public IEffect
{
public:
    // Harmonic generators in style order; any other style uses the first.
    enum Generator
    {
        sheen = 0,
        crisp,
        both,
        warm
    };

    static constexpr double rampSeconds = 0.03;
    static constexpr float lowestBandHz = 1500.0f;
    static constexpr float bandSpanHz = 7500.0f;
    static constexpr float smoothingHz = 18000.0f;
    // Every cutoff stays below this share of the sample rate, where the filters are stable.
    static constexpr float highestCutoffShare = 0.45f;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setAmount (float v);
    void setFreq (float v);
    void setDrive (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    int style = 0;
    TptFilter bandFilter;
    TptFilter harmonicFilter;
    TptFilter smoothFilter;
    juce::SmoothedValue<float> amount { 0.0f };
    juce::SmoothedValue<float> freq { lowestBandHz };
    juce::SmoothedValue<float> drive { 1.0f };
};
