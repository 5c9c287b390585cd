#include "modules/FilterEq.h"

#include "dsp/FastMath.h"
#include "dsp/SaturatingSvf.h"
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

using FastMath::Pair, FastMath::storePair;

struct Constants
{
    float k, m, keep, halfDrive, attackStep, releaseStep, ceiling, fs;
};

// Keeps v between the bounds; NaN stays NaN (std::max and std::min return their first argument
// when a comparison fails).
inline float clamped (float v, float lowest, float highest) { return std::min (std::max (v, lowest), highest); }

// The cutoff in radians per sample, kept between the floor and the ceiling.
inline float angleFor (float hz, const Constants& k) { return pi * clamped (hz, floorHz, k.ceiling) / k.fs; }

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

// The filter's output for a mode other than the sweep; the low-pass for any unknown one.
SaturatingSvf::Output outputFor (int mode)
{
    switch (mode)
    {
        case FilterEq::bandpass:
            return SaturatingSvf::Output::band;
        case FilterEq::highpass:
            return SaturatingSvf::Output::high;
        case FilterEq::notch:
            return SaturatingSvf::Output::notch;
        default:
            return SaturatingSvf::Output::low;
    }
}

SaturatingSvf::State stateOf (const FilterEq& f) { return { { f.ic1eq[0], f.ic1eq[1] }, { f.ic2eq[0], f.ic2eq[1] } }; }

void keepState (FilterEq& f, const SaturatingSvf::State& state)
{
    for (int c = 0; c < 2; ++c)
    {
        f.ic1eq[c] = state.t[c];
        f.ic2eq[c] = state.s2[c];
    }
}

// Both channels as the two lanes of one pass. Per chunk, what does not depend on the filter's
// state comes first, as arrays: the driven input and, with a moving cutoff, each sample's
// tangent. The filter steps then only wait on each other. Samples are interleaved
// [left, right] in the arrays.
void run (FilterEq& f, float* left, float* right, int n, const Constants& k, float steadyG, bool steady)
{
    auto state = stateOf (f);
    const auto output = outputFor (f.style);

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float xd[2 * chunk], g[chunk];
        drive (left + start, right + start, m, k, xd);
        if (! steady)
        {
            for (int j = 0; j < m; ++j)
                g[j] = angleFor (f.freq.getNextValue(), k);
            VectorMath::tan (g, g, m);
        }

        SaturatingSvf::Chunk c;
        c.xd = xd;
        c.g = g;
        c.steadyG = steadyG;
        c.k = k.k;
        c.left = left + start;
        c.right = right + start;
        c.length = m;
        SaturatingSvf::run (output, steady ? SaturatingSvf::Cutoff::steady : SaturatingSvf::Cutoff::perSample, c, state);
    }
    keepState (f, state);
}

// The sweep's chunk: the driven input and, per sample and channel (the channels' envelopes
// differ), the cutoffs, the envelope's openings and the tangents.
struct SweepChunk
{
    int start = 0, m = 0;
    float xd[2 * chunk], g[2 * chunk], hz[2 * chunk], opening[2 * chunk];
};

// Once a chunk's envelope is complete: its tangents.
void sweepTangents (SweepChunk& c, const Constants& k)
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
    auto state = stateOf (f);
    SaturatingSvf::Envelope envelope;
    envelope.attack = k.attackStep;
    envelope.release = k.releaseStep;
    envelope.e[0] = f.env[0];
    envelope.e[1] = f.env[1];

    // The chunk from `start` up to its envelope; false past the block.
    SweepChunk chunks[2];
    const auto begin = [&] (SweepChunk& c, int start)
    {
        c.start = start;
        c.m = std::max (0, std::min (chunk, n - start));
        if (c.m == 0)
            return false;
        drive (left + start, right + start, c.m, k, c.xd);
        for (int j = 0; j < c.m; ++j)
            c.hz[2 * j] = c.hz[2 * j + 1] = f.freq.getNextValue();
        envelope.xd = c.xd;
        envelope.opening = c.opening;
        envelope.length = c.m;
        return true;
    };

    SaturatingSvf::Chunk first;
    if (begin (chunks[0], 0))
    {
        // The first chunk's envelope alone, through a filter step over no samples.
        first.next = &envelope;
        SaturatingSvf::run (SaturatingSvf::Output::low, SaturatingSvf::Cutoff::perChannel, first, state);
        sweepTangents (chunks[0], k);
    }

    for (int index = 0; chunks[index].m > 0; index ^= 1)
    {
        const SweepChunk& current = chunks[index];
        SweepChunk& next = chunks[index ^ 1];
        const bool more = begin (next, current.start + chunk);

        SaturatingSvf::Chunk c;
        c.xd = current.xd;
        c.g = current.g;
        c.k = k.k;
        c.left = left + current.start;
        c.right = right + current.start;
        c.length = current.m;
        c.next = more ? &envelope : nullptr;
        SaturatingSvf::run (SaturatingSvf::Output::low, SaturatingSvf::Cutoff::perChannel, c, state);
        if (more)
            sweepTangents (next, k);
    }

    keepState (f, state);
    f.env[0] = envelope.e[0];
    f.env[1] = envelope.e[1];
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

    if (style == sweep)
        runSweep (*this, left, right, n, k);
    else
        run (*this, left, right, n, k, steadyG, steady);

    if (channels < 2)
    {
        ic1eq[1] = keptState[0];
        ic2eq[1] = keptState[1];
        env[1] = keptState[2];
    }

    buffer.setNotClear();
}
