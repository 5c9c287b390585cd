#include "modules/Chorus.h"

#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr float pi = juce::MathConstants<float>::pi;
// 9.8 ms at most (Dimension at full depth) is about 1882 samples at 192 kHz.
constexpr int delayLength = 8192;
constexpr float shortestDelayMs = 0.4f;
constexpr int runLength = 64;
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

    // A run's inputs all go into the lines before its reads: every read lies behind the sample's
    // own write, and none reaches round the line to the run's later writes, as long as the
    // longest delay stays clear of the run.
    const float longestMs = std::max (shortestDelayMs, (std::abs (mode.weightA) + std::abs (mode.weightB)) * std::abs (depth) + mode.baseMs);
    const bool runsFit = longestMs * 0.001f * fs * 1.01f + 2.0f < (float) (bufferSize - runLength);
    const int run = runsFit ? runLength : 1;

    for (int first = 0; first < n; first += run)
    {
        const int length = std::min (run, n - first);

        float mixes[runLength], sines[2][2][runLength];
        for (int j = 0; j < length; ++j)
        {
            mixes[j] = mix.getNextValue();
            for (int c = 0; c < channels; ++c)
            {
                sines[c][0][j] = std::sin (offsets[c] + lfoPhase[0]);
                sines[c][1][j] = std::sin (offsets[c] + lfoPhase[1]);
            }
            lfoPhase[0] += incA;
            if (lfoPhase[0] > twoPi)
                lfoPhase[0] -= twoPi;
            lfoPhase[1] += incB;
            if (lfoPhase[1] > twoPi)
                lfoPhase[1] -= twoPi;
        }

        float delayed[2][runLength];
        for (int c = 0; c < channels; ++c)
        {
            float* line = lines[c];
            const float* x = data[c] + first;
            for (int j = 0; j < length; ++j)
                line[(writeIndex + j) & bufferMask] = x[j];

            for (int j = 0; j < length; ++j)
            {
                const float d = std::max (shortestDelayMs, (sines[c][1][j] * mode.weightB + sines[c][0][j] * mode.weightA) * depth + mode.baseMs);
                float r = (float) ((writeIndex + j) & bufferMask) - d * 0.001f * fs;
                while (r < 0.0f)
                    r += (float) bufferSize;
                // r is not negative here, so truncation is the floor.
                const int whole = (int) r;
                const int i0 = whole & bufferMask;
                const float f = r - (float) whole;
                delayed[c][j] = f * line[(i0 + 1) & bufferMask] + (1.0f - f) * line[i0];
            }
        }

        // Both channels' wet filters side by side, so that their recursions overlap.
        if (channels == 2)
        {
            float lp0 = wetLp[0], lp1 = wetLp[1];
            float* x0 = data[0] + first;
            float* x1 = data[1] + first;
            for (int j = 0; j < length; ++j)
            {
                const float m = mixes[j];
                lp0 += (delayed[0][j] - lp0) * b;
                lp1 += (delayed[1][j] - lp1) * b;
                x0[j] = lp0 * m + x0[j] * (1.0f - m);
                x1[j] = lp1 * m + x1[j] * (1.0f - m);
            }
            wetLp[0] = lp0;
            wetLp[1] = lp1;
        }
        else if (channels == 1)
        {
            float lp = wetLp[0];
            float* x = data[0] + first;
            for (int j = 0; j < length; ++j)
            {
                lp += (delayed[0][j] - lp) * b;
                x[j] = lp * mixes[j] + x[j] * (1.0f - mixes[j]);
            }
            wetLp[0] = lp;
        }

        writeIndex = (writeIndex + length) & bufferMask;
    }

    buffer.setNotClear();
}
