#include "modules/Tape.h"

#include "dsp/FastMath.h"
#include "dsp/RandomFloats.h"
#include "dsp/TptFilterPair.h"
#include "modules/ModuleHelpers.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr float wowHz = 0.7f, flutterHz = 8.5f;
constexpr float attackSeconds = 0.004f, releaseSeconds = 0.15f;
constexpr float rumbleHz = 40.0f;
constexpr float bumpHz = 70.0f, bumpQ = 0.9f, bumpGain = 1.4125376f; // +3 dB
constexpr double maxDelaySeconds = 0.05;

// Samples per chunk, and the values of its two channels.
constexpr int chunk = 64;
constexpr std::size_t chunkValues = 2 * chunk;

// Eight values at a time: one AVX register, or two on the baseline processor.
typedef float Eight __attribute__ ((vector_size (32)));

using Pair = FastMath::Pair;
Pair splatPair (float v) { return Pair { v, v }; }

Pair absPair (Pair v)
{
    typedef std::uint32_t PairBits __attribute__ ((vector_size (8)));
    return (Pair) ((PairBits) v & 0x7fffffffu);
}

// Sample j of C channels stored side by side; one channel fills both lanes.
template <int C>
Pair loadFrame (const float* values, int j)
{
    if constexpr (C == 2)
    {
        Pair v;
        std::memcpy (&v, values + 2 * j, sizeof v);
        return v;
    }
    else
        return Pair { values[j], values[j] };
}

template <int C>
void storeFrame (float* values, int j, Pair v)
{
    if constexpr (C == 2)
        std::memcpy (values + 2 * j, &v, sizeof v);
    else
        values[j] = v[0];
}

// IirFilter::Section::tick for two channels' sections, each lane with its own coefficients.
struct SectionPair
{
    Pair b0, b1, b2, a1, a2;

    SectionPair (const IirFilter::Section& left, const IirFilter::Section& right)
        : b0 { left.b0, right.b0 }, b1 { left.b1, right.b1 }, b2 { left.b2, right.b2 }, a1 { left.a1, right.a1 }, a2 { left.a2, right.a2 }
    {
    }

    Pair tick (Pair x, Pair& s0, Pair& s1) const
    {
        const Pair output = (b0 * x) + s0;
        s0 = (b1 * x) - (a1 * output) + s1;
        s1 = (b2 * x) - (a2 * output);
        return output;
    }
};
} // namespace

struct Tape::Block
{
    int n;
    bool steady;
    float fs, wowStep, flutterStep, depthMs, steadyNorm;
    IirFilter::Section bump[2];
    bool bumpInline;
    std::uint64_t seed;
};

void Tape::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    const auto narrowed = ModuleHelpers::narrowedSpec (spec);

    wowDelay.prepare (narrowed);
    wowDelay.setMaximumDelayInSamples ((int) (maxDelaySeconds * sampleRate) + 4);

    rumbleCut.prepare (narrowed);
    rumbleCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    rumbleCut.setCutoffFrequency (std::min (rumbleHz, 0.49f * (float) sampleRate));
    toneFilter.prepare (narrowed);
    toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    for (auto& f : headBump)
    {
        f.coefficients = headBumpCoefficients;
        f.reset();
    }

    dryBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    amountRamp.assign (spec.maximumBlockSize, 0.0f);
    amount.reset (sampleRate, 0.02);
    ModuleHelpers::snap (amount);

    const auto fs = (float) sampleRate;
    envCoeff[0] = std::exp (-1.0f / (attackSeconds * fs));
    envCoeff[1] = std::exp (-1.0f / (releaseSeconds * fs));

    updateTone();
    reset();
}

void Tape::reset()
{
    wowDelay.reset();
    rumbleCut.reset();
    toneFilter.reset();
    for (auto& f : headBump)
        f.reset();

    for (int c = 0; c < 2; ++c)
    {
        lfoPhase[c] = 0.0f;
        dcIn[c] = dcOut[c] = envelope[c] = 0.0f;
    }
}

void Tape::setAmount (float v) { ModuleHelpers::setTarget (amount, juce::jlimit (0.0f, 1.0f, v)); }

void Tape::setTone (float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    if (v != tone)
    {
        tone = v;
        toneDirty = true;
    }
}

void Tape::updateTone()
{
    // Below about 22 kHz sampling the tone range passes Nyquist, where the filter blows up; the
    // head bump does so at host rates below 140 Hz.
    toneFilter.setCutoffFrequency (std::min (toneLowHz + toneSpanHz * tone, 0.49f * (float) sampleRate));
    // Assigning an array rewrites the existing storage; the peak formula is the framework's own.
    *headBumpCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, std::min (bumpHz, 0.49f * (float) sampleRate), bumpQ, bumpGain);
    toneDirty = false;
}

// In chunks, each stage a loop over the whole chunk with both channels side by side (the
// C values of a sample next to each other): LFOs, envelope, saturation and hiss first, then
// the DC blocker, the wow delay and the filters. The channel count is a constant inside; a
// mono block runs channel 0 in both lanes and keeps the first. Every state is a local of
// the run, so that the stores of the output cannot alias it and it stays in registers.
template <int C>
__attribute__ ((always_inline)) inline void Tape::runChunks (juce::AudioBuffer<float>& buffer, Block& b)
{
    const int n = b.n;
    const bool steady = b.steady;
    const float fs = b.fs, wowStep = b.wowStep, flutterStep = b.flutterStep, depthMs = b.depthMs, steadyNorm = b.steadyNorm;
    const auto& bump = b.bump;
    const bool bumpInline = b.bumpInline;
    std::uint64_t seed = b.seed;
    constexpr int second = C > 1 ? 1 : 0;
    const auto load = [] (const float* values, int j)
    { return loadFrame<C> (values, j); };
    const auto store = [] (float* values, int j, Pair v)
    { storeFrame<C> (values, j, v); };

    float* const out0 = C > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const out1 = C > 1 ? buffer.getWritePointer (1) : out0;
    const float* const dry0 = C > 0 ? dryBuffer.getReadPointer (0) : nullptr;
    const float* const dry1 = C > 1 ? dryBuffer.getReadPointer (1) : dry0;

    const SectionPair bumpPair (bump[0], bump[second]);
    Pair bump0 { headBump[0].state[0], headBump[second].state[0] };
    Pair bump1 { headBump[0].state[1], headBump[second].state[1] };
    TptFilterPair rumble (rumbleCut, C), toneLowPass (toneFilter, C);

    Pair e { envelope[0], envelope[second] };
    Pair dcX { dcIn[0], dcIn[second] }, dcY { dcOut[0], dcOut[second] };
    const Pair attack = splatPair (envCoeff[0]), release = splatPair (envCoeff[1]);

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        const int values = C * m;
        const float* const ramp = amountRamp.data() + start;

        float wow[chunk], flutterSine[chunk], delays[chunk], fractions[chunk], norms[chunk];
        int wholes[chunk];
        alignas (16) float in[chunkValues], levels[chunkValues], amounts[chunkValues], shaped[chunkValues];
        alignas (16) float hiss[chunkValues], pushed[chunkValues], delayed[chunkValues];
        for (int j = 0; j < m; ++j)
            for (int c = 0; c < C; ++c)
            {
                in[j * C + c] = (c == 0 ? out0 : out1)[start + j];
                amounts[j * C + c] = ramp[j];
            }

        // The envelopes' recursion (both as the lanes of one) beside the LFOs' sines.
        float wowPhase = lfoPhase[0], flutterPhase = lfoPhase[1];
        for (int j = 0; j < m; ++j)
        {
            if constexpr (C > 0)
            {
                const Pair ax = absPair (load (in, j));
                const Pair k = e < ax ? attack : release;
                e = k * e + (1.0f - k) * ax;
                store (levels, j, e);
            }
            wow[j] = std::sin (wowPhase);
            flutterSine[j] = std::sin (flutterPhase);
            wowPhase += wowStep;
            flutterPhase += flutterStep;
            if (wowPhase >= twoPi)
                wowPhase -= twoPi;
            if (flutterPhase >= twoPi)
                flutterPhase -= twoPi;
        }
        lfoPhase[0] = wowPhase;
        lfoPhase[1] = flutterPhase;
        // Both channels read at the same delay; a negative request keeps the last one.
        for (int j = 0; j < m; ++j)
            delays[j] = ((0.65f * wow[j] + 0.35f * flutterSine[j]) * depthMs + 6.0f) * 0.001f * fs;
        wowDelay.splitDelays (delays, wholes, fractions, m);
        const bool ahead = wowDelay.canReadAhead (C, wholes, m);

        if constexpr (C > 0)
        {
            // Loud passages are driven up to 30 % less. Eight values at a time, the same
            // operations as one at a time; the quotient only counts above 0.25, where the
            // clamp leaves the level as it is.
            int k = 0;
            for (; k + 8 <= values; k += 8)
            {
                Eight level, x, a;
                std::memcpy (&level, levels + k, sizeof (Eight));
                std::memcpy (&x, in + k, sizeof (Eight));
                std::memcpy (&a, amounts + k, sizeof (Eight));
                const Eight floor = Eight {} + 0.25f, one = Eight {} + 1.0f;
                const Eight back = one - 0.4f * (one - floor / (level < floor ? floor : level));
                const Eight g = level <= floor ? one : back;
                const Eight out = g * x * (one + 3.2f * a);
                std::memcpy (shaped + k, &out, sizeof (Eight));
            }
            for (; k < values; ++k)
            {
                const float level = levels[k];
                const float g = level <= 0.25f ? 1.0f : 1.0f - 0.4f * (1.0f - 0.25f / level);
                shaped[k] = g * in[k] * (1.0f + 3.2f * amounts[k]);
            }
            FastMath::tanhWide (shaped, shaped, values);

            // The noise draws in the order the samples take them, channel by channel within
            // a sample, which is the order of the values side by side.
            RandomFloats::fill (seed, hiss, values);
            for (k = 0; k + 8 <= values; k += 8)
            {
                Eight r, level;
                std::memcpy (&r, hiss + k, sizeof (Eight));
                std::memcpy (&level, levels + k, sizeof (Eight));
                const Eight top = Eight {} + 0.9999999f;
                const Eight h = (2.0f * (top < r ? top : r) - 1.0f) * (0.0002f + 0.0018f * level);
                std::memcpy (hiss + k, &h, sizeof (Eight));
            }
            for (; k < values; ++k)
                hiss[k] = (2.0f * std::min (hiss[k], 0.9999999f) - 1.0f) * (0.0002f + 0.0018f * levels[k]);

            if (steady)
                std::fill (norms, norms + m, steadyNorm);
            else
                for (int j = 0; j < m; ++j)
                    norms[j] = 1.0f / std::tanh (1.0f + 3.2f * ramp[j]);

            const auto dcBlock = [&] (int j)
            {
                const Pair y = load (shaped, j) * norms[j];
                const Pair out = y - dcX + 0.995f * dcY;
                dcX = y;
                dcY = out;
                store (pushed, j, out + load (hiss, j));
            };
            // The head bump's choice outside the loops, so that no call in them keeps the
            // filters' states out of registers.
            const auto filterChunk = [&](auto inlineBump) __attribute__ ((always_inline))
            {
                const auto filter = [&] (int j)
                {
                    Pair w = load (delayed, j);
                    if constexpr (decltype (inlineBump)::value)
                        w = bumpPair.tick (w, bump0, bump1);
                    else
                        for (int c = 0; c < C; ++c)
                            w[c] = headBump[c].processSample (w[c]);
                    w = rumble.highpass (w);
                    w = toneLowPass.lowpass (w);
                    store (delayed, j, w);
                };

                // When the wow delay reaches behind the chunk, as it does at the usual rates, its
                // reads come first and the DC blocker runs beside the filters, its recursion
                // overlapping theirs.
                if (ahead)
                {
                    wowDelay.readAhead (C, delayed, wholes, fractions, m);
                    for (int j = 0; j < m; ++j)
                    {
                        dcBlock (j);
                        filter (j);
                    }
                    wowDelay.push (C, pushed, m);
                }
                else
                {
                    for (int j = 0; j < m; ++j)
                        dcBlock (j);
                    wowDelay.pushAndPop (C, pushed, delayed, wholes, fractions, m);
                    for (int j = 0; j < m; ++j)
                        filter (j);
                }
            };
            if (bumpInline)
                filterChunk (std::true_type {});
            else
                filterChunk (std::false_type {});

            // The blend with the dry signal, each channel in a loop of its own that vectorises.
            for (int j = 0; j < m; ++j)
                for (int c = 0; c < C; ++c)
                    (c == 0 ? out0 : out1)[start + j] = delayed[j * C + c];
            for (int c = 0; c < C; ++c)
            {
                float* const out = (c == 0 ? out0 : out1) + start;
                const float* const d = (c == 0 ? dry0 : dry1) + start;
                for (int j = 0; j < m; ++j)
                    out[j] = d[j] * (1.0f - ramp[j]) + out[j] * ramp[j];
            }
        }
    }

    for (int c = 0; c < C; ++c)
    {
        envelope[c] = e[c];
        dcIn[c] = dcX[c];
        dcOut[c] = dcY[c];
        if (bumpInline)
        {
            headBump[c].state[0] = bump0[c];
            headBump[c].state[1] = bump1[c];
        }
    }
    rumble.store (rumbleCut, C);
    toneLowPass.store (toneFilter, C);
    b.seed = seed;
}

namespace
{
// The loops compiled twice, for the baseline processor and for AVX2 (the same operations in
// the shorter encodings; no fused multiply-adds), the one chosen once at start-up.
template <int C>
void runPlain (Tape& tape, juce::AudioBuffer<float>& buffer, Tape::Block& block)
{
    tape.runChunks<C> (buffer, block);
}

#if defined(FASTMATH_HAS_WIDE)
template <int C>
__attribute__ ((target ("avx2"))) void runWide (Tape& tape, juce::AudioBuffer<float>& buffer, Tape::Block& block)
{
    tape.runChunks<C> (buffer, block);
}
#endif

template <int C>
void runWith (Tape& tape, juce::AudioBuffer<float>& buffer, Tape::Block& block)
{
#if defined(FASTMATH_HAS_WIDE)
    if (FastMath::wide::available)
        return runWide<C> (tape, buffer, block);
#endif
    runPlain<C> (tape, buffer, block);
}
} // namespace

void Tape::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (amount))
    {
        amount.skip (n);
        return;
    }

    if (toneDirty)
        updateTone();

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);
    const bool steady = ! amount.isSmoothing();
    ModuleHelpers::fillRamp (amountRamp, amount, n);

    const auto fs = (float) sampleRate;
    const float wowStep = twoPi * wowHz / fs;
    const float flutterStep = twoPi * flutterHz / fs;
    const float depthMs = 0.05f + 1.05f * flutter;
    // A steady Amount gives one normalisation for the whole block.
    const float steadyNorm = n > 0 ? 1.0f / std::tanh (1.0f + 3.2f * amountRamp[0]) : 1.0f;

    // The head bump is a second-order section per channel; getSection fails only for a filter
    // not of order 2.
    IirFilter::Section bump[2] {};
    bool bumpInline = true;
    for (int c = 0; c < channels; ++c)
        bumpInline = bumpInline && headBump[c].getSection (bump[c]);

    Block block { n, steady, fs, wowStep, flutterStep, depthMs, steadyNorm, { bump[0], bump[1] }, bumpInline, (std::uint64_t) noise.getSeed() };
    if (channels == 2)
        runWith<2> (*this, buffer, block);
    else if (channels == 1)
        runWith<1> (*this, buffer, block);
    else
        runWith<0> (*this, buffer, block);
    noise.setSeed ((juce::int64) block.seed);

    buffer.setNotClear();
}
