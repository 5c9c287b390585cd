#include "modules/Exciter.h"

#include "modules/FastMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
bool usesTangent (int style) { return style == Exciter::crisp || style == Exciter::both; }

// The generated signal from the band v, the drive d and, for the saturating styles, tanh (d v).
float generate (int style, float v, float d, float saturated)
{
    switch (style)
    {
        case Exciter::crisp:
            return saturated - v;
        case Exciter::both:
            return 0.6f * std::abs (v) + 0.6f * (saturated - v);
        case Exciter::warm:
            return 0.8f * std::abs (v);
        default:
            return 0.5f * d * std::abs (v);
    }
}
} // namespace

void Exciter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);

    const auto narrowed = ModuleHelpers::narrowedSpec (spec);
    bandFilter.prepare (narrowed);
    harmonicFilter.prepare (narrowed);
    smoothFilter.prepare (narrowed);
    bandFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    harmonicFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    smoothFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    smoothFilter.setCutoffFrequency (std::min (highestCutoffShare * (float) sampleRate, smoothingHz));

    amount.reset (sampleRate, rampSeconds);
    freq.reset (sampleRate, rampSeconds);
    drive.reset (sampleRate, rampSeconds);
    ModuleHelpers::snap (amount);
    ModuleHelpers::snap (freq);
    ModuleHelpers::snap (drive);
    reset();
}

void Exciter::reset()
{
    bandFilter.reset();
    harmonicFilter.reset();
    smoothFilter.reset();
}

void Exciter::setAmount (float v) { ModuleHelpers::setTarget (amount, juce::jlimit (0.0f, 1.0f, v)); }

void Exciter::setFreq (float v) { ModuleHelpers::setTarget (freq, lowestBandHz + bandSpanHz * juce::jlimit (0.0f, 1.0f, v)); }

void Exciter::setDrive (float v) { ModuleHelpers::setTarget (drive, 1.0f + 3.0f * juce::jlimit (0.0f, 1.0f, v)); }

void Exciter::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // The band moves once per block: the filters' coefficients are not worth a per-sample update.
    // Below about 20 kHz sampling the upper band settings would pass Nyquist and blow up.
    const float f = std::min (freq.getNextValue(), highestCutoffShare * (float) sampleRate);
    freq.skip (std::max (0, n - 1));
    bandFilter.setCutoffFrequency (f);
    harmonicFilter.setCutoffFrequency (f);

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    if (channels == 0)
    {
        amount.skip (n);
        drive.skip (n);
        return;
    }

    TptFilter* filters[3] { &bandFilter, &harmonicFilter, &smoothFilter };
    float* data[2] {};
    float states[3][2][2] {};
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        for (int k = 0; k < 3; ++k)
        {
            states[k][c][0] = filters[k]->s1[(size_t) c];
            states[k][c][1] = filters[k]->s2[(size_t) c];
        }
    }

    const auto bandK = bandFilter.getCoefficients();
    const auto harmonicK = harmonicFilter.getCoefficients();
    const auto smoothK = smoothFilter.getCoefficients();
    const bool saturating = usesTangent (style);

    // In chunks: the band and, where the style needs it, its tangents for the whole chunk, then
    // the generator and the two filters after it.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float drives[chunk], amounts[chunk];
        for (int j = 0; j < length; ++j)
        {
            drives[j] = drive.getNextValue();
            amounts[j] = 0.5f * amount.getNextValue();
        }

        for (int c = 0; c < channels; ++c)
        {
            float* x = data[c] + start;
            float band[chunk], saturated[chunk];
            for (int j = 0; j < length; ++j)
            {
                band[j] = bandK.tick (x[j], states[0][c][0], states[0][c][1]);
                saturated[j] = drives[j] * band[j];
            }
            if (saturating)
                FastMath::tanh (saturated, saturated, length);

            for (int j = 0; j < length; ++j)
            {
                const float g = generate (style, band[j], drives[j], saturated[j]);
                const float h = harmonicK.tick (g, states[1][c][0], states[1][c][1]);
                x[j] = x[j] + amounts[j] * smoothK.tick (h, states[2][c][0], states[2][c][1]);
            }
        }
    }

    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < 3; ++k)
        {
            filters[k]->s1[(size_t) c] = states[k][c][0];
            filters[k]->s2[(size_t) c] = states[k][c][1];
        }

    buffer.setNotClear();
}
