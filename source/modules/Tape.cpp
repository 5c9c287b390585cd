#include "modules/Tape.h"

#include "modules/FastMath.h"
#include "modules/ModuleHelpers.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr float wowHz = 0.7f, flutterHz = 8.5f;
constexpr float attackSeconds = 0.004f, releaseSeconds = 0.15f;
constexpr float rumbleHz = 40.0f;
constexpr float toneLowHz = 6000.0f, toneSpanHz = 5000.0f;
constexpr float bumpHz = 70.0f, bumpQ = 0.9f, bumpGain = 1.4125376f; // +3 dB
constexpr double maxDelaySeconds = 0.05;

// juce::Random's generator: a 48-bit linear congruence.
constexpr std::uint64_t randomMultiplier = 0x5deece66dull, randomIncrement = 11, randomMask = 0xffffffffffffull;

typedef float Quad __attribute__ ((vector_size (16)));
Quad splatQuad (float v) { return Quad { v, v, v, v }; }
} // namespace

void Tape::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    const auto narrowed = ModuleHelpers::narrowedSpec (spec);

    wowDelay.prepare (narrowed);
    wowDelay.setMaximumDelayInSamples ((int) (maxDelaySeconds * sampleRate) + 4);

    rumbleCut.prepare (narrowed);
    rumbleCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    rumbleCut.setCutoffFrequency (rumbleHz);
    toneFilter.prepare (narrowed);
    toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    for (auto& f : headBump)
    {
        f.coefficients = headBumpCoefficients;
        f.reset();
    }

    dryBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    amountRamp.assign (spec.maximumBlockSize, 0.0f);
    amount.reset (sampleRate, 0.02);
    ModuleHelpers::snap (amount);

    const auto fs = (float) sampleRate;
    envCoeff[0] = std::exp (-1.0f / (attackSeconds * fs));
    envCoeff[1] = std::exp (-1.0f / (releaseSeconds * fs));

    updateTone();
    reset();
}

void Tape::reset()
{
    wowDelay.reset();
    rumbleCut.reset();
    toneFilter.reset();
    for (auto& f : headBump)
        f.reset();

    for (int c = 0; c < 2; ++c)
    {
        lfoPhase[c] = 0.0f;
        dcIn[c] = dcOut[c] = envelope[c] = 0.0f;
    }
}

void Tape::setAmount (float v) { ModuleHelpers::setTarget (amount, juce::jlimit (0.0f, 1.0f, v)); }

void Tape::updateTone()
{
    // Below about 22 kHz sampling the tone range passes Nyquist, where the filter blows up.
    toneFilter.setCutoffFrequency (std::min (toneLowHz + toneSpanHz * tone, 0.49f * (float) sampleRate));
    // Assigning an array rewrites the existing storage; the peak formula is the framework's own.
    *headBumpCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, bumpHz, bumpQ, bumpGain);
    toneDirty = false;
}

void Tape::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (amount))
    {
        amount.skip (n);
        return;
    }

    if (toneDirty)
        updateTone();

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);
    const bool steady = ! amount.isSmoothing();
    ModuleHelpers::fillRamp (amountRamp, amount, n);

    const auto fs = (float) sampleRate;
    const float wowStep = twoPi * wowHz / fs;
    const float flutterStep = twoPi * flutterHz / fs;
    const float depthMs = 0.05f + 1.05f * flutter;
    // A steady Amount gives one normalisation for the whole block.
    const float steadyNorm = n > 0 ? 1.0f / std::tanh (1.0f + 3.2f * amountRamp[0]) : 1.0f;

    float* data[2] {};
    const float* dry[2] {};
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        dry[c] = dryBuffer.getReadPointer (c);
    }

    // The head bump is a second-order section; its state stays in registers for the block.
    IirFilter::Section bump[2] {};
    bool bumpInline = true;
    float bump0[2] {}, bump1[2] {};
    for (int c = 0; c < channels; ++c)
    {
        bumpInline = bumpInline && headBump[c].getSection (bump[c]);
        bump0[c] = headBump[c].state[0];
        bump1[c] = headBump[c].state[1];
    }

    const auto rumbleK = rumbleCut.getCoefficients();
    const auto toneK = toneFilter.getCoefficients();
    float rumble1[2] {}, rumble2[2] {}, tone1[2] {}, tone2[2] {};
    for (int c = 0; c < channels; ++c)
    {
        rumble1[c] = rumbleCut.s1[(size_t) c];
        rumble2[c] = rumbleCut.s2[(size_t) c];
        tone1[c] = toneFilter.s1[(size_t) c];
        tone2[c] = toneFilter.s2[(size_t) c];
    }

    // In chunks: everything that does not feed back (envelope, saturation, LFO sines, hiss)
    // for the whole chunk first, then the delay and filter recursions sample by sample. The
    // channel count is a constant inside, so the per-channel states live in registers.
    constexpr int chunk = 64;
    std::uint64_t seed = (std::uint64_t) noise.getSeed();
    const auto run = [&] (auto channelCount)
    {
        constexpr int C = decltype (channelCount)::value;

        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            const float* const ramp = amountRamp.data() + start;
            float shaped[2][chunk];
            float hiss[2][chunk];

            // Both envelopes in one pass: their recursions overlap.
            float e[2] { envelope[0], envelope[1] };
            for (int j = 0; j < m; ++j)
                for (int c = 0; c < C; ++c)
                {
                    const float ax = std::abs (data[c][start + j]);
                    const float k = e[c] < ax ? envCoeff[0] : envCoeff[1];
                    e[c] = k * e[c] + (1.0f - k) * ax;
                    hiss[c][j] = e[c];
                }

            for (int c = 0; c < C; ++c)
            {
                envelope[c] = e[c];
                const float* const x = data[c] + start;
                const float* const levels = hiss[c];
                // Loud passages are driven up to 30 % less. Lane-wise, the same operations as
                // one sample at a time; the quotient only counts above 0.25, where the clamp
                // leaves the level as it is.
                int j = 0;
                for (; j + 4 <= m; j += 4)
                {
                    Quad level, in, a;
                    std::memcpy (&level, levels + j, sizeof (Quad));
                    std::memcpy (&in, x + j, sizeof (Quad));
                    std::memcpy (&a, ramp + j, sizeof (Quad));
                    const Quad floor = splatQuad (0.25f), one = splatQuad (1.0f);
                    const Quad back = one - 0.4f * (one - floor / (level < floor ? floor : level));
                    const Quad g = level <= floor ? one : back;
                    const Quad out = g * in * (one + 3.2f * a);
                    std::memcpy (shaped[c] + j, &out, sizeof (Quad));
                }
                for (; j < m; ++j)
                {
                    const float level = levels[j];
                    const float g = level <= 0.25f ? 1.0f : 1.0f - 0.4f * (1.0f - 0.25f / level);
                    shaped[c][j] = g * x[j] * (1.0f + 3.2f * ramp[j]);
                }
                FastMath::tanh (shaped[c], shaped[c], m);
            }

            // The noise draws, in the order the samples take them (channel by channel within a
            // sample): the generator's own recurrence, stepped inline.
            float r[2][chunk];
            for (int j = 0; j < m; ++j)
                for (int c = 0; c < C; ++c)
                {
                    seed = (seed * randomMultiplier + randomIncrement) & randomMask;
                    const float v = (float) (std::uint32_t) (seed >> 16) / 4294967296.0f;
                    r[c][j] = std::min (v == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : v, 0.9999999f);
                }
            for (int c = 0; c < C; ++c)
                for (int j = 0; j < m; ++j)
                    hiss[c][j] = (2.0f * r[c][j] - 1.0f) * (0.0002f + 0.0018f * hiss[c][j]);

            float wow[chunk], flutterSine[chunk];
            for (int j = 0; j < m; ++j)
            {
                wow[j] = std::sin (lfoPhase[0]);
                flutterSine[j] = std::sin (lfoPhase[1]);
                lfoPhase[0] += wowStep;
                lfoPhase[1] += flutterStep;
                for (auto& phase : lfoPhase)
                    if (phase >= twoPi)
                        phase -= twoPi;
            }

            // The DC blocker and the wow delay first, then the three filters and the blend: two
            // short loops whose recursions overlap better than one long one.
            float dcX[2] { dcIn[0], dcIn[1] }, dcY[2] { dcOut[0], dcOut[1] };
            float* const delayed[2] { shaped[0], shaped[1] };
            for (int j = 0; j < m; ++j)
            {
                const float norm = steady ? steadyNorm : 1.0f / std::tanh (1.0f + 3.2f * ramp[j]);
                // Both channels read at the same delay; a negative request keeps the last one.
                const float delaySamples = ((0.65f * wow[j] + 0.35f * flutterSine[j]) * depthMs + 6.0f) * 0.001f * fs;
                if (delaySamples >= 0.0f)
                    wowDelay.setDelay (delaySamples);

                for (int c = 0; c < C; ++c)
                {
                    const float y = shaped[c][j] * norm;
                    const float out = y - dcX[c] + 0.995f * dcY[c];
                    dcX[c] = y;
                    dcY[c] = out;

                    wowDelay.pushSample (c, out + hiss[c][j]);
                    delayed[c][j] = wowDelay.popSample (c);
                }
            }

            for (int j = 0; j < m; ++j)
            {
                const int i = start + j;
                const float a = ramp[j];
                for (int c = 0; c < C; ++c)
                {
                    float w = delayed[c][j];
                    w = bumpInline ? bump[c].tick (w, bump0[c], bump1[c]) : headBump[c].processSample (w);
                    w = rumbleK.tickAs<TptFilter::Type::highpass> (w, rumble1[c], rumble2[c]);
                    w = toneK.tickAs<TptFilter::Type::lowpass> (w, tone1[c], tone2[c]);

                    data[c][i] = dry[c][i] * (1.0f - a) + w * a;
                }
            }
            for (int c = 0; c < C; ++c)
            {
                dcIn[c] = dcX[c];
                dcOut[c] = dcY[c];
            }
        }
    };

    if (channels == 2)
        run (std::integral_constant<int, 2>());
    else if (channels == 1)
        run (std::integral_constant<int, 1>());
    else
        run (std::integral_constant<int, 0>());
    noise.setSeed ((juce::int64) seed);

    for (int c = 0; c < channels; ++c)
    {
        if (bumpInline)
        {
            headBump[c].state[0] = bump0[c];
            headBump[c].state[1] = bump1[c];
        }
        rumbleCut.s1[(size_t) c] = rumble1[c];
        rumbleCut.s2[(size_t) c] = rumble2[c];
        toneFilter.s1[(size_t) c] = tone1[c];
        toneFilter.s2[(size_t) c] = tone2[c];
    }

    buffer.setNotClear();
}
