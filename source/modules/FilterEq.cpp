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

// One step of the filter for both channels, with its output by mode; s1 and s2 carry the state.
template <int mode>
inline Pair step (Pair xd, Pair a1, Pair a2, Pair a3, Pair& s1, Pair& s2, float k)
{
    const Pair diff = xd - s2;
    const Pair band = a1 * s1 + a2 * diff;
    const Pair low = s2 + a2 * s1 + a3 * diff;
    // Saturating the first integrator keeps high resonance from running away.
    s1 = 1.25f * FastMath::tanhShortChain (0.8f * (2.0f * band - s1));
    s2 = 2.0f * low - s2;

    if constexpr (mode == FilterEq::bandpass)
        return band;
    else if constexpr (mode == FilterEq::highpass)
        return xd - k * band - low;
    else if constexpr (mode == FilterEq::notch)
        return xd - k * band;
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
    const Pair a1 = 1.0f / (1.0f + g * (g + k.k));
    const Pair a2 = g * a1;
    const Pair a3 = g * a2;

    for (int i = 0; i < n; ++i)
    {
        f.freq.getNextValue();
        const Pair out = step<mode> (driven (Pair { left[i], right[i] }, k), a1, a2, a3, s1, s2, k.k);
        // Right first: for a single channel both point at the same samples.
        right[i] = out[1];
        left[i] = out[0];
    }

    f.ic1eq[0] = s1[0];
    f.ic1eq[1] = s1[1];
    f.ic2eq[0] = s2[0];
    f.ic2eq[1] = s2[1];
}

// With a moving cutoff each sample's coefficients take a chain of functions; run over a chunk
// stage by stage, each stage's samples overlap, where one long chain per sample would not.
template <int mode, Cutoff cutoff>
void runMoving (FilterEq& f, float* left, float* right, int n, const Constants& k)
{
    Pair s1 { f.ic1eq[0], f.ic1eq[1] }, s2 { f.ic2eq[0], f.ic2eq[1] }, env { f.env[0], f.env[1] };

    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float* l = left + start;
        float* r = right + start;
        Pair xd[chunk], hz[chunk], a1[chunk], a2[chunk], a3[chunk];

        for (int j = 0; j < length; ++j)
        {
            const float fc = f.freq.getNextValue();
            xd[j] = driven (Pair { l[j], r[j] }, k);
            hz[j] = splat (fc);
            if constexpr (cutoff == Cutoff::sweep)
            {
                const Pair level = (Pair) ((Bits) xd[j] & 0x7fffffffu);
                env += (level - env) * (level > env ? splat (k.attackStep) : splat (k.releaseStep));
                a1[j] = 3.0f * env;
            }
        }

        if constexpr (cutoff == Cutoff::sweep)
            for (int j = 0; j < length; ++j)
            {
                // An envelope of 1 opens the filter three octaves.
                const Pair opened = hz[j] * FastMath::powShortChain (k.logOfTwo, a1[j]);
                hz[j] = opened < minHz ? splat (minHz) : (maxSweepHz < opened ? splat (maxSweepHz) : opened);
            }

        for (int j = 0; j < length; ++j)
        {
            const Pair g = FastMath::tanShortChain (juce::MathConstants<float>::pi * limited (hz[j], k.ceiling) / k.fs);
            a1[j] = 1.0f / (1.0f + g * (g + k.k));
            a2[j] = g * a1[j];
            a3[j] = g * a2[j];
        }

        for (int j = 0; j < length; ++j)
        {
            const Pair out = step<mode> (xd[j], a1[j], a2[j], a3[j], s1, s2, k.k);
            r[j] = out[1];
            l[j] = out[0];
        }
    }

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
