#pragma once

// The phaser's algorithm, readable: a swept all-pass cascade with feedback, sample by sample in float.
#include <algorithm>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>

namespace models
{
// The phaser written out sample by sample: a swept first-order all-pass cascade with
// feedback from its output, the right channel's sweep a quarter cycle ahead.
struct PhaserModel
{
    double sampleRate = 48000.0;
    float phase = 0.0f, state[2][8] {}, last[2] {};

    void render (juce::AudioBuffer<float>& buffer, int start, int n, int stages, float mix, float rateKnob, float feedback)
    {
        const auto fs = (float) sampleRate;
        constexpr float twoPi = juce::MathConstants<float>::twoPi;
        const float inc = 0.05f * std::pow (160.0f, rateKnob) * twoPi / fs;
        const float wet = 0.5f * mix, dry = 1.0f - wet, fb = 0.85f * feedback;

        for (int j = start; j < start + n; ++j)
        {
            phase += inc;
            if (phase > twoPi)
                phase -= twoPi;
            for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
            {
                const float angle = phase + (c == 1 ? juce::MathConstants<float>::halfPi : 0.0f);
                const float fc = 220.0f * std::pow (10.454545f, 0.5f + 0.5f * std::sin (angle));
                const float g = std::tan (juce::MathConstants<float>::pi * fc / fs);
                const float a = (g - 1.0f) / (g + 1.0f);
                const float x = buffer.getSample (c, j);
                float u = x + last[c] * fb;
                for (int k = 0; k < stages; ++k)
                {
                    const float y = a * u + state[c][k];
                    state[c][k] = u - a * y;
                    u = y;
                }
                last[c] = u;
                buffer.setSample (c, j, x * dry + u * wet);
            }
        }
    }
};

} // namespace models
