#pragma once

// Galaxy's echo path, readable: three wobbling taps on one ring with saturated feedback, sample by sample.
#include "modules/Galaxy.h"

#include <array>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace models
{
// The echo path written out sample by sample: two LFOs wobble three taps read from a
// 2^18-sample ring, the band-passed tap average is saturated back into the ring, and the
// tap average is added to the dry signal. Reverb-free styles only.
struct GalaxyModel
{
    static constexpr double rate = 48000.0;
    static constexpr float twoPi = juce::MathConstants<float>::twoPi;
    static constexpr int size = 262144;
    std::array<std::vector<float>, 2> line { std::vector<float> (size), std::vector<float> (size) };
    int writeIndex = 0;
    float lp[2] {}, hp[2] {}, slow = 0.0f, fast = 0.0f;
    juce::SmoothedValue<float> timeMs, mix, feedback;
    std::array<bool, 3> taps {};

    GalaxyModel (std::array<bool, 3> enabled, float p1, float amount, float p2)
        : taps (enabled)
    {
        timeMs.reset (rate, 0.08);
        mix.reset (rate, 0.02);
        feedback.reset (rate, 0.02);
        timeMs.setCurrentAndTargetValue (60.0f + 620.0f * p1);
        mix.setCurrentAndTargetValue (amount);
        feedback.setCurrentAndTargetValue (p2);
    }

    void render (juce::AudioBuffer<float>& buffer, int start, int n)
    {
        const auto fs = (float) rate;
        const float aL = 1.0f - std::exp (-twoPi * 4200.0f / fs);
        const float aH = 1.0f - std::exp (-twoPi * 120.0f / fs);
        const float fractions[3] = { 0.33f, 0.66f, 1.0f };
        const int k = (int) taps[0] + (int) taps[1] + (int) taps[2];

        for (int j = start; j < start + n; ++j)
        {
            slow += twoPi * 0.6f / fs;
            if (slow > twoPi)
                slow -= twoPi;
            fast += twoPi * 6.3f / fs;
            if (fast > twoPi)
                fast -= twoPi;
            const float w = 1.0f + 0.003f * std::sin (slow) + 0.0015f * std::sin (fast);
            const float d = timeMs.getNextValue() * 0.001f * fs;
            const float m = mix.getNextValue();
            const float fb = feedback.getNextValue();

            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto& l = line[(size_t) c];
                float s = 0.0f;
                for (int t = 0; t < 3; ++t)
                {
                    if (! taps[(size_t) t])
                        continue;
                    float p = (float) writeIndex - fractions[t] * w * d;
                    while (p < 0.0f)
                        p += (float) size;
                    const int i = (int) p;
                    const float f = p - (float) i;
                    s += (1.0f - f) * l[(size_t) (i & (size - 1))] + f * l[(size_t) ((i + 1) & (size - 1))];
                }
                s /= (float) k;
                lp[c] += (s - lp[c]) * aL;
                hp[c] += (lp[c] - hp[c]) * aH;
                const float x = buffer.getSample (c, j);
                l[(size_t) writeIndex] = x + std::tanh ((lp[c] - hp[c]) * fb * 1.35f);
                buffer.setSample (c, j, x + s * m);
            }
            writeIndex = (writeIndex + 1) & (size - 1);
        }
    }
};

} // namespace models
