#pragma once

// Filter: a driven, resonant state-variable filter with a saturating integrator; five modes,
// one of them an envelope-following low-pass sweep.
#include "modules/IEffect.h"

class FilterEq : public IEffect
{
public:
    enum Mode
    {
        lowpass,
        bandpass,
        highpass,
        notch,
        sweep
    };

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    // Amount 0..1 sweeps the cutoff exponentially from 40 Hz to 18 kHz.
    void setFreq (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    int style = 0;
    float reso = 0.0f;
    float drive = 0.0f;
    juce::SmoothedValue<float> freq { 40.0f };
    // The integrators' states; the first is kept over 1.25, as the saturation gives it.
    float ic1eq[2] {}, ic2eq[2] {};
    float env[2] {};
};
