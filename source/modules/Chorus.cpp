#include "modules/Chorus.h"

#include "dsp/SmootherRun.h"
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

    // A voice of no weight adds only a zero to the delay (its sine is finite), so its sine is
    // not needed.
    const bool useA = mode.weightA != 0.0f, useB = mode.weightB != 0.0f;

    for (int first = 0; first < n; first += run)
    {
        const int length = std::min (run, n - first);

        float mixes[runLength], phases[2][runLength];
        SmootherRun::next (mix, mixes, length);
        for (int j = 0; j < length; ++j)
        {
            phases[0][j] = lfoPhase[0];
            phases[1][j] = lfoPhase[1];
            lfoPhase[0] += incA;
            if (lfoPhase[0] > twoPi)
                lfoPhase[0] -= twoPi;
            lfoPhase[1] += incB;
            if (lfoPhase[1] > twoPi)
                lfoPhase[1] -= twoPi;
        }

        const int beforeWrap = std::min (length, bufferSize - writeIndex);
        float delayed[2][runLength];
        for (int c = 0; c < channels; ++c)
        {
            float* line = lines[c];
            const float* x = data[c] + first;
            for (int j = 0; j < beforeWrap; ++j)
                line[writeIndex + j] = x[j];
            for (int j = beforeWrap; j < length; ++j)
                line[j - beforeWrap] = x[j];

            float sum[runLength];
            if (useA && useB)
                for (int j = 0; j < length; ++j)
                    sum[j] = std::sin (offsets[c] + phases[1][j]) * mode.weightB + std::sin (offsets[c] + phases[0][j]) * mode.weightA;
            else if (useA)
                for (int j = 0; j < length; ++j)
                    sum[j] = std::sin (offsets[c] + phases[0][j]) * mode.weightA;
            else if (useB)
                for (int j = 0; j < length; ++j)
                    sum[j] = std::sin (offsets[c] + phases[1][j]) * mode.weightB;
            else
                std::fill (sum, sum + length, 0.0f);

            // Written without branches and in two loops, so that each is vectorised; the
            // comparison picks the shortest delay for NaN, as std::max does.
            float position[runLength];
            const int at = writeIndex, mask = bufferMask;
            const float base = mode.baseMs, size = (float) bufferSize;
            for (int j = 0; j < length; ++j)
            {
                const float swept = sum[j] * depth + base;
                position[j] = shortestDelayMs < swept ? swept : shortestDelayMs;
            }
            for (int j = 0; j < length; ++j)
            {
                const float r = (float) ((at + j) & mask) - position[j] * 0.001f * fs;
                // r is never -0 (the delay is positive), so adding a zero leaves it as it is.
                position[j] = r + (r < 0.0f ? size : 0.0f);
            }
            // With runs, no delay reaches past the whole line, so one step above is enough.
            if (! runsFit)
                for (int j = 0; j < length; ++j)
                    while (position[j] < 0.0f)
                        position[j] += (float) bufferSize;

            int lower[runLength];
            for (int j = 0; j < length; ++j)
            {
                // The position is not negative here, so truncation is the floor.
                const int whole = (int) position[j];
                lower[j] = whole & bufferMask;
                position[j] = position[j] - (float) whole;
            }

            for (int j = 0; j < length; ++j)
            {
                const int i0 = lower[j];
                const float f = position[j];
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
