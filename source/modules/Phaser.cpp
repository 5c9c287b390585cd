#include "modules/Phaser.h"

#include "dsp/FastMath.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

// The sweep's frequency is 220 Hz times this to the power of the LFO's position in [0, 1].
constexpr float sweepRatio = 10.454545f;

// The sweep stays below Nyquist, where the tangent would turn the all-passes unstable: at very
// low host rates its top lies beyond it.
constexpr float maxAngle = 0.49f * pi;

// The coefficients are worked out this many samples at a time, ahead of the chains.
constexpr int chunk = 64;

using FastMath::Pair;

struct Block
{
    float* left;
    float* right;
    float fb, dry, wet;
};

inline void advance (float& phase, float inc) noexcept
{
    phase += inc;
    if (phase > twoPi)
        phase -= twoPi;
}

// Both channels' all-pass coefficients for the chunk's samples, interleaved [left, right, ...]:
// the LFO's sine, the sweep's frequency and the tangent that maps it onto an all-pass. They do
// not depend on the audio, so each function runs over the whole chunk at once.
void sweepCoefficients (float* a, int length, float& phase, float inc, float fs) noexcept
{
    const int values = 2 * length;
    for (int j = 0; j < length; ++j)
    {
        advance (phase, inc);
        a[2 * j] = phase;
        a[2 * j + 1] = phase + halfPi;
    }

    VectorMath::sin (a, a, values);
    for (int i = 0; i < values; ++i)
        a[i] = 0.5f + 0.5f * a[i];

    VectorMath::pow (sweepRatio, a, a, values);
    for (int i = 0; i < values; ++i)
        a[i] = std::min (pi * (220.0f * a[i]) / fs, maxAngle);

    VectorMath::tan (a, a, values);
    for (int i = 0; i < values; ++i)
        a[i] = (a[i] - 1.0f) / (a[i] + 1.0f);
}

// A chunk's samples through both channels' chains, their feedback and the blend with the dry
// signal. A fixed stage count (above 0) keeps the states in registers; 0 takes it from `count`.
template <int fixedCount>
void runChains (const Block& b, int start, const float* a, int length, Pair* state, Pair& lastOut, int count = 0) noexcept
{
    const int stageCount = fixedCount > 0 ? fixedCount : count;
    Pair s[Phaser::maxStages];
    for (int k = 0; k < stageCount; ++k)
        s[k] = state[k];
    Pair last = lastOut;

    for (int j = 0; j < length; ++j)
    {
        const int i = start + j;
        const Pair x { b.left[i], b.right[i] };
        const Pair coefficient { a[2 * j], a[2 * j + 1] };
        const Pair square = coefficient * coefficient;
        Pair u = x + last * b.fb;
        int k = 0;
        for (; k + 1 < stageCount; k += 2)
        {
            // Two stages at once: the second's output is c^2 u + (c s0 + s1), one multiplication
            // and addition after u where stage by stage it waits on two of each.
            const Pair first = coefficient * u + s[k];
            const Pair second = square * u + (coefficient * s[k] + s[k + 1]);
            s[k] = u - coefficient * first;
            s[k + 1] = first - coefficient * second;
            u = second;
        }
        if (k < stageCount)
        {
            const Pair y = coefficient * u + s[k];
            s[k] = u - coefficient * y;
            u = y;
        }
        last = u;
        const Pair out = x * b.dry + last * b.wet;
        // Right first: for a single channel both point at the same samples.
        b.right[i] = out[1];
        b.left[i] = out[0];
    }

    for (int k = 0; k < stageCount; ++k)
        state[k] = s[k];
    lastOut = last;
}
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
            advance (lfoPhase, inc);
        return;
    }

    const float wet = 0.5f * mix;
    const float dry = 1.0f - wet;
    // The field is public; the state arrays hold eight stages.
    const int stageCount = std::clamp (stages, 0, maxStages);
    const Block block { buffer.getWritePointer (0), buffer.getWritePointer (channels > 1 ? 1 : 0), 0.85f * feedback, dry, wet };

    // Both channels' states as lanes; for one channel the second lane is scratch.
    Pair state[maxStages];
    for (int k = 0; k < maxStages; ++k)
        state[k] = Pair { allpassState[0][k], allpassState[channels - 1][k] };
    Pair last { lastOut[0], lastOut[channels - 1] };

    // Every sample's coefficients come from its own phase alone, so where the chunks start does
    // not change the result: the host's block split does not matter.
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float coefficient[2 * chunk];
        sweepCoefficients (coefficient, length, lfoPhase, inc, fs);

        switch (stageCount)
        {
            case 2:
                runChains<2> (block, start, coefficient, length, state, last);
                break;
            case 4:
                runChains<4> (block, start, coefficient, length, state, last);
                break;
            case 6:
                runChains<6> (block, start, coefficient, length, state, last);
                break;
            case 8:
                runChains<8> (block, start, coefficient, length, state, last);
                break;
            default:
                runChains<0> (block, start, coefficient, length, state, last, stageCount);
                break;
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        for (int k = 0; k < maxStages; ++k)
            allpassState[c][k] = state[k][c];
        lastOut[c] = last[c];
    }

    buffer.setNotClear();
}
