#include "modules/FilterEq.h"

#include "modules/FastMath.h"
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
void runMoving (FilterEq& f, float* left, float* right, int n, const Constants& k)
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

    // Pass t steps sample t - 4 and takes each later sample one stage on; sample t + ... is read
    // before any of it is written, so the audio can be processed in place. The filter step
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
