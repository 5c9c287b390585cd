#pragma once

// Tape: envelope-driven saturation, hiss, wow and flutter, head bump and a tone low-pass,
// blended with the dry signal by one Amount control.
#include "dsp/IirFilter.h"
#include "dsp/StereoDelayLine.h"
#include "dsp/TptFilter.h"
#include "modules/IEffect.h"

#include <vector>

class Tape : public IEffect
{
public:
    // TONE moves the low-pass linearly over this range.
    static constexpr float toneLowHz = 6000.0f, toneSpanHz = 5000.0f;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setAmount (float v);
    // 0..1; a new value moves the tone low-pass at the next block that runs.
    void setTone (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    float flutter = 0.0f;

    float lfoPhase[2] {};
    float envCoeff[2] {};

    StereoDelayLine wowDelay;
    TptFilter rumbleCut;
    TptFilter toneFilter;

    // Both channel filters point at this one set, which updateTone overwrites in place so the
    // audio thread never allocates a new one.
    juce::dsp::IIR::Coefficients<float>::Ptr headBumpCoefficients { new juce::dsp::IIR::Coefficients<float>() };
    IirFilter headBump[2];

    float dcIn[2] {}, dcOut[2] {}, envelope[2] {};

    juce::Random noise;
    juce::SmoothedValue<float> amount { 0.0f };
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> amountRamp;

private:
    // Follows the tone control and recomputes the head bump for the current rate.
    void updateTone();

    float tone = 0.5f;
    bool toneDirty = true;
};
