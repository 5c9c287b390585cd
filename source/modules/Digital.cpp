#include "modules/Digital.h"

#include "dsp/FastMath.h"
#include "dsp/SmootherRun.h"
#include "dsp/TptStep.h"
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
    // The controls of the chunk the anti-alias filter is in.
    float depths[chunk], factors[chunk];

    // Per chunk: the smoothed controls, the anti-alias filter and the hold, each sample's value
    // in quantiser steps; the rounding over the chunk; then the reconstruction filter and the
    // mix. The coefficients and the step are only recomputed when rate or bit depth move. The
    // reconstruction of one chunk runs in the same loop as the anti-alias filter of the next, so
    // that the two recursions overlap instead of waiting one for the other.
    struct Chunk
    {
        int start = 0, m = 0;
        float g[chunk], h[chunk], gr[chunk], steps[chunk], mixes[chunk], frames[2 * chunk];
    };
    Chunk chunks[2];

    // The controls of the chunk from `start`; false past the block's end.
    const auto begin = [&] (Chunk& c, int start)
    {
        c.start = start;
        c.m = std::max (0, std::min (chunk, n - start));
        if (c.m == 0)
            return false;
        SmootherRun::next (bits, depths, c.m);
        SmootherRun::next (rate, factors, c.m);
        SmootherRun::next (amount, c.mixes, c.m);
        return true;
    };

    const auto antiAliasStep = [&] (Chunk& c, int j)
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
        c.g[j] = kr.g;
        c.h[j] = kr.h;
        c.gr[j] = kr.gPlusR2;
        c.steps[j] = q;

        const float old = phase;
        const bool take = old >= 1.0f;
        phase = (take ? old - 1.0f : old) + increment;

        const float* left = channels > 0 ? data[0] + c.start : silence;
        const float* right = channels > 1 ? data[1] + c.start : left;
        const Pair x { left[j], right[j] };
        const Pair yLP = TptStep::step (x, a1, a2, k.g, k.h, k.gPlusR2).low;
        kept = take ? yLP : kept;
        FastMath::storePair (c.frames, j, kept / q);
    };

    const auto reconstructStep = [&] (Chunk& c, int j)
    {
        const Pair x = FastMath::loadPair (c.frames, j) * c.steps[j];
        FastMath::storePair (c.frames, j, TptStep::step (x, r1, r2, c.g[j], c.h[j], c.gr[j]).low);
    };

    if (begin (chunks[0], 0))
    {
        for (int j = 0; j < chunks[0].m; ++j)
            antiAliasStep (chunks[0], j);
        VectorMath::round (chunks[0].frames, chunks[0].frames, 2 * chunks[0].m);
    }

    for (int index = 0; chunks[index].m > 0; index ^= 1)
    {
        Chunk& current = chunks[index];
        Chunk& next = chunks[index ^ 1];
        begin (next, current.start + chunk);

        const int both = std::min (current.m, next.m);
        for (int j = 0; j < both; ++j)
        {
            antiAliasStep (next, j);
            reconstructStep (current, j);
        }
        for (int j = both; j < next.m; ++j)
            antiAliasStep (next, j);
        for (int j = both; j < current.m; ++j)
            reconstructStep (current, j);
        VectorMath::round (next.frames, next.frames, 2 * next.m);

        // The block is still dry where this chunk's outputs go.
        for (int c = 0; c < channels; ++c)
        {
            float* out = data[c] + current.start;
            for (int j = 0; j < current.m; ++j)
                out[j] = out[j] * (1.0f - current.mixes[j]) + current.frames[2 * j + c] * current.mixes[j];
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
