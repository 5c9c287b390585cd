#pragma once

// Tremolo: an amplitude modulator with sine, triangle, square, ramp and auto-pan waveforms, a
// shape control that morphs each towards a square, and a 2 ms gain smoother against clicks.
#include "modules/IEffect.h"

class Wobble : public IEffect
{
public:
    // Waveforms in style order.
    enum Waveform
    {
        sine = 0,
        triangle,
        square,
        ramp,
        pan
    };

    static constexpr double depthRampSeconds = 0.03;
    static constexpr float gainSmoothingSeconds = 0.002f;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setDepth (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    int style = 0;
    float rateHz = 1.0f;
    float shape = 0.0f;
    float lfoPhase = 0.0f;
    juce::SmoothedValue<float> depth { 0.0f };
    float gain[2] { 1.0f, 1.0f };
};
