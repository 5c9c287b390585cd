#include "modules/Phaser.h"

#include "dsp/AllpassCascade.h"
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

static_assert (Phaser::maxStages == AllpassCascade::maxStages, "the cascade holds every stage");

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
    const AllpassCascade::Channels io { buffer.getWritePointer (0), buffer.getWritePointer (channels > 1 ? 1 : 0), 0.85f * feedback, dry, wet };

    // For one channel the second lane is scratch.
    AllpassCascade::State state;
    for (int k = 0; k < maxStages; ++k)
        for (int c = 0; c < 2; ++c)
            state.s[k][c] = allpassState[std::min (c, channels - 1)][k];
    for (int c = 0; c < 2; ++c)
        state.last[c] = lastOut[std::min (c, channels - 1)];

    // Every sample's coefficients come from its own phase alone, so where the chunks start does
    // not change the result: the host's block split does not matter.
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float coefficient[2 * chunk];
        sweepCoefficients (coefficient, length, lfoPhase, inc, fs);
        AllpassCascade::run (io, start, coefficient, length, stageCount, state);
    }

    for (int c = 0; c < channels; ++c)
    {
        for (int k = 0; k < maxStages; ++k)
            allpassState[c][k] = state.s[k][c];
        lastOut[c] = state.last[c];
    }

    buffer.setNotClear();
}
