/*
 * Multiplies the audio by a low-frequency gain curve. Each block turns the running phase into a
 * waveform level, scales it by the ramped depth into a target gain per channel, and lets a
 * one-pole smoother chase that target. Phase and smoothed gains carry over between blocks, so the
 * modulation continues across block boundaries.
 */
#include "modules/Wobble.h"

#include "modules/ModuleHelpers.h"

namespace
{
// Maps a phase u in 0..1 to a level in 0..1; pan has no case of its own and takes the default
// sine.
float waveform (int style, float u)
{
    switch (style)
    {
        case Wobble::triangle:
            return 1.0f - std::abs (2.0f * u - 1.0f);
        case Wobble::square:
            return u < 0.5f ? 1.0f : 0.0f;
        case Wobble::ramp:
            return 1.0f - u;
        default:
            return 0.5f + 0.5f * std::sin (juce::MathConstants<float>::twoPi * u);
    }
}
} // namespace

void Wobble::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    depth.reset (sampleRate, depthRampSeconds);
    ModuleHelpers::snap (depth);
    reset();
}

void Wobble::reset()
{
    lfoPhase = 0.0f;
    gain[0] = gain[1] = 1.0f;
}

void Wobble::setDepth (float v) { ModuleHelpers::setTarget (depth, juce::jlimit (0.0f, 1.0f, v)); }

void Wobble::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (depth))
    {
        // Phase and gains stay where they stood during idle blocks.
        depth.skip (n);
        return;
    }

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    const auto fs = (float) sampleRate;
    const float inc = rateHz / fs;
    // One-pole step per sample: at 48 kHz the time constant is 96 samples, so b is about 0.0104.
    const float b = 1.0f - std::exp (-1.0f / (gainSmoothingSeconds * fs));

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    // The gain targets of a chunk first, then the smoothing: local gains, which the writes to
    // the buffer cannot alias, so they stay in registers.
    constexpr int chunk = 64;
    float g[2] { gain[0], gain[1] };
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float targets[2][chunk];
        for (int j = 0; j < m; ++j)
        {
            const float t = depth.getNextValue();
            const float v = waveform (style, lfoPhase);
            // With shape 0.5, a v of 0.7 becomes 0.85 and 0.3 becomes 0.15.
            const float level = (1.0f - shape) * v + shape * (v >= 0.5f ? 1.0f : 0.0f);
            // Depth only cuts: at t = 0.8, level 1 keeps unity gain and level 0 gives 0.2.
            const float target = 1.0f - t * (1.0f - level);
            targets[0][j] = target;
            // The pan style moves the right channel in opposite phase so the image swings.
            targets[1][j] = style == pan ? 1.0f - t * level : target;

            lfoPhase += inc;
            // One subtraction is enough while rateHz stays below the sample rate.
            if (lfoPhase >= 1.0f)
                lfoPhase -= 1.0f;
        }

        for (int c = 0; c < channels; ++c)
        {
            float* const out = data[c] + start;
            const float* const target = targets[c];
            float h = g[c];
            for (int j = 0; j < m; ++j)
            {
                h += (target[j] - h) * b;
                out[j] *= h;
            }
            g[c] = h;
        }
    }
    gain[0] = g[0];
    gain[1] = g[1];

    buffer.setNotClear();
}
