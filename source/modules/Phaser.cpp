#include "modules/Phaser.h"

#include "dsp/FastMath.h"
#include "dsp/ShortChainSinWide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

using FastMath::Pair;

// Both channels' all-pass chains for one sample, as the lanes of one pass.
inline Pair allpassChain (int stageCount, Pair u, Pair a, Pair* state) noexcept
{
    for (int k = 0; k < stageCount; ++k)
    {
        const Pair y = a * u + state[k];
        state[k] = u - a * y;
        u = y;
    }
    return u;
}

// The sweep stays below Nyquist, where the tangent would turn the all-passes unstable: at very
// low host rates its top lies beyond it.
constexpr float maxAngle = 0.49f * pi;

// The LFO's step and the constants of its coefficient stages.
struct Sweep
{
    float inc, fs;
    double logOfSweep;
};

struct Block
{
    float* left;
    float* right;
    Sweep sweep;
    float fb, dry, wet;
};

inline void advance (float& phase, float inc) noexcept
{
    phase += inc;
    if (phase > twoPi)
        phase -= twoPi;
}

// One sample of both chains with its feedback and the blend with the dry signal.
template <int fixedCount>
inline void step (const Block& b, int i, Pair a, Pair* s, Pair& last, int count) noexcept
{
    const int stageCount = fixedCount > 0 ? fixedCount : count;
    const Pair x { b.left[i], b.right[i] };
    last = allpassChain (stageCount, x + last * b.fb, a, s);
    const Pair out = x * b.dry + last * b.wet;
    // Right first: for a single channel both point at the same samples.
    b.right[i] = out[1];
    b.left[i] = out[0];
}

// A stretch of samples through the chains; a fixed stage count (above 0) keeps the states in
// registers, 0 takes the count from the argument.
template <int fixedCount>
void runChains (const Block& b, int start, const float (*coefficient)[2], int length, Pair* state, Pair& lastOut, int count = 0) noexcept
{
    const int stageCount = fixedCount > 0 ? fixedCount : count;
    Pair s[Phaser::maxStages];
    for (int k = 0; k < stageCount; ++k)
        s[k] = state[k];
    Pair last = lastOut;

    for (int j = 0; j < length; ++j)
        step<fixedCount> (b, start + j, Pair { coefficient[j][0], coefficient[j][1] }, s, last, count);

    for (int k = 0; k < stageCount; ++k)
        state[k] = s[k];
    lastOut = last;
}

// Samples [from, to) in chunks: the LFO's coefficients first (they do not depend on the audio),
// then the all-pass chains.
void runChunks (const Block& b, int from, int to, float& phase, int stageCount, Pair* state, Pair& last) noexcept
{
    constexpr int chunk = 64;
    const Sweep& sw = b.sweep;
    for (int start = from; start < to; start += chunk)
    {
        const int length = std::min (chunk, to - start);
        float coefficient[chunk][2];

        for (int j = 0; j < length; ++j)
        {
            advance (phase, sw.inc);
            coefficient[j][0] = phase;
            coefficient[j][1] = phase + halfPi;
        }

        // One function at a time over the chunk: the samples' chains are independent, and
        // short loops let the core overlap many of them.
        const auto each = [&] (auto&& f)
        {
            for (int j = 0; j < length; ++j)
            {
                const Pair v = f (Pair { coefficient[j][0], coefficient[j][1] });
                coefficient[j][0] = v[0];
                coefficient[j][1] = v[1];
            }
        };
        each ([] (Pair angle)
              { return 0.5f + 0.5f * FastMath::sinShortChain (angle); });
        each ([&] (Pair v)
              {
                  const Pair angle = pi * (220.0f * FastMath::powShortChain (sw.logOfSweep, v)) / sw.fs;
                  return Pair { std::min (angle[0], maxAngle), std::min (angle[1], maxAngle) }; });
        each ([] (Pair v)
              { return FastMath::tanShortChain (v); });
        each ([] (Pair g)
              { return (g - 1.0f) / (g + 1.0f); });

        switch (stageCount)
        {
            case 2:
                runChains<2> (b, start, coefficient, length, state, last);
                break;
            case 4:
                runChains<4> (b, start, coefficient, length, state, last);
                break;
            case 6:
                runChains<6> (b, start, coefficient, length, state, last);
                break;
            case 8:
                runChains<8> (b, start, coefficient, length, state, last);
                break;
            default:
                runChains<0> (b, start, coefficient, length, state, last, stageCount);
                break;
        }
    }
}

#if defined(FASTMATH_HAS_WIDE)
// The chains wait on each other sample by sample and leave most of the core idle; the
// coefficients do not depend on the audio. So one loop does both: pass q steps the chains for
// the pair of samples q - 4 and takes the pairs after it one coefficient stage on, each stage on
// two samples at a time, [left, right, next left, next right], in the four lanes of AVX2
// vectors: the same operations lane for lane as runChunks, half the instructions.
template <int fixedCount>
struct WidePipeline
{
    using Quad = ShortChainWide::Floats;
    static constexpr int depth = 4, ringQuads = 8;

    // A copy: the audio written through its pointers cannot then be taken for its fields.
    const Block b;
    float phase;
    Pair s[Phaser::maxStages];
    Pair last;
    int count;
    alignas (16) float ring[4 * ringQuads];

    __attribute__ ((target ("avx2"), always_inline)) Quad load (int q) const
    {
        Quad v;
        std::memcpy (&v, ring + 4 * (q % ringQuads), sizeof v);
        return v;
    }

    __attribute__ ((target ("avx2"), always_inline)) void store (int q, Quad v) { std::memcpy (ring + 4 * (q % ringQuads), &v, sizeof v); }

    static __attribute__ ((target ("avx2"), always_inline)) Quad join (Pair first, Pair second) { return Quad { first[0], first[1], second[0], second[1] }; }

    // The LFO's two phases for both channels and the sweep's position from their sines.
    __attribute__ ((target ("avx2"), always_inline)) void sweep (int q)
    {
        advance (phase, b.sweep.inc);
        const float first = phase;
        advance (phase, b.sweep.inc);
        const Quad angle { first, first + halfPi, phase, phase + halfPi };
        Quad sine;
        if (ShortChainSinWide::withinSinGrid (angle))
            sine = ShortChainWide::narrow (ShortChainSinWide::sin (ShortChainWide::widen (angle)));
        else
            sine = join (FastMath::sinShortChain (Pair { angle[0], angle[1] }), FastMath::sinShortChain (Pair { angle[2], angle[3] }));
        store (q, 0.5f + 0.5f * sine);
    }

    // The sweep's frequency, as the tangent's argument.
    __attribute__ ((target ("avx2"), always_inline)) void bend (int q)
    {
        const Quad power = ShortChainWide::narrow (ShortChainWide::exp (ShortChainWide::widen (load (q)) * b.sweep.logOfSweep));
        const Quad angle = pi * (220.0f * power) / b.sweep.fs;
        store (q, Quad { std::min (angle[0], maxAngle), std::min (angle[1], maxAngle), std::min (angle[2], maxAngle), std::min (angle[3], maxAngle) });
    }

    __attribute__ ((target ("avx2"), always_inline)) void tangent (int q)
    {
        const Quad x = load (q);
        if (ShortChainWide::withinTanGrid (x))
            store (q, ShortChainWide::narrow (ShortChainWide::tan (ShortChainWide::widen (x))));
        else
            store (q, join (FastMath::tanShortChain (Pair { x[0], x[1] }), FastMath::tanShortChain (Pair { x[2], x[3] })));
    }

    __attribute__ ((target ("avx2"), always_inline)) void allpass (int q)
    {
        const Quad g = load (q);
        store (q, (g - 1.0f) / (g + 1.0f));
    }

    __attribute__ ((target ("avx2"), always_inline)) void chains (int i)
    {
        Pair a;
        std::memcpy (&a, ring + 2 * (i % (2 * ringQuads)), sizeof a);
        step<fixedCount> (b, i, a, s, last, count);
    }

    // Each pair of samples stays in its ring slot from its sweep to its chains. The second
    // sample's chains wait on the first's, so half of the other stages go between them.
    __attribute__ ((target ("avx2"), always_inline)) void pass (int q, int pairs, bool full)
    {
        if (full || (q - 4 >= 0 && q - 4 < pairs))
            chains (2 * (q - 4));
        if (full || (q - 3 >= 0 && q - 3 < pairs))
            allpass (q - 3);
        if (full || (q - 2 >= 0 && q - 2 < pairs))
            tangent (q - 2);
        if (full || (q - 4 >= 0 && q - 4 < pairs))
            chains (2 * (q - 4) + 1);
        if (full || (q - 1 >= 0 && q - 1 < pairs))
            bend (q - 1);
        if (full || q < pairs)
            sweep (q);
    }

    // Samples [0, 2 pairs).
    static __attribute__ ((target ("avx2"), noinline)) void run (const Block& b, int pairs, float& phase, Pair* state, Pair& last, int count = 0)
    {
        const int stageCount = fixedCount > 0 ? fixedCount : count;
        WidePipeline p { b, phase, {}, last, count, {} };
        for (int k = 0; k < stageCount; ++k)
            p.s[k] = state[k];

        int q = 0;
        for (; q < depth && q < pairs + depth; ++q)
            p.pass (q, pairs, false);
        for (; q < pairs; ++q)
            p.pass (q, pairs, true);
        for (; q < pairs + depth; ++q)
            p.pass (q, pairs, false);

        for (int k = 0; k < stageCount; ++k)
            state[k] = p.s[k];
        last = p.last;
        phase = p.phase;
    }
};
#endif
} // namespace

void Phaser::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void Phaser::reset()
{
    lfoPhase = 0.0f;
    for (auto& channel : allpassState)
        std::fill (std::begin (channel), std::end (channel), 0.0f);
    lastOut[0] = lastOut[1] = 0.0f;
}

void Phaser::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const auto fs = (float) sampleRate;
    const float lfoHz = 0.05f * std::pow (160.0f, rate);
    const float inc = lfoHz * twoPi / fs;
    const int channels = std::min (buffer.getNumChannels(), 2);

    if (channels == 0)
    {
        for (int j = 0; j < n; ++j)
        {
            lfoPhase += inc;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }
        return;
    }

    const float wet = 0.5f * mix;
    const float dry = 1.0f - wet;
    // The field is public; the state arrays hold eight stages.
    const int stageCount = std::clamp (stages, 0, maxStages);
    const Block block { buffer.getWritePointer (0), buffer.getWritePointer (channels > 1 ? 1 : 0), Sweep { inc, fs, std::log ((double) 10.454545f) }, 0.85f * feedback, dry, wet };

    // Both channels' states as lanes; for one channel the second lane is scratch.
    Pair state[maxStages];
    for (int k = 0; k < maxStages; ++k)
        state[k] = Pair { allpassState[0][k], allpassState[channels - 1][k] };
    Pair last { lastOut[0], lastOut[channels - 1] };

    int done = 0;
#if defined(FASTMATH_HAS_WIDE)
    if (FastMath::wide::available && n >= 2)
    {
        switch (stageCount)
        {
            case 2:
                WidePipeline<2>::run (block, n / 2, lfoPhase, state, last);
                break;
            case 4:
                WidePipeline<4>::run (block, n / 2, lfoPhase, state, last);
                break;
            case 6:
                WidePipeline<6>::run (block, n / 2, lfoPhase, state, last);
                break;
            case 8:
                WidePipeline<8>::run (block, n / 2, lfoPhase, state, last);
                break;
            default:
                WidePipeline<0>::run (block, n / 2, lfoPhase, state, last, stageCount);
                break;
        }
        done = n - n % 2;
    }
#endif
    if (done < n)
        runChunks (block, done, n, lfoPhase, stageCount, state, last);

    for (int c = 0; c < channels; ++c)
    {
        for (int k = 0; k < maxStages; ++k)
            allpassState[c][k] = state[k][c];
        lastOut[c] = last[c];
    }

    buffer.setNotClear();
}
