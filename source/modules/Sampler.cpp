#include "modules/Sampler.h"

#include "dsp/FastMath.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
// 1, -1 or 0 (also for NaN).
float sign (float v) { return (float) (v > 0.0f) - (float) (v < 0.0f); }
} // namespace

void Sampler::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    amount.reset (sampleRate, amountRampSeconds);
    grit.reset (sampleRate, toneRampSeconds);
    tone.reset (sampleRate, toneRampSeconds);
    ModuleHelpers::snap (amount);
    ModuleHelpers::snap (grit);
    ModuleHelpers::snap (tone);
    reset();
}

void Sampler::reset() { toneState[0] = toneState[1] = 0.0f; }

void Sampler::setAmount (float v) { ModuleHelpers::setTarget (amount, juce::jlimit (0.0f, 1.0f, v)); }

void Sampler::setGrit (float v) { ModuleHelpers::setTarget (grit, juce::jlimit (0.0f, 1.0f, v)); }

void Sampler::setTone (float v) { ModuleHelpers::setTarget (tone, juce::jlimit (0.0f, 1.0f, v)); }

Sampler::Block Sampler::blockSettings (float gritValue, float toneValue) const
{
    const auto& row = voicings[(size_t) (style >= 1 && style <= 3 ? style : 0)];
    Block b;
    b.mu = row.muBase * (0.4f + 1.6f * gritValue);
    b.norm = std::log (1.0f + b.mu);
    // Grit removes up to five bits, never going below four.
    b.levels = std::pow (2.0f, std::max (row.bitBase - 5.0f * gritValue, 4.0f));
    b.step = 2.0f / b.levels;
    b.pole = std::exp (-juce::MathConstants<float>::twoPi * (lowestToneHz + toneValue * row.toneSpanHz) / (float) sampleRate);
    return b;
}

void Sampler::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // Grit and tone set the coefficients once per block.
    const float g = grit.getNextValue();
    grit.skip (std::max (0, n - 1));
    const float t = tone.getNextValue();
    tone.skip (std::max (0, n - 1));
    const auto b = blockSettings (g, t);

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    if (channels == 0)
    {
        amount.skip (n);
        return;
    }

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    const float muPlusOne = 1.0f + b.mu;

    // In chunks, every step over the whole chunk: the drive's tangents, the compressor's
    // logarithms, the quantiser, the expander's powers, then the tone filters of both channels.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float amounts[chunk];
        for (int j = 0; j < length; ++j)
            amounts[j] = amount.getNextValue();

        float expanded[2][chunk];
        for (int c = 0; c < channels; ++c)
        {
            const float* x = data[c] + start;
            float driven[chunk], compressed[chunk];
            float* z = expanded[c];
            for (int j = 0; j < length; ++j)
                driven[j] = (1.0f + 5.0f * amounts[j]) * x[j];
            VectorMath::tanh (driven, driven, length);
            for (int j = 0; j < length; ++j)
                compressed[j] = 1.0f + b.mu * std::abs (driven[j]);
            VectorMath::log (compressed, compressed, length);

            // The companded value in quantiser steps, rounded, then back in full scale.
            for (int j = 0; j < length; ++j)
                compressed[j] = sign (driven[j]) * compressed[j] / b.norm / b.step;
            VectorMath::round (compressed, compressed, length);
            for (int j = 0; j < length; ++j)
            {
                compressed[j] = b.step * compressed[j];
                z[j] = std::abs (compressed[j]);
            }

            VectorMath::pow (muPlusOne, z, z, length);
            for (int j = 0; j < length; ++j)
                z[j] = sign (compressed[j]) * (z[j] - 1.0f) / b.mu;
        }

        // The tone filters of both channels as the lanes of a pair; with one channel the second
        // lane repeats it, is stored first so that the first lane's result is the one kept, and
        // its state is not kept.
        float* left = data[0] + start;
        float* right = data[channels - 1] + start;
        const float* zLeft = expanded[0];
        const float* zRight = expanded[channels - 1];
        // The one-pole as pole * state + (1 - pole) * z: one multiplication and one addition for
        // the next sample to wait on.
        FastMath::Pair state { toneState[0], toneState[1] };
        const float rest = 1.0f - b.pole;
        for (int j = 0; j < length; ++j)
        {
            const float a = amounts[j];
            const FastMath::Pair z { zLeft[j], zRight[j] }, x { left[j], right[j] };
            state = b.pole * state + rest * z;
            const FastMath::Pair y = x * (1.0f - a) + state * a;
            right[j] = y[1];
            left[j] = y[0];
        }
        for (int c = 0; c < channels; ++c)
            toneState[c] = state[c];
    }

    buffer.setNotClear();
}
