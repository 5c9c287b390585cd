#include "modules/FilterEq.h"

#include "modules/ModuleHelpers.h"

namespace
{
constexpr float minHz = 40.0f, sweepSpan = 450.0f, maxSweepHz = 18000.0f;
constexpr float floorHz = 20.0f, ceilingRatio = 0.45f;
constexpr float attackSeconds = 0.005f, releaseSeconds = 0.08f;
} // namespace

void FilterEq::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    freq.reset (sampleRate, 0.02);
    ModuleHelpers::snap (freq);
    reset();
}

void FilterEq::reset()
{
    for (int c = 0; c < 2; ++c)
        ic1eq[c] = ic2eq[c] = env[c] = 0.0f;
}

void FilterEq::setFreq (float v)
{
    ModuleHelpers::setTarget (freq, minHz * std::pow (sweepSpan, juce::jlimit (0.0f, 1.0f, v)));
}

void FilterEq::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    const auto fs = (float) sampleRate;

    const float k = 1.0f / (0.7f * std::pow (34.0f, reso));
    const float m = 1.0f + 6.0f * drive;
    // The envelope steps only differ by direction, so their exponentials are taken once per block.
    const float attackStep = 1.0f - std::exp (-1.0f / (attackSeconds * fs));
    const float releaseStep = 1.0f - std::exp (-1.0f / (releaseSeconds * fs));
    const float ceiling = ceilingRatio * fs;

    for (int i = 0; i < n; ++i)
    {
        const float fc = freq.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            const float x = buffer.getSample (c, i);
            const float xd = x * (1.0f - drive) + 0.5f * drive * std::tanh (m * x);

            float fcc = fc;
            if (style == sweep)
            {
                float& e = env[c];
                const float level = std::abs (xd);
                e += (level - e) * (level > e ? attackStep : releaseStep);
                fcc = juce::jlimit (minHz, maxSweepHz, fc * std::pow (2.0f, 3.0f * e));
            }

            fcc = fcc < floorHz ? floorHz : std::min (fcc, ceiling);
            const float g = std::tan (juce::MathConstants<float>::pi * fcc / fs);

            float& s1 = ic1eq[c];
            float& s2 = ic2eq[c];
            const float a1 = 1.0f / (1.0f + g * (g + k));
            const float a2 = g * a1;
            const float a3 = g * a2;
            const float diff = xd - s2;
            const float band = a1 * s1 + a2 * diff;
            const float low = s2 + a2 * s1 + a3 * diff;

            // Saturating the first integrator keeps high resonance from running away.
            s1 = 1.25f * std::tanh (0.8f * (2.0f * band - s1));
            s2 = 2.0f * low - s2;

            float out;
            switch (style)
            {
                case bandpass:
                    out = band;
                    break;
                case highpass:
                    out = xd - k * band - low;
                    break;
                case notch:
                    out = xd - k * band;
                    break;
                default:
                    out = low;
                    break;
            }
            buffer.setSample (c, i, out);
        }
    }

    buffer.setNotClear();
}
