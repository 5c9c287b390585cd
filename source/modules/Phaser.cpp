#include "modules/Phaser.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float halfPi = juce::MathConstants<float>::halfPi;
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

    for (int j = 0; j < n; ++j)
    {
        lfoPhase += inc;
        if (lfoPhase > twoPi)
            lfoPhase -= twoPi;

        for (int c = 0; c < channels; ++c)
        {
            const float angle = c == 0 ? lfoPhase : lfoPhase + halfPi;
            const float fc = 220.0f * std::pow (10.454545f, 0.5f + 0.5f * std::sin (angle));
            const float g = std::tan (pi * fc / fs);
            const float a = (g - 1.0f) / (g + 1.0f);

            const float x = buffer.getSample (c, j);
            float u = x + lastOut[c] * fb;
            for (int k = 0; k < stageCount; ++k)
            {
                float& s = allpassState[c][k];
                const float y = a * u + s;
                s = u - a * y;
                u = y;
            }

            lastOut[c] = u;
            buffer.setSample (c, j, x * dry + u * wet);
        }
    }

    buffer.setNotClear();
}
