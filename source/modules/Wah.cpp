#include "modules/Wah.h"

#include "modules/FastMath.h"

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

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);
    // The ladders in locals for the block, so their states stay in registers.
    Ladder state[2] { ladder[0], ladder[1] };

    for (int i = 0; i < n; ++i)
    {
        float s;
        if (hostPlaying)
        {
            // Derived from the host position, so every instance sweeps in phase with the beat.
            s = (float) std::sin (twoPi * rate * (blockPpq + i * bpm / 60.0 / sampleRate));
        }
        else
        {
            lfoPhase = (float) (lfoPhase + freeStep);
            if (lfoPhase > twoPiF)
                lfoPhase -= twoPiF;
            s = std::sin (lfoPhase);
        }

        const float cutoff = juce::jlimit (minCutoffHz, maxCutoffHz, 90.0f + 610.0f * range + 4600.0f * (0.5f + 0.5f * s));
        const float f0 = juce::jlimit (0.0f, 0.99f, 2.0f * cutoff / fs);
        const float f = 1.16f * f0;
        const float f2 = f * f;
        const float gain = 0.35013f * f2 * f2;
        const float fb = 0.985f * reso * (1.0f - 0.15f * f2);

        float resonance[2] { state[0].y4, state[1].y4 };
        FastMath::tanh (resonance[0], resonance[1]);

        for (int c = 0; c < channels; ++c)
        {
            auto& l = state[c];
            const float x = data[c][i];
            float u = (x - fb * resonance[c]) * gain;

            for (int stage = 0; stage < 3; ++stage)
            {
                const float y = u + 0.3f * l.in[stage] + (1.0f - f) * l.out[stage];
                l.in[stage] = u;
                l.out[stage] = y;
                u = y;
            }
            l.y4 = u + 0.3f * l.in[3] + (1.0f - f) * l.y4;
            l.in[3] = u;

            data[c][i] = (1.0f - mix) * x + mix * l.y4;
        }
    }

    ladder[0] = state[0];
    ladder[1] = state[1];

    if (channels > 0)
        buffer.setNotClear();
}
