#include "modules/Wah.h"

#include "dsp/LadderFilter.h"
#include "dsp/VectorMath.h"

namespace
{
constexpr float minCutoffHz = 80.0f, maxCutoffHz = 7000.0f;
} // namespace

void Wah::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void Wah::reset()
{
    for (auto& l : ladder)
        l = Ladder {};
    lfoPhase = 0.0f;
}

void Wah::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // Two channels at most, whatever the preparation: the ladder keeps state for two.
    const int channels = std::min (buffer.getNumChannels(), 2);
    const double rate = style >= 0 && style < (int) cyclesPerBeat.size() ? cyclesPerBeat[(size_t) style]
                                                                         : otherCyclesPerBeat;
    const auto fs = (float) sampleRate;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr float twoPiF = juce::MathConstants<float>::twoPi;
    const double freeStep = rate * (bpm / 60.0) * twoPi / sampleRate;

    float* const left = channels > 0 ? buffer.getWritePointer (0) : nullptr;
    float* const right = channels > 1 ? buffer.getWritePointer (1) : left;

    // Both ladders as the lanes of one pass; for one channel the second lane is scratch.
    const int second = channels > 1 ? 1 : 0;
    LadderFilter::State state;
    for (int lane = 0; lane < 2; ++lane)
    {
        const auto& l = ladder[lane == 0 ? 0 : second];
        for (int k = 0; k < 4; ++k)
            state.in[k][lane] = l.in[k];
        for (int k = 0; k < 3; ++k)
            state.out[k][lane] = l.out[k];
        state.y4[lane] = l.y4;
    }

    // In chunks: the sweep's coefficients first (they do not depend on the audio), then the
    // ladders, whose every sample waits on the previous one.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int length = std::min (chunk, n - start);
        float sine[chunk];

        if (hostPlaying)
        {
            for (int j = 0; j < length; ++j)
            {
                // Derived from the host position, so every instance sweeps in phase with the beat.
                const int i = start + j;
                sine[j] = (float) std::sin (twoPi * rate * (blockPpq + i * bpm / 60.0 / sampleRate));
            }
        }
        else
        {
            for (int j = 0; j < length; ++j)
            {
                lfoPhase = (float) (lfoPhase + freeStep);
                if (lfoPhase > twoPiF)
                    lfoPhase -= twoPiF;
                sine[j] = lfoPhase;
            }
            VectorMath::sin (sine, sine, length);
        }

        if (channels == 0)
            continue;

        float gain[chunk], feedback[chunk], pole[chunk];
        for (int j = 0; j < length; ++j)
        {
            const float cutoff = juce::jlimit (minCutoffHz, maxCutoffHz, rangeLowHz + rangeSpanHz * range + 4600.0f * (0.5f + 0.5f * sine[j]));
            const float f0 = juce::jlimit (0.0f, 0.99f, 2.0f * cutoff / fs);
            const float f = 1.16f * f0;
            const float f2 = f * f;
            gain[j] = 0.35013f * f2 * f2;
            feedback[j] = 0.985f * reso * (1.0f - 0.15f * f2);
            pole[j] = 1.0f - f;
        }

        LadderFilter::Chunk c;
        c.gain = gain;
        c.feedback = feedback;
        c.pole = pole;
        c.mix = mix;
        c.left = left + start;
        c.right = right + start;
        c.length = length;
        LadderFilter::run (c, state);
    }

    for (int c = 0; c < channels; ++c)
    {
        for (int k = 0; k < 4; ++k)
            ladder[c].in[k] = state.in[k][c];
        for (int k = 0; k < 3; ++k)
            ladder[c].out[k] = state.out[k][c];
        ladder[c].y4 = state.y4[c];
    }

    if (channels > 0)
        buffer.setNotClear();
}
