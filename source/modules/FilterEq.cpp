#include "modules/FilterEq.h"

#include "modules/FastMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float minHz = 40.0f, sweepSpan = 450.0f, maxSweepHz = 18000.0f;
constexpr float floorHz = 20.0f, ceilingRatio = 0.45f;
constexpr float attackSeconds = 0.005f, releaseSeconds = 0.08f;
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
    constexpr float pi = juce::MathConstants<float>::pi;

    const float k = 1.0f / (0.7f * std::pow (34.0f, reso));
    const float m = 1.0f + 6.0f * drive;
    // The envelope steps only differ by direction, so their exponentials are taken once per block.
    const float attackStep = 1.0f - std::exp (-1.0f / (attackSeconds * fs));
    const float releaseStep = 1.0f - std::exp (-1.0f / (releaseSeconds * fs));
    const float ceiling = ceilingRatio * fs;
    const auto limited = [ceiling] (float hz)
    { return hz < floorHz ? floorHz : std::min (hz, ceiling); };

    // Without the sweep and with the cutoff at rest every sample has the same tangent.
    const bool steady = style != sweep && ! freq.isSmoothing();
    const float steadyG = FastMath::tan (pi * limited (freq.getTargetValue()) / fs);
    const double logOfTwo = std::log (2.0);

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    // In chunks: the driven input, the envelope and the tangents first (they do not depend on
    // the filter), then the filter itself, both channels in one pass.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float cutoff[chunk];
        for (int j = 0; j < length; ++j)
            cutoff[j] = freq.getNextValue();

        float driven[2][chunk], tangent[2][chunk];
        for (int c = 0; c < channels; ++c)
        {
            const float* x = data[c] + start;
            float* xd = driven[c];
            for (int j = 0; j < length; ++j)
                xd[j] = m * x[j];
            FastMath::tanh (xd, xd, length);
            for (int j = 0; j < length; ++j)
                xd[j] = x[j] * (1.0f - drive) + 0.5f * drive * xd[j];

            float* g = tangent[c];
            if (steady)
                continue;

            if (style == sweep)
            {
                float& e = env[c];
                for (int j = 0; j < length; ++j)
                {
                    const float level = std::abs (xd[j]);
                    e += (level - e) * (level > e ? attackStep : releaseStep);
                    g[j] = 3.0f * e;
                }
                FastMath::pow (logOfTwo, g, g, length);
                for (int j = 0; j < length; ++j)
                    g[j] = pi * limited (juce::jlimit (minHz, maxSweepHz, cutoff[j] * g[j])) / fs;
            }
            else
            {
                for (int j = 0; j < length; ++j)
                    g[j] = pi * limited (cutoff[j]) / fs;
            }
            FastMath::tan (g, g, length);
        }

        for (int j = 0; j < length; ++j)
        {
            float band[2] {}, low[2] {}, saturated[2] {};
            for (int c = 0; c < channels; ++c)
            {
                const float g = steady ? steadyG : tangent[c][j];
                const float s1 = ic1eq[c];
                const float s2 = ic2eq[c];
                const float a1 = 1.0f / (1.0f + g * (g + k));
                const float a2 = g * a1;
                const float a3 = g * a2;
                const float diff = driven[c][j] - s2;
                band[c] = a1 * s1 + a2 * diff;
                low[c] = s2 + a2 * s1 + a3 * diff;
                saturated[c] = 0.8f * (2.0f * band[c] - s1);
            }

            // Saturating the first integrator keeps high resonance from running away; both
            // channels' tangents are taken together.
            FastMath::tanh (saturated[0], saturated[1]);

            for (int c = 0; c < channels; ++c)
            {
                const float xd = driven[c][j];
                ic1eq[c] = 1.25f * saturated[c];
                ic2eq[c] = 2.0f * low[c] - ic2eq[c];

                float out;
                switch (style)
                {
                    case bandpass:
                        out = band[c];
                        break;
                    case highpass:
                        out = xd - k * band[c] - low[c];
                        break;
                    case notch:
                        out = xd - k * band[c];
                        break;
                    default:
                        out = low[c];
                        break;
                }
                data[c][start + j] = out;
            }
        }
    }

    buffer.setNotClear();
}
