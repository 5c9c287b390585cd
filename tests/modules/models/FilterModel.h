/*
 * Filters a copy of the input and returns it, fully wet, leaving the input untouched. The cutoff
 * glides to its second target from the middle of the buffer, so one call covers both a steady and
 * a moving control. Both channels share that glide but keep their own integrators and envelope,
 * and there is room for two channels at most.
 */
#pragma once

// The filter's algorithm, readable: a driven state-variable filter with a saturating first integrator, sample by sample.
#include <algorithm>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>

namespace models
{
struct FilterSetup
{
    int style;
    float reso, drive, amount, nextAmount;
    double sampleRate;
};

// Straight from the algorithm: driven input, optional envelope sweep, clamped cutoff, one
// state-variable step with a saturating first integrator, output picked by mode.
inline juce::AudioBuffer<float> referenceFilter (const FilterSetup& s, const juce::AudioBuffer<float>& input)
{
    const auto fs = (float) s.sampleRate;
    // Damping falls as reso rises: about 1.43 at 0 and 0.042 at 1.
    const float k = 1.0f / (0.7f * std::pow (34.0f, s.reso));
    const float m = 1.0f + 6.0f * s.drive;
    const float attack = -1.0f / (0.005f * fs), release = -1.0f / (0.08f * fs);

    juce::SmoothedValue<float> freq;
    freq.reset (s.sampleRate, 0.02);
    // Amount 0 gives 40 Hz, 0.5 about 849 Hz and 1 gives 18 kHz.
    freq.setCurrentAndTargetValue (40.0f * std::pow (450.0f, s.amount));

    float s1[2] {}, s2[2] {}, env[2] {};
    auto out = input;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        if (i == out.getNumSamples() / 2)
            freq.setTargetValue (40.0f * std::pow (450.0f, s.nextAmount));
        const float fc = freq.getNextValue();

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const float x = input.getSample (c, i);
            const float xd = x * (1.0f - s.drive) + 0.5f * s.drive * std::tanh (m * x);
            float fcc = fc;
            if (s.style == 4)
            {
                const float a = std::abs (xd) > env[c] ? attack : release;
                env[c] += (std::abs (xd) - env[c]) * (1.0f - std::exp (a));
                // The envelope raises the cutoff by three octaves per unit: 500 Hz with env at 1
                // becomes 4 kHz.
                fcc = juce::jlimit (40.0f, 18000.0f, fc * std::pow (2.0f, 3.0f * env[c]));
            }
            // tan blows up at half the sample rate, so the cutoff stops at 0.45 of it.
            fcc = fcc < 20.0f ? 20.0f : std::min (fcc, 0.45f * fs);
            const float g = std::tan (juce::MathConstants<float>::pi * fcc / fs);

            const float a1 = 1.0f / (1.0f + g * (g + k));
            const float a2 = g * a1;
            const float a3 = g * a2;
            const float diff = xd - s2[c];
            const float band = a1 * s1[c] + a2 * diff;
            const float low = s2[c] + a2 * s1[c] + a3 * diff;
            // Slope is 1 near zero, so quiet signals stay linear; the state cannot pass ±1.25.
            s1[c] = 1.25f * std::tanh (0.8f * (2.0f * band - s1[c]));
            s2[c] = 2.0f * low - s2[c];

            // Style 1 is band-pass, 2 high-pass, 3 notch; the rest, the envelope style 4 included,
            // give the low-pass.
            const float y = s.style == 1 ? band : s.style == 2 ? xd - k * band - low
                                              : s.style == 3   ? xd - k * band
                                                               : low;
            out.setSample (c, i, y);
        }
    }
    return out;
}
} // namespace models
