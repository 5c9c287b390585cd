/*
 * Renders a chorus into the caller's buffer one block at a time. The constructor sets the dry/wet
 * mix with no opening ramp; render then takes a Row and two scale factors and overwrites the
 * samples in place. Ring, write index, sine phases and low-pass state carry over between calls, so
 * consecutive blocks join without a seam. The buffer may have at most two channels, since the
 * state is kept for two.
 */
#pragma once

// The chorus algorithm, readable: its four voices and the swept ring read, sample by sample.
#include <array>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

namespace models
{
struct Row
{
    // Rates are in hertz, depth and base delay in milliseconds. A weightB of zero silences the
    // second sine.
    float rateA, rateB, depthMs, baseMs, weightA, weightB;
};
constexpr Row rows[] = {
    { 0.513f, 0.513f, 2.7f, 5.2f, 1.0f, 0.0f },
    { 0.863f, 0.863f, 3.6f, 5.2f, 1.0f, 0.0f },
    { 0.513f, 0.863f, 2.6f, 5.2f, 0.6f, 0.6f },
    { 0.35f, 0.5f, 1.5f, 6.5f, 0.5f, 0.5f },
};

// The chorus written out sample by sample: each channel writes into an 8192-sample ring and
// reads it back at a delay swept by two sines (inverted on the right), smoothed at 9 kHz.
struct ChorusModel
{
    static constexpr float twoPi = juce::MathConstants<float>::twoPi;
    static constexpr float pi = juce::MathConstants<float>::pi;

    std::array<std::vector<float>, 2> line { std::vector<float> (8192), std::vector<float> (8192) };
    int writeIndex = 0;
    float phaseA = 0.0f, phaseB = 1.7f, lp[2] {};
    juce::SmoothedValue<float> mix;
    float fs;

    ChorusModel (double rate, float amount)
        : fs ((float) rate)
    {
        mix.reset (rate, 0.02);
        mix.setCurrentAndTargetValue (amount);
    }

    void render (juce::AudioBuffer<float>& buffer, int start, int n, const Row& row, float rateScale, float depthScale)
    {
        const float depth = row.depthMs * depthScale;
        const float incA = twoPi * row.rateA * rateScale / fs;
        const float incB = twoPi * row.rateB * rateScale / fs;
        const float b = 1.0f - std::exp (-twoPi * 9000.0f / fs);

        for (int j = start; j < start + n; ++j)
        {
            const float m = mix.getNextValue();
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                auto& l = line[(size_t) c];
                const float offset = c == 1 ? pi : 0.0f;
                const float x = buffer.getSample (c, j);
                l[(size_t) writeIndex] = x;
                float d = (std::sin (offset + phaseB) * row.weightB + std::sin (offset + phaseA) * row.weightA) * depth + row.baseMs;
                // Holds the read point behind the sample just written. At depthScale 1 the third
                // row swings 5.2 ± 3.12 ms and stays clear of it.
                d = std::max (d, 0.4f);
                float r = (float) writeIndex - d * 0.001f * fs;
                // With writeIndex 10 and 249.6 samples of delay, r goes from -239.6 to 7952.4, so
                // i0 is 7952 and f is 0.4.
                while (r < 0.0f)
                    r += 8192.0f;
                const int i0 = (int) r & 8191;
                const float f = r - std::floor (r);
                const float y = f * l[(size_t) ((i0 + 1) & 8191)] + (1.0f - f) * l[(size_t) i0];
                lp[c] += (y - lp[c]) * b;
                buffer.setSample (c, j, lp[c] * m + x * (1.0f - m));
            }
            phaseA += incA;
            if (phaseA > twoPi)
                phaseA -= twoPi;
            phaseB += incB;
            if (phaseB > twoPi)
                phaseB -= twoPi;
            writeIndex = (writeIndex + 1) & 8191;
        }
    }
};

} // namespace models
