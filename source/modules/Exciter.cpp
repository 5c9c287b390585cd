#include "modules/Exciter.h"

#include "dsp/FastMath.h"
#include "dsp/TptFilterPair.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
using FastMath::Pair;

inline Pair magnitude (Pair v) { return Pair { std::abs (v[0]), std::abs (v[1]) }; }

// The generated signal from the band v, the drive d and, for the saturating styles, tanh (d v).
template <int style>
inline Pair generate (Pair v, float d, Pair saturated)
{
    if constexpr (style == Exciter::crisp)
        return saturated - v;
    else if constexpr (style == Exciter::both)
        return 0.6f * magnitude (v) + 0.6f * (saturated - v);
    else if constexpr (style == Exciter::warm)
        return 0.8f * magnitude (v);
    else
        return 0.5f * d * magnitude (v);
}

// Both channels as the lanes of one pass, the filters' recursions overlapping. The saturating
// styles' tanh sits between the band filter and the others, outside any feedback: for them the
// band runs ahead through the chunk, so that the chunk's tanh can be taken at once.
// Samples are interleaved [left, right] in the arrays.
template <int style>
void run (Exciter& e, float* left, float* right, int n, int channels)
{
    constexpr bool saturating = style == Exciter::crisp || style == Exciter::both;
    TptFilterPair band (e.bandFilter, channels), harmonic (e.harmonicFilter, channels), smooth (e.smoothFilter, channels);

    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float* l = left + start;
        float* r = right + start;
        float drives[chunk], amounts[chunk], bands[2 * chunk], saturated[2 * chunk];
        for (int j = 0; j < length; ++j)
        {
            drives[j] = e.drive.getNextValue();
            amounts[j] = 0.5f * e.amount.getNextValue();
        }

        if constexpr (saturating)
        {
            for (int j = 0; j < length; ++j)
            {
                const Pair v = band.highpass (Pair { l[j], r[j] });
                const Pair driven = drives[j] * v;
                bands[2 * j] = v[0];
                bands[2 * j + 1] = v[1];
                saturated[2 * j] = driven[0];
                saturated[2 * j + 1] = driven[1];
            }
            VectorMath::tanh (saturated, saturated, 2 * length);
        }

        for (int j = 0; j < length; ++j)
        {
            const Pair x { l[j], r[j] };
            Pair v, s {};
            if constexpr (saturating)
            {
                v = Pair { bands[2 * j], bands[2 * j + 1] };
                s = Pair { saturated[2 * j], saturated[2 * j + 1] };
            }
            else
                v = band.highpass (x);
            const Pair h = harmonic.highpass (generate<style> (v, drives[j], s));
            const Pair out = x + amounts[j] * smooth.lowpass (h);
            // Right first: for a single channel both point at the same samples.
            r[j] = out[1];
            l[j] = out[0];
        }
    }

    band.store (e.bandFilter, channels);
    harmonic.store (e.harmonicFilter, channels);
    smooth.store (e.smoothFilter, channels);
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

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : left;
    switch (style)
    {
        case crisp:
            run<crisp> (*this, left, right, n, channels);
            break;
        case both:
            run<both> (*this, left, right, n, channels);
            break;
        case warm:
            run<warm> (*this, left, right, n, channels);
            break;
        default:
            run<sheen> (*this, left, right, n, channels);
            break;
    }

    buffer.setNotClear();
}
