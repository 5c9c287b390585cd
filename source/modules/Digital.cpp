#include "modules/Digital.h"

#include "dsp/FastMath.h"
#include "dsp/HalfAwayRounding.h"
#include "modules/ModuleHelpers.h"

#include <cstring>
#include <type_traits>

void Digital::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    dryBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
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

    const auto fs = (float) sampleRate;
    // With the bit depth and rate settled, the cutoff, the step and the hold increment hold for
    // the whole block, and each stage can run over a chunk by itself.
    const bool steady = ! bits.isSmoothing() && ! rate.isSmoothing();
    if (! steady)
        ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);

    float* data[2] {};
    const float* dry[2] {};
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        dry[c] = dryBuffer.getReadPointer (c);
    }

    // Settled controls: one cutoff and one step for the block, each stage over a chunk at a time.
    const auto runSteady = [&] (auto channelCount)
    {
        constexpr int C = decltype (channelCount)::value;
        const float b = bits.getTargetValue();
        const float factor = std::max (rate.getTargetValue(), 1.0f);
        float fc = fs / factor * 0.5f;
        fc = fc < 200.0f ? 200.0f : std::min (fc, 0.49f * fs);
        antiAlias.setCutoffFrequency (fc);
        reconstruct.takeCutoffFrom (antiAlias);
        const auto antiAliasK = antiAlias.getCoefficients();
        const auto reconstructK = reconstruct.getCoefficients();
        const float step = 1.0f / factor;
        const float q = 2.0f / std::pow (2.0f, b);
        const bool steadyAmount = ! amount.isSmoothing();
        const float steadyA = amount.getTargetValue();

        float aa1[2] {}, aa2[2] {}, rc1[2] {}, rc2[2] {}, h[2] {};
        for (int c = 0; c < C; ++c)
        {
            aa1[c] = antiAlias.s1[(size_t) c];
            aa2[c] = antiAlias.s2[(size_t) c];
            rc1[c] = reconstruct.s1[(size_t) c];
            rc2[c] = reconstruct.s2[(size_t) c];
            h[c] = held[c];
        }
        float phase = holdPhase;

        constexpr int chunk = 64;
        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            float values[2][chunk], mixes[chunk];

            for (int j = 0; j < m; ++j)
                mixes[j] = steadyAmount ? steadyA : amount.getNextValue();

            if constexpr (C == 2)
            {
                // Both channels as the lanes of one register, each sample's pair side by side.
                using FastMath::Pair;
                float frames[2 * chunk];
                Pair a1 { aa1[0], aa1[1] }, a2 { aa2[0], aa2[1] }, r1 { rc1[0], rc1[1] }, r2 { rc2[0], rc2[1] };
                Pair kept { h[0], h[1] };
                const float* left = data[0] + start;
                const float* right = data[1] + start;
                const float ag = antiAliasK.g, ah = antiAliasK.h, ar = antiAliasK.gPlusR2;
                for (int j = 0; j < m; ++j)
                {
                    const float old = phase;
                    const bool take = old >= 1.0f;
                    phase = (take ? old - 1.0f : old) + step;
                    const Pair x { left[j], right[j] };
                    const Pair yHP = ah * (x - a1 * ar - a2);
                    const Pair yBP = yHP * ag + a1;
                    a1 = yHP * ag + yBP;
                    const Pair yLP = yBP * ag + a2;
                    a2 = yBP * ag + yLP;
                    kept = take ? yLP : kept;
                    std::memcpy (frames + 2 * j, &kept, sizeof (kept));
                }

                HalfAwayRounding::quantise (frames, 2 * m, q);

                const float rg = reconstructK.g, rh = reconstructK.h, rr = reconstructK.gPlusR2;
                for (int j = 0; j < m; ++j)
                {
                    Pair x;
                    std::memcpy (&x, frames + 2 * j, sizeof (x));
                    const Pair yHP = rh * (x - r1 * rr - r2);
                    const Pair yBP = yHP * rg + r1;
                    r1 = yHP * rg + yBP;
                    const Pair yLP = yBP * rg + r2;
                    r2 = yBP * rg + yLP;
                    std::memcpy (frames + 2 * j, &yLP, sizeof (yLP));
                }

                for (int c = 0; c < 2; ++c)
                {
                    float* out = data[c] + start;
                    for (int j = 0; j < m; ++j)
                        out[j] = out[j] * (1.0f - mixes[j]) + frames[2 * j + c] * mixes[j];
                }

                for (int c = 0; c < 2; ++c)
                {
                    aa1[c] = a1[c];
                    aa2[c] = a2[c];
                    rc1[c] = r1[c];
                    rc2[c] = r2[c];
                    h[c] = kept[c];
                }
                continue;
            }

            for (int j = 0; j < m; ++j)
            {
                const float old = phase;
                const bool take = old >= 1.0f;
                phase = (take ? old - 1.0f : old) + step;
                for (int c = 0; c < C; ++c)
                {
                    const float y = antiAliasK.tickAs<TptFilter::Type::lowpass> (data[c][start + j], aa1[c], aa2[c]);
                    h[c] = take ? y : h[c];
                    values[c][j] = h[c];
                }
            }

            for (int c = 0; c < C; ++c)
                HalfAwayRounding::quantise (values[c], m, q);

            for (int j = 0; j < m; ++j)
                for (int c = 0; c < C; ++c)
                    values[c][j] = reconstructK.tickAs<TptFilter::Type::lowpass> (values[c][j], rc1[c], rc2[c]);

            // The block is still dry where this chunk's outputs go.
            for (int c = 0; c < C; ++c)
            {
                float* out = data[c] + start;
                for (int j = 0; j < m; ++j)
                    out[j] = out[j] * (1.0f - mixes[j]) + values[c][j] * mixes[j];
            }
        }

        for (int c = 0; c < C; ++c)
        {
            antiAlias.s1[(size_t) c] = aa1[c];
            antiAlias.s2[(size_t) c] = aa2[c];
            reconstruct.s1[(size_t) c] = rc1[c];
            reconstruct.s2[(size_t) c] = rc2[c];
            held[c] = h[c];
        }
        holdPhase = phase;
        if (steadyAmount)
            amount.skip (n);
    };

    // Filter states in locals for the block; the coefficients and the quantiser step are only
    // recomputed when the smoothed rate or bit depth actually moves. The channel count is a
    // constant inside, so the states stay in registers.
    const auto run = [&] (auto channelCount)
    {
        constexpr int C = decltype (channelCount)::value;
        float aa1[2] {}, aa2[2] {}, rc1[2] {}, rc2[2] {};
        for (int c = 0; c < C; ++c)
        {
            aa1[c] = antiAlias.s1[(size_t) c];
            aa2[c] = antiAlias.s2[(size_t) c];
            rc1[c] = reconstruct.s1[(size_t) c];
            rc2[c] = reconstruct.s2[(size_t) c];
        }
        auto antiAliasK = antiAlias.getCoefficients();
        auto reconstructK = reconstruct.getCoefficients();
        bool haveCutoff = false, haveStep = false;
        float lastCutoff = 0.0f, lastBits = 0.0f, q = 1.0f;

        for (int i = 0; i < n; ++i)
        {
            const float b = bits.getNextValue();
            const float r = rate.getNextValue();
            const float factor = std::max (r, 1.0f);

            float fc = fs / factor * 0.5f;
            fc = fc < 200.0f ? 200.0f : std::min (fc, 0.49f * fs);
            // Per-sample cutoffs follow the smoothed rate without zipper noise.
            if (! haveCutoff || fc != lastCutoff)
            {
                antiAlias.setCutoffFrequency (fc);
                reconstruct.takeCutoffFrom (antiAlias);
                antiAliasK = antiAlias.getCoefficients();
                reconstructK = reconstruct.getCoefficients();
                lastCutoff = fc;
                haveCutoff = true;
            }

            const float old = holdPhase;
            const bool take = old >= 1.0f;
            holdPhase = (take ? old - 1.0f : old) + 1.0f / factor;

            const float a = amount.getNextValue();
            if (! haveStep || b != lastBits)
            {
                q = 2.0f / std::pow (2.0f, b);
                lastBits = b;
                haveStep = true;
            }

            for (int c = 0; c < C; ++c)
            {
                const float x = data[c][i];
                const float y = antiAliasK.tickAs<TptFilter::Type::lowpass> (x, aa1[c], aa2[c]);
                held[c] = take ? y : held[c];
                const float v = HalfAwayRounding::round (held[c] / q) * q;
                const float z = reconstructK.tickAs<TptFilter::Type::lowpass> (v, rc1[c], rc2[c]);
                data[c][i] = dry[c][i] * (1.0f - a) + z * a;
            }
        }

        for (int c = 0; c < C; ++c)
        {
            antiAlias.s1[(size_t) c] = aa1[c];
            antiAlias.s2[(size_t) c] = aa2[c];
            reconstruct.s1[(size_t) c] = rc1[c];
            reconstruct.s2[(size_t) c] = rc2[c];
        }
    };

    if (steady)
    {
        bits.skip (n);
        rate.skip (n);
        if (channels == 2)
            runSteady (std::integral_constant<int, 2>());
        else if (channels == 1)
            runSteady (std::integral_constant<int, 1>());
        else
            runSteady (std::integral_constant<int, 0>());
    }
    else if (channels == 2)
        run (std::integral_constant<int, 2>());
    else if (channels == 1)
        run (std::integral_constant<int, 1>());
    else
        run (std::integral_constant<int, 0>());

    buffer.setNotClear();
}
