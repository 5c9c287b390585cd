#include "modules/Phaser.h"

#include "modules/FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;

// The all-pass chain of one channel for one sample; a fixed stage count keeps the states in
// registers.
template <int stageCount>
float allpassChain (float u, float a, float* state) noexcept
{
    for (int k = 0; k < stageCount; ++k)
    {
        const float y = a * u + state[k];
        state[k] = u - a * y;
        u = y;
    }
    return u;
}

float allpassChain (int stageCount, float u, float a, float* state) noexcept
{
    switch (stageCount)
    {
        case 2:
            return allpassChain<2> (u, a, state);
        case 4:
            return allpassChain<4> (u, a, state);
        case 6:
            return allpassChain<6> (u, a, state);
        case 8:
            return allpassChain<8> (u, a, state);
        default:
            for (int k = 0; k < stageCount; ++k)
            {
                const float y = a * u + state[k];
                state[k] = u - a * y;
                u = y;
            }
            return u;
    }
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

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);
    const double logOfSweep = std::log ((double) 10.454545f);

    // In chunks: the LFO's coefficients first (they do not depend on the audio), then the
    // all-pass chains.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float coefficient[2][chunk];

        for (int j = 0; j < length; ++j)
        {
            lfoPhase += inc;
            if (lfoPhase > twoPi)
                lfoPhase -= twoPi;
            coefficient[0][j] = std::sin (lfoPhase);
            if (channels > 1)
                coefficient[1][j] = std::sin (lfoPhase + halfPi);
        }

        for (int c = 0; c < channels; ++c)
        {
            float* k = coefficient[c];
            for (int j = 0; j < length; ++j)
                k[j] = 0.5f + 0.5f * k[j];
            FastMath::pow (logOfSweep, k, k, length);
            for (int j = 0; j < length; ++j)
                k[j] = pi * (220.0f * k[j]) / fs;
            FastMath::tan (k, k, length);
            for (int j = 0; j < length; ++j)
                k[j] = (k[j] - 1.0f) / (k[j] + 1.0f);
        }

        for (int j = 0; j < length; ++j)
        {
            for (int c = 0; c < channels; ++c)
            {
                const float x = data[c][start + j];
                const float u = allpassChain (stageCount, x + lastOut[c] * fb, coefficient[c][j], allpassState[c]);
                lastOut[c] = u;
                data[c][start + j] = x * dry + u * wet;
            }
        }
    }

    buffer.setNotClear();
}
