#include "modules/Exciter.h"

#include "modules/ModuleHelpers.h"

namespace
{
float generate (int style, float v, float d)
{
    switch (style)
    {
        case Exciter::crisp:
            return std::tanh (d * v) - v;
        case Exciter::both:
            return 0.6f * std::abs (v) + 0.6f * (std::tanh (d * v) - v);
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

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    for (int i = 0; i < n; ++i)
    {
        const float d = drive.getNextValue();
        const float a = 0.5f * amount.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            const float x = data[c][i];
            const float v = bandFilter.processSample (c, x);
            const float h = harmonicFilter.processSample (c, generate (style, v, d));
            data[c][i] = x + a * smoothFilter.processSample (c, h);
        }
    }

    buffer.setNotClear();
}
