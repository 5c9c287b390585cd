#include "modules/Chorus.h"

#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
// 9.8 ms at most (Dimension at full depth) is about 1882 samples at 192 kHz.
constexpr int delayLength = 8192;
constexpr float shortestDelayMs = 0.4f;
} // namespace

void Chorus::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    bufferSize = delayLength;
    bufferMask = delayLength - 1;
    for (auto& line : delayBuffer)
        line.assign ((size_t) bufferSize, 0.0f);
    writeIndex = 0;
    mix.reset (sampleRate, 0.02);
    ModuleHelpers::snap (mix);
    reset();
}

void Chorus::reset()
{
    for (auto& line : delayBuffer)
        std::fill (line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    lfoPhase[0] = 0.0f;
    lfoPhase[1] = 1.7f;
    wetLp[0] = wetLp[1] = 0.0f;
}

void Chorus::setMix (float v) { ModuleHelpers::setTarget (mix, juce::jlimit (0.0f, 1.0f, v)); }

void Chorus::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (mix))
    {
        mix.skip (n);
        return;
    }

    const auto& mode = modes[(size_t) juce::jlimit (0, 3, style)];
    const auto fs = (float) sampleRate;
    const float depth = mode.depthMs * depthScale;
    const float incA = twoPi * mode.rateA * rateScale / fs;
    const float incB = twoPi * mode.rateB * rateScale / fs;
    const float b = 1.0f - std::exp ((-twoPi * 9000.0f) / fs);
    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);

    float* data[2] {};
    float* lines[2] {};
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        lines[c] = delayBuffer[(size_t) c].data();
    }
    const float offsets[2] { 0.0f, pi };

    for (int j = 0; j < n; ++j)
    {
        const float m = mix.getNextValue();

        for (int c = 0; c < channels; ++c)
        {
            float* line = lines[c];
            const float sA = std::sin (offsets[c] + lfoPhase[0]);
            const float sB = std::sin (offsets[c] + lfoPhase[1]);

            const float x = data[c][j];
            line[writeIndex] = x;

            const float d = std::max (shortestDelayMs, (sB * mode.weightB + sA * mode.weightA) * depth + mode.baseMs);
            float r = (float) writeIndex - d * 0.001f * fs;
            while (r < 0.0f)
                r += (float) bufferSize;
            // r is not negative here, so truncation is the floor.
            const int whole = (int) r;
            const int i0 = whole & bufferMask;
            const float f = r - (float) whole;
            const float y = f * line[(i0 + 1) & bufferMask] + (1.0f - f) * line[i0];

            wetLp[c] += (y - wetLp[c]) * b;
            data[c][j] = wetLp[c] * m + x * (1.0f - m);
        }

        lfoPhase[0] += incA;
        if (lfoPhase[0] > twoPi)
            lfoPhase[0] -= twoPi;
        lfoPhase[1] += incB;
        if (lfoPhase[1] > twoPi)
            lfoPhase[1] -= twoPi;
        writeIndex = (writeIndex + 1) & bufferMask;
    }

    buffer.setNotClear();
}
