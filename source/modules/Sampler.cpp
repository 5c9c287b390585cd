#include "modules/Sampler.h"

#include "modules/FastMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
// 1, -1 or 0 (also for NaN), without a branch.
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
    const double logOfMuPlusOne = std::log ((double) muPlusOne);

    // In chunks: the drive's tangents for the whole chunk, then the companding quantiser and the
    // tone filter sample by sample.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float amounts[chunk];
        for (int j = 0; j < length; ++j)
            amounts[j] = amount.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            float* x = data[c] + start;
            float driven[chunk];
            for (int j = 0; j < length; ++j)
                driven[j] = (1.0f + 5.0f * amounts[j]) * x[j];
            FastMath::tanh (driven, driven, length);

            // Compress and quantise, expand the whole chunk at once, then the tone filter.
            float quantised[chunk], expanded[chunk];
            for (int j = 0; j < length; ++j)
            {
                const float k = driven[j];
                float y = sign (k) * std::log (1.0f + b.mu * std::abs (k)) / b.norm;
                y = b.step * ModuleHelpers::roundHalfAway (y / b.step);
                quantised[j] = y;
                expanded[j] = std::abs (y);
            }
            FastMath::pow (logOfMuPlusOne, expanded, expanded, length);

            float state = toneState[c];
            for (int j = 0; j < length; ++j)
            {
                const float a = amounts[j];
                const float z = sign (quantised[j]) * (expanded[j] - 1.0f) / b.mu;
                state = z + b.pole * (state - z);
                x[j] = x[j] * (1.0f - a) + state * a;
            }
            toneState[c] = state;
        }
    }

    buffer.setNotClear();
}
