/*
 * Shapes audio in place by running each sample through a high-pass, a low-pass and a band-pass in
 * series, adding the scaled band to the low-passed signal and blending that with the input.
 * process() picks a row of the shape table, sets the three filters from it once per block and
 * hands the samples to processStereo(). The filters' memory carries over between blocks, and only
 * the mix is smoothed per sample.
 */
#include "modules/EQ.h"

#include "dsp/FastMath.h"
#include "dsp/TptFilterPair.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float floorHz = 20.0f, ceilingRatio = 0.45f;

using FastMath::Pair;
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
    // Clears filter memory only; a mix ramp under way goes on.
    lowCut.reset();
    highCut.reset();
    peakFilter.reset();
}

void EQ::processStereo (float* left, float* right, int n, int channels, float band) noexcept
{
    // The pairs work on their own state, so the stores after the loop are needed for the next
    // block to continue from it.
    TptFilterPair low (lowCut, channels), high (highCut, channels), peakBand (peakFilter, channels);

    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float* l = left + start;
        float* r = right + start;
        float wet[chunk];
        for (int j = 0; j < length; ++j)
            wet[j] = mix.getNextValue();

        for (int j = 0; j < length; ++j)
        {
            const Pair x { l[j], r[j] };
            const float m = wet[j];
            const Pair lowPassed = high.lowpass (low.highpass (x));
            const Pair p = peakBand.bandpass (lowPassed);
            // A mix of 0 returns x itself. Boombox at half peak has band = -0.6 * 0.5 * 2 = -0.6,
            // which takes some of the band away.
            const Pair out = m * (lowPassed + band * p) + (1.0f - m) * x;
            // Right first: for a single channel both point at the same samples.
            r[j] = out[1];
            l[j] = out[0];
        }
    }

    low.store (lowCut, channels);
    high.store (highCut, channels);
    peakBand.store (peakFilter, channels);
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

    const auto& shape = shapes[(size_t) juce::jlimit (0, (int) shapes.size() - 1, style)];
    const float ceiling = ceilingRatio * (float) sampleRate;
    const auto cutoff = [&] (float hz)
    {
        // Underwater's 30 Hz at a scale of 0.5 would be 15 Hz and is raised to 20; at 44.1 kHz
        // nothing goes above 19845 Hz.
        const float scaled = hz * freqScale;
        return scaled < floorHz ? floorHz : std::min (scaled, ceiling);
    };

    lowCut.setCutoffFrequency (cutoff (shape.highPassHz));
    highCut.setCutoffFrequency (cutoff (shape.lowPassHz));
    peakFilter.setCutoffFrequency (cutoff (shape.bandHz));
    peakFilter.setResonance (shape.bandResonance);

    // Twice the table gain at full PEAK; a negative gain cuts the band.
    const float band = shape.bandGain * peak * 2.0f;

    // Without channels the mix still has to advance by n samples to stay in time.
    if (channels == 0)
    {
        for (int i = 0; i < n; ++i)
            mix.getNextValue();
    }
    else
    {
        // The dry signal is each sample's own input, still in a register when the output is formed.
        processStereo (buffer.getWritePointer (0), buffer.getWritePointer (channels > 1 ? 1 : 0), n, channels, band);
    }

    buffer.setNotClear();
}
