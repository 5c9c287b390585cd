#include "modules/EQ.h"

#include "modules/ModuleHelpers.h"

namespace
{
constexpr float floorHz = 20.0f, ceilingRatio = 0.45f;
} // namespace

void EQ::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    const auto narrowed = ModuleHelpers::narrowedSpec (spec);

    lowCut.prepare (narrowed);
    highCut.prepare (narrowed);
    peakFilter.prepare (narrowed);
    lowCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCut.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    peakFilter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);

    dryBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    mix.reset (sampleRate, 0.02);
    ModuleHelpers::snap (mix);
    reset();
}

void EQ::reset()
{
    lowCut.reset();
    highCut.reset();
    peakFilter.reset();
}

void EQ::setMix (float v) { ModuleHelpers::setTarget (mix, juce::jlimit (0.0f, 1.0f, v)); }

void EQ::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (mix))
    {
        mix.skip (n);
        return;
    }

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);

    const auto& shape = shapes[(size_t) juce::jlimit (0, (int) shapes.size() - 1, style)];
    const float ceiling = ceilingRatio * (float) sampleRate;
    const auto cutoff = [&] (float hz)
    {
        const float scaled = hz * freqScale;
        return scaled < floorHz ? floorHz : std::min (scaled, ceiling);
    };

    lowCut.setCutoffFrequency (cutoff (shape.highPassHz));
    highCut.setCutoffFrequency (cutoff (shape.lowPassHz));
    peakFilter.setCutoffFrequency (cutoff (shape.bandHz));
    peakFilter.setResonance (shape.bandResonance);

    // Twice the table gain at full PEAK; a negative gain cuts the band.
    const float band = shape.bandGain * peak * 2.0f;

    float* data[2] {};
    const float* dry[2] {};
    float states[3][2][2] {};
    TptFilter* filters[3] { &lowCut, &highCut, &peakFilter };
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        dry[c] = dryBuffer.getReadPointer (c);
        for (int f = 0; f < 3; ++f)
        {
            states[f][c][0] = filters[f]->s1[(size_t) c];
            states[f][c][1] = filters[f]->s2[(size_t) c];
        }
    }

    // The three filters' states stay in registers for the block.
    const auto lowK = lowCut.getCoefficients();
    const auto highK = highCut.getCoefficients();
    const auto peakK = peakFilter.getCoefficients();

    for (int i = 0; i < n; ++i)
    {
        const float m = mix.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            const float h = lowK.tick (data[c][i], states[0][c][0], states[0][c][1]);
            const float l = highK.tick (h, states[1][c][0], states[1][c][1]);
            const float p = peakK.tick (l, states[2][c][0], states[2][c][1]);
            data[c][i] = m * (l + band * p) + (1.0f - m) * dry[c][i];
        }
    }

    for (int c = 0; c < channels; ++c)
        for (int f = 0; f < 3; ++f)
        {
            filters[f]->s1[(size_t) c] = states[f][c][0];
            filters[f]->s2[(size_t) c] = states[f][c][1];
        }

    buffer.setNotClear();
}
