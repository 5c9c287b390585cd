#include "modules/Galaxy.h"

#include "dsp/FastMath.h"
#include "dsp/SmootherRun.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr int delayLength = 262144; // 2^18: 680 ms plus the wobble fits even at 192 kHz

constexpr int runLength = 64;

using Pair = FastMath::Pair;

float wobbleOf (float slow, float fast) { return 1.0f + 0.003f * slow + 0.0015f * fast; }

// The wobble of the taps' delay from its LFOs' phases, exactly as std::sin's values give it: it
// rounds to 1.2e-7, and one step of that moves a long delay's read by up to a sixtieth of a
// sample, far more than a rounding of the input moves the output. The wobble only rises with
// either sine, so where the wobbles at the vector sines' margin either side agree, they are
// std::sin's too; elsewhere (a few per cent of samples) std::sin decides. The n slow phases come
// first in `phases`, then the n fast ones.
void wobbles (const float* phases, float* wobble, int n)
{
    constexpr float margin = VectorMath::sinMargin;
    float sines[2 * runLength];
    VectorMath::sin (phases, sines, 2 * n);
    bool settled[runLength];
    for (int j = 0; j < n; ++j)
    {
        const float slow = sines[j], fast = sines[n + j];
        wobble[j] = wobbleOf (slow - margin, fast - margin);
        settled[j] = wobble[j] == wobbleOf (slow + margin, fast + margin);
    }
    for (int j = 0; j < n; ++j)
        if (! settled[j])
            wobble[j] = wobbleOf (std::sin (phases[j]), std::sin (phases[n + j]));
}

// The mean of the enabled taps' linear reads, both channels side by side; a mono block reads its
// one channel into both lanes.
template <int tapCount, bool mono>
void readTaps (const Pair* line, int mask, const int (&lower)[3][runLength], const float (&weight)[3][runLength], Pair* sums, int length)
{
    for (int j = 0; j < length; ++j)
    {
        Pair s {};
        for (int k = 0; k < tapCount; ++k)
        {
            const int i0 = lower[k][j], i1 = (i0 + 1) & mask;
            const float f = weight[k][j];
            Pair a = line[i0], b = line[i1];
            if constexpr (mono)
            {
                a = Pair { a[0], a[0] };
                b = Pair { b[0], b[0] };
            }
            s += f * b + (1.0f - f) * a;
        }
        sums[j] = s / (float) tapCount;
    }
}

template <int tapCount>
void readTaps (bool mono, const Pair* line, int mask, const int (&lower)[3][runLength], const float (&weight)[3][runLength], Pair* sums, int length)
{
    if (mono)
        readTaps<tapCount, true> (line, mask, lower, weight, sums, length);
    else
        readTaps<tapCount, false> (line, mask, lower, weight, sums, length);
}
} // namespace

void Galaxy::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    bufferSize = delayLength;
    bufferMask = delayLength - 1;
    delayLine.assign ((size_t) bufferSize, Pair {});
    writeIndex = 0;

    const auto blockSize = (int) spec.maximumBlockSize;
    wetBuffer.setSize (numChannels, blockSize);
    reverbBuffer.setSize (numChannels, blockSize);
    mixRamp.assign ((size_t) blockSize, 0.0f);

    reverb.prepare (ModuleHelpers::narrowedSpec (spec));
    CombReverb::Parameters params;
    params.roomSize = 0.7f;
    params.damping = 0.5f;
    params.wetLevel = 1.0f / 3.0f;
    params.dryLevel = 0.0f;
    params.width = 1.0f;
    params.freezeMode = 0.0f;
    reverb.setParameters (params);

    time.reset (sampleRate, 0.08);
    mix.reset (sampleRate, 0.02);
    feedback.reset (sampleRate, 0.02);
    ModuleHelpers::snap (time);
    ModuleHelpers::snap (mix);
    ModuleHelpers::snap (feedback);
    reset();
}

void Galaxy::reset()
{
    std::fill (delayLine.begin(), delayLine.end(), Pair {});
    writeIndex = 0;
    for (int c = 0; c < 2; ++c)
        feedbackLow[c] = feedbackHigh[c] = 0.0f;
    lfoPhase[0] = lfoPhase[1] = 0.0f;
    reverb.reset();
}

void Galaxy::setMix (float v) { ModuleHelpers::setTarget (mix, juce::jlimit (0.0f, 1.0f, v)); }

void Galaxy::setTime (float v) { ModuleHelpers::setTarget (time, 60.0f + 620.0f * juce::jlimit (0.0f, 1.0f, v)); }

void Galaxy::setFeedback (float v) { ModuleHelpers::setTarget (feedback, juce::jlimit (0.0f, 1.0f, v)); }

void Galaxy::process (juce::AudioBuffer<float>& buffer)
{
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (mix))
    {
        mix.skip (n);
        feedback.skip (n);
        time.skip (n);
        return;
    }

    // The scratch buffers hold one prepared block; a longer host block is taken in pieces, which
    // gives the same result because every step runs sample by sample.
    const int capacity = wetBuffer.getNumSamples();
    if (capacity == 0)
        return;

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);

    for (int start = 0; start < n; start += capacity)
        processChunk (buffer, start, std::min (capacity, n - start), channels);

    buffer.setNotClear();
}

void Galaxy::processChunk (juce::AudioBuffer<float>& buffer, int start, int n, int channels)
{
    const auto& mode = modes[(size_t) juce::jlimit (0, 4, style)];
    const int tapCount = (int) mode.taps[0] + (int) mode.taps[1] + (int) mode.taps[2];
    const float reverbLevel = mode.reverbLevel;

    const auto fs = (float) sampleRate;
    const float aLow = 1.0f - std::exp ((-twoPi * 4200.0f) / fs);
    const float aHigh = 1.0f - std::exp ((-twoPi * 120.0f) / fs);
    const float keepLow = 1.0f - aLow, keepHigh = 1.0f - aHigh;
    const float slowInc = twoPi * 0.6f / fs;
    const float fastInc = twoPi * 6.3f / fs;
    constexpr float tapFractions[3] = { 0.33f, 0.66f, 1.0f };

    float* data[2] {};
    float* taps[2] {};
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c, start);
        taps[c] = wetBuffer.getWritePointer (c);
    }

    // Samples are taken in runs short enough that no tap reaches into the run itself, so that
    // the run's feedback can be written after all its reads. The delay glides between its
    // present value and its target, and the wobble changes it by at most 0.45 %.
    const float shortest = std::min (time.getCurrentValue(), time.getTargetValue()) * 0.001f * fs;
    const float longest = std::max (time.getCurrentValue(), time.getTargetValue()) * 0.001f * fs;
    const float shortestTap = 0.33f * 0.99f * shortest;
    int run = 1;
    if (longest * 1.01f < (float) (bufferSize - runLength - 2))
    {
        if (shortestTap >= (float) (runLength + 2))
            run = runLength;
        else if (shortestTap >= 3.0f)
            run = (int) shortestTap - 2;
    }

    // The enabled taps in order, so that the read loop below is written for their count.
    int enabled[3] {};
    for (int t = 0, k = 0; t < 3; ++t)
        if (mode.taps[t])
            enabled[k++] = t;

    for (int first = 0; first < n; first += run)
    {
        const int length = std::min (run, n - first);

        float phases[2 * runLength], delay[runLength], fb[runLength];
        for (int j = 0; j < length; ++j)
        {
            lfoPhase[0] += slowInc;
            if (lfoPhase[0] > twoPi)
                lfoPhase[0] -= twoPi;
            lfoPhase[1] += fastInc;
            if (lfoPhase[1] > twoPi)
                lfoPhase[1] -= twoPi;
            phases[j] = lfoPhase[0];
            phases[length + j] = lfoPhase[1];
        }
        SmootherRun::next (time, delay, length);
        SmootherRun::next (mix, mixRamp.data() + first, length);
        SmootherRun::next (feedback, fb, length);
        for (int j = 0; j < length; ++j)
            delay[j] = delay[j] * 0.001f * fs;

        // Where each enabled tap reads: the lower index and the weight of the next.
        float wobble[runLength], here[runLength];
        wobbles (phases, wobble, length);
        for (int j = 0; j < length; ++j)
            here[j] = (float) ((writeIndex + j) & bufferMask);

        int lower[3][runLength];
        float weight[3][runLength];
        const float size = (float) bufferSize;
        for (int k = 0; k < tapCount; ++k)
        {
            const int t = enabled[k];
            float* p = weight[k];
            for (int j = 0; j < length; ++j)
            {
                const float position = here[j] - tapFractions[t] * wobble[j] * delay[j];
                // Never -0 (the delay is positive), so adding a zero leaves it as it is; without
                // a branch, the loop is vectorised.
                p[j] = position + (position < 0.0f ? size : 0.0f);
            }
            // Only a delay longer than the whole line needs more than the one step; runs of more
            // than one sample are only taken when every read lies within the line.
            if (run == 1)
                for (int j = 0; j < length; ++j)
                    while (p[j] < 0.0f)
                        p[j] += (float) bufferSize;
            for (int j = 0; j < length; ++j)
            {
                const int whole = (int) p[j];
                lower[k][j] = whole & bufferMask;
                p[j] = p[j] - (float) whole;
            }
        }

        // Both channels in the lanes of one pass, so that their feedback filters' recursions
        // overlap; a mono block runs its one channel in both.
        const bool mono = channels == 1;
        Pair sums[runLength];
        switch (channels > 0 ? tapCount : 0)
        {
            case 1:
                readTaps<1> (mono, delayLine.data(), bufferMask, lower, weight, sums, length);
                break;
            case 2:
                readTaps<2> (mono, delayLine.data(), bufferMask, lower, weight, sums, length);
                break;
            case 3:
                readTaps<3> (mono, delayLine.data(), bufferMask, lower, weight, sums, length);
                break;
            default:
                std::fill (sums, sums + length, Pair {});
                break;
        }

        float fed[2][runLength];
        // Each one-pole as keep * state + a * input: one multiplication and one addition for the
        // next sample to wait on, not three operations.
        Pair lp { feedbackLow[0], feedbackLow[1] }, hp { feedbackHigh[0], feedbackHigh[1] };
        if (channels > 0)
            for (int j = 0; j < length; ++j)
            {
                const Pair s = sums[j];
                lp = keepLow * lp + aLow * s;
                hp = keepHigh * hp + aHigh * lp;
                const Pair y = (lp - hp) * fb[j] * 1.35f;
                fed[0][j] = y[0];
                fed[1][j] = y[1];
                taps[0][first + j] = s[0];
                taps[channels - 1][first + j] = channels == 2 ? s[1] : s[0];
            }

        Pair* line = delayLine.data();
        for (int c = 0; c < channels; ++c)
        {
            feedbackLow[c] = lp[c];
            feedbackHigh[c] = hp[c];
            VectorMath::tanh (fed[c], fed[c], length);
            const float* x = data[c] + first;
            for (int j = 0; j < length; ++j)
                line[(writeIndex + j) & bufferMask][c] = x[j] + fed[c][j];
        }

        writeIndex = (writeIndex + length) & bufferMask;
    }

    if (channels == 0)
        return;

    if (reverbLevel > 0.0f)
    {
        for (int c = 0; c < channels; ++c)
            reverbBuffer.copyFrom (c, 0, wetBuffer, c, 0, n);

        juce::dsp::AudioBlock<float> block (reverbBuffer);
        auto active = block.getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) n);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (active));

        for (int c = 0; c < channels; ++c)
        {
            auto* out = buffer.getWritePointer (c, start);
            const auto* wet = wetBuffer.getReadPointer (c);
            const auto* rev = reverbBuffer.getReadPointer (c);
            for (int j = 0; j < n; ++j)
                out[j] += (wet[j] + reverbLevel * rev[j]) * mixRamp[(size_t) j];
        }
        return;
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c, start);
        const auto* wet = wetBuffer.getReadPointer (c);
        for (int j = 0; j < n; ++j)
            out[j] += wet[j] * mixRamp[(size_t) j];
    }
}
