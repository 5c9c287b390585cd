#include "modules/FilterEq.h"

#include "dsp/FastMath.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float minHz = 40.0f, sweepSpan = 450.0f, maxSweepHz = 18000.0f;
constexpr float floorHz = 20.0f, ceilingRatio = 0.45f;
constexpr float attackSeconds = 0.005f, releaseSeconds = 0.08f;
constexpr float pi = juce::MathConstants<float>::pi;

// Samples per chunk: a chunk's driven input and cutoff tangents are taken as arrays before its
// filter steps run.
constexpr int chunk = 64;

using FastMath::Pair;

inline Pair splat (float v) { return Pair { v, v }; }

using FastMath::loadPair, FastMath::storePair;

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
};

// Keeps v between the bounds; NaN stays NaN (std::max and std::min return their first argument
// when a comparison fails).
inline float clamped (float v, float lowest, float highest) { return std::min (std::max (v, lowest), highest); }

// The cutoff in radians per sample, kept between the floor and the ceiling.
inline float angleFor (float hz, const Constants& k) { return pi * clamped (hz, floorHz, k.ceiling) / k.fs; }

// A step's gains: a1 = 1 / (1 + g (g + k)), a2 = g a1, a3 = g a2, for the first integrator kept
// as t = s1 / 1.25, the saturation's output before its gain. The saturation then takes
// 0.8 (2 band - s1) = (2 a1 - 1) t + 1.6 a2 diff, with 2 band = 2.5 a1 t + 2 a2 diff and
// low = s2 + 1.25 a2 t + a3 diff: the gains carry the constants, and the chain each step waits
// on is one multiplication and one addition ahead of the tanh.
struct Gains
{
    Pair feedback, drive, band1, band2, low1, low2;
};

inline Gains gainsFor (Pair g, float k)
{
    const Pair a1 = 1.0f / (1.0f + g * (g + k));
    const Pair a2 = g * a1;
    return { 2.0f * a1 - 1.0f, 1.6f * a2, 2.5f * a1, 2.0f * a2, 1.25f * a2, g * a2 };
}

// One step of the filter for both channels, with its output by mode; t and s2 carry the state.
template <int mode>
inline Pair step (Pair xd, const Gains& a, Pair& t, Pair& s2, float k)
{
    const Pair diff = xd - s2;
    const Pair twiceBand = a.band1 * t + a.band2 * diff;
    const Pair low = s2 + a.low1 * t + a.low2 * diff;
    // Saturating the first integrator keeps high resonance from running away.
    t = FastMath::tanhShortLatency (a.feedback * t + a.drive * diff);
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

// Sample j of a chunk through the filter, from its driven input xd and tangents g, its output
// written to l[j] and r[j]. A function with the states as references, not a lambda: captured
// states would be kept in memory.
template <int mode, Cutoff cutoff>
inline void filterStep (const float* xd, const float* g, float* l, float* r, int j, const Gains& steady, Pair& t, Pair& s2, float k)
{
    Gains gains = steady;
    if constexpr (cutoff == Cutoff::ramp)
        gains = gainsFor (splat (g[j]), k);
    else if constexpr (cutoff == Cutoff::sweep)
        gains = gainsFor (loadPair (g, j), k);

    const Pair out = step<mode> (loadPair (xd, j), gains, t, s2, k);
    // Right first: for a single channel both point at the same samples.
    r[j] = out[1];
    l[j] = out[0];
}

// The driven input of m samples, interleaved.
inline void drive (const float* l, const float* r, int m, const Constants& k, float* xd)
{
    float x[2 * chunk];
    for (int j = 0; j < m; ++j)
        storePair (x, j, Pair { l[j], r[j] });
    for (int i = 0; i < 2 * m; ++i)
        xd[i] = k.m * x[i];
    VectorMath::tanh (xd, xd, 2 * m);
    for (int i = 0; i < 2 * m; ++i)
        xd[i] = x[i] * k.keep + k.halfDrive * xd[i];
}

// Both channels as the two lanes of one pass. Per chunk, what does not depend on the filter's
// state comes first, as arrays: the driven input and, with a moving cutoff, each sample's
// tangent. The filter steps then only wait on each other. Samples are interleaved
// [left, right] in the arrays, one Pair per sample.
template <int mode, Cutoff cutoff>
void run (FilterEq& f, float* left, float* right, int n, const Constants& k, float steadyG)
{
    Pair t { f.ic1eq[0], f.ic1eq[1] }, s2 { f.ic2eq[0], f.ic2eq[1] };
    const Gains steadyGains = gainsFor (splat (steadyG), k.k);

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float* const l = left + start;
        float* const r = right + start;

        float xd[2 * chunk], g[chunk];
        drive (l, r, m, k, xd);
        if constexpr (cutoff == Cutoff::ramp)
        {
            for (int j = 0; j < m; ++j)
                g[j] = angleFor (f.freq.getNextValue(), k);
            VectorMath::tan (g, g, m);
        }

        for (int j = 0; j < m; ++j)
            filterStep<mode, cutoff> (xd, g, l, r, j, steadyGains, t, s2, k.k);
    }

    f.ic1eq[0] = t[0];
    f.ic1eq[1] = t[1];
    f.ic2eq[0] = s2[0];
    f.ic2eq[1] = s2[1];
}

// The sweep's chunk: driven input, cutoffs and envelope openings, then tangents, per sample and
// channel (the channels' envelopes differ).
struct SweepChunk
{
    int start = 0, m = 0;
    float xd[2 * chunk], g[2 * chunk], hz[2 * chunk], opening[2 * chunk];
};

// The sweep's envelope at sample j of a chunk, and the cutoff it opens.
inline void envelopeStep (SweepChunk& c, int j, float hz, Pair& env, const Constants& k)
{
    storePair (c.hz, j, splat (hz));
    const Pair level { std::abs (c.xd[2 * j]), std::abs (c.xd[2 * j + 1]) };
    env += (level - env) * (level > env ? splat (k.attackStep) : splat (k.releaseStep));
    storePair (c.opening, j, 3.0f * env);
}

// Once a chunk's envelope is complete: its tangents.
inline void sweepTangents (SweepChunk& c, const Constants& k)
{
    // An envelope of one opens the cutoff three octaves.
    VectorMath::pow (2.0f, c.opening, c.opening, 2 * c.m);
    for (int i = 0; i < 2 * c.m; ++i)
        c.g[i] = angleFor (clamped (c.hz[i] * c.opening[i], minHz, maxSweepHz), k);
    VectorMath::tan (c.g, c.g, 2 * c.m);
}

// The sweep as run does the other modes, except that its envelope, a recursion of its own, runs
// for the next chunk in the loop of this chunk's filter steps, so that the two overlap.
void runSweep (FilterEq& f, float* left, float* right, int n, const Constants& k)
{
    constexpr int mode = FilterEq::sweep;
    Pair t { f.ic1eq[0], f.ic1eq[1] }, s2 { f.ic2eq[0], f.ic2eq[1] };
    Pair env { f.env[0], f.env[1] };
    const Gains unused {};

    // The chunk from `start` up to its envelope; false past the block.
    SweepChunk chunks[2];
    const auto begin = [&] (SweepChunk& c, int start)
    {
        c.start = start;
        c.m = std::max (0, std::min (chunk, n - start));
        if (c.m > 0)
            drive (left + start, right + start, c.m, k, c.xd);
        return c.m > 0;
    };

    if (begin (chunks[0], 0))
    {
        for (int j = 0; j < chunks[0].m; ++j)
            envelopeStep (chunks[0], j, f.freq.getNextValue(), env, k);
        sweepTangents (chunks[0], k);
    }

    for (int index = 0; chunks[index].m > 0; index ^= 1)
    {
        const SweepChunk& current = chunks[index];
        SweepChunk& next = chunks[index ^ 1];
        float* const l = left + current.start;
        float* const r = right + current.start;
        if (begin (next, current.start + chunk))
        {
            const int both = std::min (current.m, next.m);
            for (int j = 0; j < both; ++j)
            {
                envelopeStep (next, j, f.freq.getNextValue(), env, k);
                filterStep<mode, Cutoff::sweep> (current.xd, current.g, l, r, j, unused, t, s2, k.k);
            }
            for (int j = both; j < next.m; ++j)
                envelopeStep (next, j, f.freq.getNextValue(), env, k);
            sweepTangents (next, k);
        }
        for (int j = next.m; j < current.m; ++j)
            filterStep<mode, Cutoff::sweep> (current.xd, current.g, l, r, j, unused, t, s2, k.k);
    }

    f.ic1eq[0] = t[0];
    f.ic1eq[1] = t[1];
    f.ic2eq[0] = s2[0];
    f.ic2eq[1] = s2[1];
    f.env[0] = env[0];
    f.env[1] = env[1];
}

template <int mode>
void runMode (FilterEq& f, float* left, float* right, int n, const Constants& k, float steadyG, bool steady)
{
    if (steady)
        run<mode, Cutoff::steady> (f, left, right, n, k, steadyG);
    else
        run<mode, Cutoff::ramp> (f, left, right, n, k, steadyG);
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

    // Without the sweep and with the cutoff at rest every sample has the same tangent.
    const bool steady = style != sweep && ! freq.isSmoothing();
    // Through the same tangent as a ramp's, which ends on this value: where a block boundary
    // falls between the ramp and the rest must not change the sound.
    const float steadyAngle = angleFor (freq.getTargetValue(), k);
    float steadyG;
    VectorMath::tan (&steadyAngle, &steadyG, 1);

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
            runSweep (*this, left, right, n, k);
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
