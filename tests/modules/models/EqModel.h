#pragma once

// The character equaliser's algorithm, readable: the framework's filters sample by sample.
#include "modules/EQ.h"
#include "support/Signals.h"

#include <algorithm>

namespace models
{
struct EqSetup
{
    int style;
    float freqScale, peak, mix, nextMix;
    double sampleRate;
};

inline float clampedCutoff (float hz, float scale, double sampleRate)
{
    const float f = hz * scale;
    return f < 20.0f ? 20.0f : std::min (f, 0.45f * (float) sampleRate);
}

// Straight from the algorithm: high-pass, low-pass, then the band added on top of the
// low-pass output at twice the table gain times PEAK, crossfaded with the dry signal.
inline juce::AudioBuffer<float> referenceEq (const EqSetup& s, const juce::AudioBuffer<float>& input)
{
    const auto& row = EQ::shapes[(size_t) s.style];
    juce::dsp::StateVariableTPTFilter<float> hp, lp, bp;
    for (auto* f : { &hp, &lp, &bp })
        f->prepare (test::spec (s.sampleRate, 1, 2));
    hp.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lp.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    bp.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
    hp.setCutoffFrequency (clampedCutoff (row.highPassHz, s.freqScale, s.sampleRate));
    lp.setCutoffFrequency (clampedCutoff (row.lowPassHz, s.freqScale, s.sampleRate));
    bp.setCutoffFrequency (clampedCutoff (row.bandHz, s.freqScale, s.sampleRate));
    bp.setResonance (row.bandResonance);
    const float b = row.bandGain * s.peak * 2.0f;

    juce::SmoothedValue<float> mix;
    mix.reset (s.sampleRate, 0.02);
    mix.setTargetValue (s.mix);

    auto out = input;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        if (i == out.getNumSamples() / 2)
            mix.setTargetValue (s.nextMix);
        const float m = mix.getNextValue();
        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const float x = input.getSample (c, i);
            const float l = lp.processSample (c, hp.processSample (c, x));
            const float p = bp.processSample (c, l);
            out.setSample (c, i, m * (l + b * p) + (1.0f - m) * x);
        }
    }
    return out;
}
} // namespace models
