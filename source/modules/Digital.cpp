#include "modules/Digital.h"

#include "dsp/FastMath.h"
#include "dsp/SmootherRun.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

#include <cstring>

void Digital::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    amount.reset (sampleRate, 0.02);
    bits.reset (sampleRate, 0.03);
    rate.reset (sampleRate, 0.03);

    const auto narrowed = ModuleHelpers::narrowedSpec (spec);
    antiAlias.prepare (narrowed);
    reconstruct.prepare (narrowed);
    antiAlias.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    reconstruct.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    reset();
}

void Digital::reset()
{
    holdPhase = 1.0f;
    primed = false;
    held[0] = held[1] = 0.0f;
    antiAlias.reset();
    reconstruct.reset();
    ModuleHelpers::snap (bits);
    ModuleHelpers::snap (rate);
}

void Digital::setAmount (float v) { ModuleHelpers::setTarget (amount, juce::jlimit (0.0f, 1.0f, v)); }

void Digital::setBits (float v) { ModuleHelpers::setTarget (bits, 16.0f - 14.0f * juce::jlimit (0.0f, 1.0f, v)); }

void Digital::setRate (float v) { ModuleHelpers::setTarget (rate, 1.0f + 39.0f * juce::jlimit (0.0f, 1.0f, v)); }

void Digital::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (amount))
    {
        amount.skip (n);
        bits.skip (n);
        rate.skip (n);
        // The next audible block starts afresh, so no stale held value is heard.
        primed = false;
        return;
    }

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);

    if (! primed)
    {
        antiAlias.reset();
        reconstruct.reset();
        holdPhase = 1.0f;
        for (int c = 0; c < channels; ++c)
            held[c] = n > 0 ? buffer.getSample (c, 0) : 0.0f;
        primed = true;
    }

    // Both channels as the two lanes of a pair; a lane without a channel of its own reads the
    // first channel (or silence) and is never written back.
    constexpr int chunk = 64;
    static constexpr float silence[chunk] {};
    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    using FastMath::Pair;
    Pair a1 {}, a2 {}, r1 {}, r2 {}, kept {};
    for (int c = 0; c < channels; ++c)
    {
        a1[c] = antiAlias.s1[(size_t) c];
        a2[c] = antiAlias.s2[(size_t) c];
        r1[c] = reconstruct.s1[(size_t) c];
        r2[c] = reconstruct.s2[(size_t) c];
        kept[c] = held[c];
    }

    const auto fs = (float) sampleRate;
    float phase = holdPhase;
    auto k = antiAlias.getCoefficients();
    auto kr = reconstruct.getCoefficients();
    // Neither matches a real setting (the factor is at least 1, the depth at least 2 bits), so
    // the first sample sets the coefficients and the step.
    float lastFactor = 0.0f, lastBits = 0.0f, increment = 1.0f, q = 1.0f;

    // Per chunk: the smoothed controls, the anti-alias filter and the hold, each sample's value
    // in quantiser steps; the rounding over the chunk; then the reconstruction filter and the
    // mix. The coefficients and the step are only recomputed when rate or bit depth move.
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float g[chunk], h[chunk], gr[chunk], steps[chunk], mixes[chunk], frames[2 * chunk], depths[chunk], factors[chunk];
        const float* left = channels > 0 ? data[0] + start : silence;
        const float* right = channels > 1 ? data[1] + start : left;
        SmootherRun::next (bits, depths, m);
        SmootherRun::next (rate, factors, m);
        SmootherRun::next (amount, mixes, m);

        for (int j = 0; j < m; ++j)
        {
            const float b = depths[j];
            const float factor = std::max (factors[j], 1.0f);

            if (factor != lastFactor)
            {
                float fc = fs / factor * 0.5f;
                fc = fc < 200.0f ? 200.0f : std::min (fc, 0.49f * fs);
                antiAlias.setCutoffFrequency (fc);
                reconstruct.takeCutoffFrom (antiAlias);
                k = antiAlias.getCoefficients();
                kr = reconstruct.getCoefficients();
                increment = 1.0f / factor;
                lastFactor = factor;
            }
            if (b != lastBits)
            {
                q = 2.0f / std::pow (2.0f, b);
                lastBits = b;
            }
            g[j] = kr.g;
            h[j] = kr.h;
            gr[j] = kr.gPlusR2;
            steps[j] = q;

            const float old = phase;
            const bool take = old >= 1.0f;
            phase = (take ? old - 1.0f : old) + increment;

            const Pair x { left[j], right[j] };
            const Pair yHP = k.h * (x - a1 * k.gPlusR2 - a2);
            const Pair yBP = yHP * k.g + a1;
            a1 = yHP * k.g + yBP;
            const Pair yLP = yBP * k.g + a2;
            a2 = yBP * k.g + yLP;
            kept = take ? yLP : kept;
            const Pair scaled = kept / q;
            std::memcpy (frames + 2 * j, &scaled, sizeof (scaled));
        }

        VectorMath::round (frames, frames, 2 * m);

        for (int j = 0; j < m; ++j)
        {
            Pair x;
            std::memcpy (&x, frames + 2 * j, sizeof (x));
            x *= steps[j];
            const Pair yHP = h[j] * (x - r1 * gr[j] - r2);
            const Pair yBP = yHP * g[j] + r1;
            r1 = yHP * g[j] + yBP;
            const Pair yLP = yBP * g[j] + r2;
            r2 = yBP * g[j] + yLP;
            std::memcpy (frames + 2 * j, &yLP, sizeof (yLP));
        }

        // The block is still dry where this chunk's outputs go.
        for (int c = 0; c < channels; ++c)
        {
            float* out = data[c] + start;
            for (int j = 0; j < m; ++j)
                out[j] = out[j] * (1.0f - mixes[j]) + frames[2 * j + c] * mixes[j];
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        antiAlias.s1[(size_t) c] = a1[c];
        antiAlias.s2[(size_t) c] = a2[c];
        reconstruct.s1[(size_t) c] = r1[c];
        reconstruct.s2[(size_t) c] = r2[c];
        held[c] = kept[c];
    }
    holdPhase = phase;

    buffer.setNotClear();
}
