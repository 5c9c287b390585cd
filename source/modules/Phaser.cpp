#include "modules/Phaser.h"

#include "modules/FastMath.h"

#include <algorithm>
#include <cmath>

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

// A block of samples through the chains; a fixed stage count (above 0) keeps the states in
// registers, 0 takes the count from the argument.
template <int fixedCount>
void runChains (float* left, float* right, const float (*coefficient)[2], int length, Pair* state, Pair& lastOut, float fb, float dry, float wet, int count = 0) noexcept
{
    const int stageCount = fixedCount > 0 ? fixedCount : count;
    Pair s[Phaser::maxStages];
    for (int k = 0; k < stageCount; ++k)
        s[k] = state[k];
    Pair last = lastOut;

    for (int j = 0; j < length; ++j)
    {
        const Pair x { left[j], right[j] };
        const Pair a { coefficient[j][0], coefficient[j][1] };
        last = allpassChain (stageCount, x + last * fb, a, s);
        const Pair out = x * dry + last * wet;
        // Right first: for a single channel both point at the same samples.
        right[j] = out[1];
        left[j] = out[0];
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
        {
            lfoPhase += inc;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
        }
        return;
    }

    const float wet = 0.5f * mix;
    const float dry = 1.0f - wet;
    const float fb = 0.85f * feedback;
    // The field is public; the state arrays hold eight stages.
    const int stageCount = std::clamp (stages, 0, maxStages);

    float* const left = buffer.getWritePointer (0);
    float* const right = buffer.getWritePointer (channels > 1 ? 1 : 0);
    const double logOfSweep = std::log ((double) 10.454545f);

    // Both channels' states as lanes; for one channel the second lane is scratch.
    Pair state[maxStages];
    for (int k = 0; k < maxStages; ++k)
        state[k] = Pair { allpassState[0][k], allpassState[channels - 1][k] };
    Pair last { lastOut[0], lastOut[channels - 1] };

    // In chunks: the LFO's coefficients first (they do not depend on the audio), then the
    // all-pass chains.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float coefficient[chunk][2];

        for (int j = 0; j < length; ++j)
        {
            lfoPhase += inc;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
            coefficient[j][0] = lfoPhase;
            coefficient[j][1] = lfoPhase + halfPi;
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
              { return pi * (220.0f * FastMath::powShortChain (logOfSweep, v)) / fs; });
        each ([] (Pair v)
              { return FastMath::tanShortChain (v); });
        each ([] (Pair g)
              { return (g - 1.0f) / (g + 1.0f); });

        float* l = left + start;
        float* r = right + start;
        switch (stageCount)
        {
            case 2:
                runChains<2> (l, r, coefficient, length, state, last, fb, dry, wet);
                break;
            case 4:
                runChains<4> (l, r, coefficient, length, state, last, fb, dry, wet);
                break;
            case 6:
                runChains<6> (l, r, coefficient, length, state, last, fb, dry, wet);
                break;
            case 8:
                runChains<8> (l, r, coefficient, length, state, last, fb, dry, wet);
                break;
            default:
                runChains<0> (l, r, coefficient, length, state, last, fb, dry, wet, stageCount);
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
