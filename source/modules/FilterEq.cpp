#include "modules/FilterEq.h"

#include "dsp/FastMath.h"
#include "dsp/ShortChainWide.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float minHz = 40.0f, sweepSpan = 450.0f, maxSweepHz = 18000.0f;
constexpr float floorHz = 20.0f, ceilingRatio = 0.45f;
constexpr float attackSeconds = 0.005f, releaseSeconds = 0.08f;

using FastMath::Pair;
typedef std::uint32_t Bits __attribute__ ((vector_size (8)));

inline Pair splat (float v) { return Pair { v, v }; }

// Where each sample's cutoff comes from: fixed for the block, the Amount ramp, or the ramp
// opened by each channel's envelope.
enum class Cutoff
{
    steady,
    ramp,
    sweep
};

struct Constants
{
    float k, m, keep, halfDrive, attackStep, releaseStep, ceiling, fs;
    double logOfTwo;
};

inline Pair limited (Pair hz, float ceiling)
{
    const Pair top = splat (ceiling);
    return hz < floorHz ? splat (floorHz) : (top < hz ? top : hz);
}

// A step's gains: a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, with a1 and a2 also doubled.
// Doubling is exact, so 2 band comes from the doubled gains with the same rounding as band
// doubled, one multiplication fewer on the chain each step waits on.
struct Gains
{
    Pair twiceA1, twiceA2, a2, a3;
};

inline Gains gainsFor (Pair g, float k)
{
    const Pair a1 = 1.0f / (1.0f + g * (g + k));
    const Pair a2 = g * a1;
    return { 2.0f * a1, 2.0f * a2, a2, g * a2 };
}

// One step of the filter for both channels, with its output by mode; s1 and s2 carry the state.
template <int mode>
inline Pair step (Pair xd, const Gains& a, Pair& s1, Pair& s2, float k)
{
    const Pair diff = xd - s2;
    const Pair twiceBand = a.twiceA1 * s1 + a.twiceA2 * diff;
    const Pair low = s2 + a.a2 * s1 + a.a3 * diff;
    // Saturating the first integrator keeps high resonance from running away.
    s1 = 1.25f * FastMath::tanhShortLatency (0.8f * (twiceBand - s1));
    s2 = 2.0f * low - s2;

    if constexpr (mode == FilterEq::bandpass)
        return 0.5f * twiceBand;
    else if constexpr (mode == FilterEq::highpass)
        return xd - k * (0.5f * twiceBand) - low;
    else if constexpr (mode == FilterEq::notch)
        return xd - k * (0.5f * twiceBand);
    else
        return low;
}

inline Pair driven (Pair x, const Constants& k) { return x * k.keep + k.halfDrive * FastMath::tanhShortChain (k.m * x); }

// Both channels as the two lanes of one pass: the recursion runs through a tanh every sample,
// so the two channels' chains overlap and the driven input fills the wait.
template <int mode>
void runSteady (FilterEq& f, float* left, float* right, int n, const Constants& k, Pair g)
{
    Pair s1 { f.ic1eq[0], f.ic1eq[1] }, s2 { f.ic2eq[0], f.ic2eq[1] };
    const Gains gains = gainsFor (g, k.k);

    for (int i = 0; i < n; ++i)
    {
        f.freq.getNextValue();
        const Pair out = step<mode> (driven (Pair { left[i], right[i] }, k), gains, s1, s2, k.k);
        // Right first: for a single channel both point at the same samples.
        right[i] = out[1];
        left[i] = out[0];
    }

    f.ic1eq[0] = s1[0];
    f.ic1eq[1] = s1[1];
    f.ic2eq[0] = s2[0];
    f.ic2eq[1] = s2[1];
}

// One sample on its way through the stages of the moving-cutoff loop below.
struct InFlight
{
    Pair xd, hz, opening, g;
    Gains gains;
};

// With a moving cutoff each sample's coefficients take a chain of functions (drive tanh, 2^x,
// tan, divisions) that does not depend on the filter's state, while each filter step waits on
// the previous one's tanh. The loop runs as a pipeline: each pass steps the filter for sample i
// and moves the samples after it one stage on, so that the independent stages fill the wait.
template <int mode, Cutoff cutoff>
void runMovingPairs (FilterEq& f, float* left, float* right, int n, const Constants& k)
{
    Pair s1 { f.ic1eq[0], f.ic1eq[1] }, s2 { f.ic2eq[0], f.ic2eq[1] }, env { f.env[0], f.env[1] };

    constexpr int stages = 5, ringSize = 8;
    InFlight ring[ringSize];

    // Stage 0: the driven input, the cutoff ramp and the envelope, all in sample order.
    const auto drive = [&](int i) __attribute__ ((always_inline))
    {
        InFlight& a = ring[i % ringSize];
        a.xd = driven (Pair { left[i], right[i] }, k);
        a.hz = splat (f.freq.getNextValue());
        if constexpr (cutoff == Cutoff::sweep)
        {
            const Pair level = (Pair) ((Bits) a.xd & 0x7fffffffu);
            env += (level - env) * (level > env ? splat (k.attackStep) : splat (k.releaseStep));
            a.opening = 3.0f * env;
        }
    };

    // Stage 1: the cutoff, opened by the envelope (one of 1 opens it three octaves).
    const auto open = [&](int i) __attribute__ ((always_inline))
    {
        InFlight& a = ring[i % ringSize];
        Pair hz = a.hz;
        if constexpr (cutoff == Cutoff::sweep)
        {
            const Pair opened = hz * FastMath::powShortChain (k.logOfTwo, a.opening);
            hz = opened < minHz ? splat (minHz) : (maxSweepHz < opened ? splat (maxSweepHz) : opened);
        }
        a.hz = juce::MathConstants<float>::pi * limited (hz, k.ceiling) / k.fs;
    };

    const auto tangent = [&](int i) __attribute__ ((always_inline))
    {
        InFlight& a = ring[i % ringSize];
        a.g = FastMath::tanShortChain (a.hz);
    };

    const auto gains = [&](int i) __attribute__ ((always_inline))
    {
        InFlight& a = ring[i % ringSize];
        a.gains = gainsFor (a.g, k.k);
    };

    const auto filter = [&](int i) __attribute__ ((always_inline))
    {
        const InFlight& a = ring[i % ringSize];
        const Pair out = step<mode> (a.xd, a.gains, s1, s2, k.k);
        // Right first: for a single channel both point at the same samples.
        right[i] = out[1];
        left[i] = out[0];
    };

    // Pass t steps sample t - 4 and takes each later sample one stage on. Stage 0 reads a sample
    // four passes before the step writes it, so the audio can be processed in place. The step
    // comes first in each pass so that it is served first when it competes with the others.
    const auto pass = [&](int t, bool full) __attribute__ ((always_inline))
    {
        if (full || (t - 4 >= 0 && t - 4 < n))
            filter (t - 4);
        if (full || (t - 3 >= 0 && t - 3 < n))
            gains (t - 3);
        if (full || (t - 2 >= 0 && t - 2 < n))
            tangent (t - 2);
        if (full || (t - 1 >= 0 && t - 1 < n))
            open (t - 1);
        if (full || t < n)
            drive (t);
    };

    int t = 0;
    for (; t < stages - 1 && t < n + stages - 1; ++t)
        pass (t, false);
    for (; t < n; ++t)
        pass (t, true);
    for (; t < n + stages - 1; ++t)
        pass (t, false);

    f.ic1eq[0] = s1[0];
    f.ic1eq[1] = s1[1];
    f.ic2eq[0] = s2[0];
    f.ic2eq[1] = s2[1];
    f.env[0] = env[0];
    f.env[1] = env[1];
}

#if defined(FASTMATH_HAS_WIDE)
// The same pipeline with its coefficient stages on two samples at a time, [left, right, next
// left, next right], in the four lanes of AVX2 vectors: the same operations lane for lane, half
// the instructions. The filter steps stay one sample at a time.
template <int mode, Cutoff cutoff>
struct WidePipeline
{
    using Quad = ShortChainWide::Floats;
    typedef std::uint32_t QuadBits __attribute__ ((vector_size (16)));

    static constexpr int ringQuads = 8, ringFloats = 4 * ringQuads;

    FilterEq& f;
    float* left;
    float* right;
    const Constants& k;
    Pair s1, s2, env;
    alignas (16) float xd[ringFloats], hz[ringFloats], opening[ringFloats], g[ringFloats];
    alignas (16) float twiceA1[ringFloats], twiceA2[ringFloats], a2[ringFloats], a3[ringFloats];

    static __attribute__ ((target ("avx2"), always_inline)) Quad splat4 (float v) { return Quad { v, v, v, v }; }

    static __attribute__ ((target ("avx2"), always_inline)) Quad load (const float* ring, int q)
    {
        Quad v;
        std::memcpy (&v, ring + 4 * (q % ringQuads), sizeof v);
        return v;
    }

    static __attribute__ ((target ("avx2"), always_inline)) void store (float* ring, int q, Quad v)
    {
        std::memcpy (ring + 4 * (q % ringQuads), &v, sizeof v);
    }

    static __attribute__ ((target ("avx2"), always_inline)) Pair sample (const float* ring, int i)
    {
        Pair v;
        std::memcpy (&v, ring + 2 * (i % (2 * ringQuads)), sizeof v);
        return v;
    }

    __attribute__ ((target ("avx2"), always_inline)) void drive (int q)
    {
        const int i = 2 * q;
        const Quad x { left[i], right[i], left[i + 1], right[i + 1] };
        const Quad t = ShortChainWide::narrow (ShortChainWide::tanh (ShortChainWide::widen (k.m * x)));
        const Quad driven = x * k.keep + k.halfDrive * t;
        store (xd, q, driven);
        const float first = f.freq.getNextValue(), second = f.freq.getNextValue();
        store (hz, q, Quad { first, first, second, second });
        if constexpr (cutoff == Cutoff::sweep)
        {
            const Quad level = (Quad) ((QuadBits) driven & 0x7fffffffu);
            const Pair level0 { level[0], level[1] }, level1 { level[2], level[3] };
            env += (level0 - env) * (level0 > env ? splat (k.attackStep) : splat (k.releaseStep));
            const Pair opening0 = 3.0f * env;
            env += (level1 - env) * (level1 > env ? splat (k.attackStep) : splat (k.releaseStep));
            const Pair opening1 = 3.0f * env;
            store (opening, q, Quad { opening0[0], opening0[1], opening1[0], opening1[1] });
        }
    }

    __attribute__ ((target ("avx2"), always_inline)) void open (int q)
    {
        Quad h = load (hz, q);
        if constexpr (cutoff == Cutoff::sweep)
        {
            const Quad opened = h * ShortChainWide::narrow (ShortChainWide::exp (ShortChainWide::widen (load (opening, q)) * k.logOfTwo));
            h = opened < minHz ? splat4 (minHz) : (maxSweepHz < opened ? splat4 (maxSweepHz) : opened);
        }
        const Quad top = splat4 (k.ceiling);
        const Quad limitedHz = h < floorHz ? splat4 (floorHz) : (top < h ? top : h);
        store (hz, q, juce::MathConstants<float>::pi * limitedHz / k.fs);
    }

    __attribute__ ((target ("avx2"), always_inline)) void tangent (int q)
    {
        const Quad x = load (hz, q);
        if (ShortChainWide::withinTanGrid (x))
            store (g, q, ShortChainWide::narrow (ShortChainWide::tan (ShortChainWide::widen (x))));
        else
        {
            const Pair first = FastMath::tanShortChain (Pair { x[0], x[1] }), second = FastMath::tanShortChain (Pair { x[2], x[3] });
            store (g, q, Quad { first[0], first[1], second[0], second[1] });
        }
    }

    // As gainsFor.
    __attribute__ ((target ("avx2"), always_inline)) void gains (int q)
    {
        const Quad gq = load (g, q);
        const Quad a1q = 1.0f / (1.0f + gq * (gq + k.k));
        const Quad a2q = gq * a1q;
        store (twiceA1, q, 2.0f * a1q);
        store (twiceA2, q, 2.0f * a2q);
        store (a2, q, a2q);
        store (a3, q, gq * a2q);
    }

    __attribute__ ((target ("avx2"), always_inline)) void filter (int i)
    {
        const Gains gi { sample (twiceA1, i), sample (twiceA2, i), sample (a2, i), sample (a3, i) };
        const Pair out = step<mode> (sample (xd, i), gi, s1, s2, k.k);
        right[i] = out[1];
        left[i] = out[0];
    }

    // As in runMovingPairs, by pairs of samples: pass q steps samples 2 (q - 4) and the one
    // after it, and takes the later pairs one stage on. The second step waits on the first, so
    // half of the other stages go between them.
    __attribute__ ((target ("avx2"), always_inline)) void pass (int q, int quads, bool full)
    {
        if (full || (q - 4 >= 0 && q - 4 < quads))
            filter (2 * (q - 4));
        if (full || (q - 3 >= 0 && q - 3 < quads))
            gains (q - 3);
        if (full || (q - 2 >= 0 && q - 2 < quads))
            tangent (q - 2);
        if (full || (q - 4 >= 0 && q - 4 < quads))
            filter (2 * (q - 4) + 1);
        if (full || (q - 1 >= 0 && q - 1 < quads))
            open (q - 1);
        if (full || q < quads)
            drive (q);
    }

    __attribute__ ((target ("avx2"), noinline)) void run (int quads)
    {
        constexpr int depth = 4;
        int q = 0;
        for (; q < depth && q < quads + depth; ++q)
            pass (q, quads, false);
        for (; q < quads; ++q)
            pass (q, quads, true);
        for (; q < quads + depth; ++q)
            pass (q, quads, false);
    }
};
#endif

// Pairs of samples take the wide pipeline where the processor has it; an odd last sample, or
// every sample without it, the two-lane one. Both give the same values.
template <int mode, Cutoff cutoff>
void runMoving (FilterEq& f, float* left, float* right, int n, const Constants& k)
{
#if defined(FASTMATH_HAS_WIDE)
    if (FastMath::wide::available && n >= 2)
    {
        WidePipeline<mode, cutoff> pipeline { f, left, right, k, Pair { f.ic1eq[0], f.ic1eq[1] }, Pair { f.ic2eq[0], f.ic2eq[1] }, Pair { f.env[0], f.env[1] }, {}, {}, {}, {}, {}, {}, {}, {} };
        pipeline.run (n / 2);
        f.ic1eq[0] = pipeline.s1[0];
        f.ic1eq[1] = pipeline.s1[1];
        f.ic2eq[0] = pipeline.s2[0];
        f.ic2eq[1] = pipeline.s2[1];
        f.env[0] = pipeline.env[0];
        f.env[1] = pipeline.env[1];
        if (n % 2 != 0)
            runMovingPairs<mode, cutoff> (f, left + n - 1, right + n - 1, 1, k);
        return;
    }
#endif
    runMovingPairs<mode, cutoff> (f, left, right, n, k);
}

template <int mode>
void runMode (FilterEq& f, float* left, float* right, int n, const Constants& k, Pair steadyG, bool steady)
{
    if (steady)
        runSteady<mode> (f, left, right, n, k, steadyG);
    else
        runMoving<mode, Cutoff::ramp> (f, left, right, n, k);
}
} // namespace

void FilterEq::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    freq.reset (sampleRate, 0.02);
    ModuleHelpers::snap (freq);
    reset();
}

void FilterEq::reset()
{
    for (int c = 0; c < 2; ++c)
        ic1eq[c] = ic2eq[c] = env[c] = 0.0f;
}

void FilterEq::setFreq (float v)
{
    ModuleHelpers::setTarget (freq, minHz * std::pow (sweepSpan, juce::jlimit (0.0f, 1.0f, v)));
}

void FilterEq::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    const auto fs = (float) sampleRate;

    if (channels == 0)
    {
        for (int i = 0; i < n; ++i)
            freq.getNextValue();
        return;
    }

    Constants k;
    k.k = 1.0f / (0.7f * std::pow (34.0f, reso));
    k.m = 1.0f + 6.0f * drive;
    k.keep = 1.0f - drive;
    k.halfDrive = 0.5f * drive;
    // The envelope steps only differ by direction, so their exponentials are taken once per block.
    k.attackStep = 1.0f - std::exp (-1.0f / (attackSeconds * fs));
    k.releaseStep = 1.0f - std::exp (-1.0f / (releaseSeconds * fs));
    k.ceiling = ceilingRatio * fs;
    k.fs = fs;
    k.logOfTwo = std::log (2.0);

    // Without the sweep and with the cutoff at rest every sample has the same tangent.
    const bool steady = style != sweep && ! freq.isSmoothing();
    const Pair steadyG = FastMath::tan (juce::MathConstants<float>::pi * limited (splat (freq.getTargetValue()), k.ceiling) / fs);

    // A single channel runs as both lanes; the second lane's state is put back untouched.
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : left;
    const float keptState[3] { ic1eq[1], ic2eq[1], env[1] };

    switch (style)
    {
        case bandpass:
            runMode<bandpass> (*this, left, right, n, k, steadyG, steady);
            break;
        case highpass:
            runMode<highpass> (*this, left, right, n, k, steadyG, steady);
            break;
        case notch:
            runMode<notch> (*this, left, right, n, k, steadyG, steady);
            break;
        case sweep:
            runMoving<sweep, Cutoff::sweep> (*this, left, right, n, k);
            break;
        default:
            runMode<lowpass> (*this, left, right, n, k, steadyG, steady);
            break;
    }

    if (channels < 2)
    {
        ic1eq[1] = keptState[0];
        ic2eq[1] = keptState[1];
        env[1] = keptState[2];
    }

    buffer.setNotClear();
}
