#include "modules/Tape.h"

#include "modules/FastMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr float wowHz = 0.7f, flutterHz = 8.5f;
constexpr float attackSeconds = 0.004f, releaseSeconds = 0.15f;
constexpr float rumbleHz = 40.0f;
constexpr float toneLowHz = 6000.0f, toneSpanHz = 5000.0f;
constexpr float bumpHz = 70.0f, bumpQ = 0.9f, bumpGain = 1.4125376f; // +3 dB
constexpr double maxDelaySeconds = 0.05;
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

    // In chunks: the envelope and the saturator's input first, the saturator for the whole chunk
    // at once, then the rest of the chain sample by sample.
    constexpr int chunk = 64;
    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        float shaped[2][chunk];
        float levels[2][chunk];

        for (int c = 0; c < channels; ++c)
        {
            float e = envelope[c];
            for (int j = 0; j < m; ++j)
            {
                const float x = data[c][start + j];
                const float ax = std::abs (x);
                const float k = e < ax ? envCoeff[0] : envCoeff[1];
                e = k * e + (1.0f - k) * ax;
                levels[c][j] = e;

                // Loud passages are driven up to 30 % less.
                const float g = e <= 0.25f ? 1.0f : 1.0f - 0.4f * (1.0f - 0.25f / e);
                const float drive = 1.0f + 3.2f * amountRamp[(size_t) (start + j)];
                shaped[c][j] = g * x * drive;
            }
            envelope[c] = e;
            FastMath::tanh (shaped[c], shaped[c], m);
        }

        for (int j = 0; j < m; ++j)
        {
            const int i = start + j;
            const float s0 = std::sin (lfoPhase[0]);
            const float s1 = std::sin (lfoPhase[1]);
            lfoPhase[0] += wowStep;
            lfoPhase[1] += flutterStep;
            for (auto& phase : lfoPhase)
                if (phase >= twoPi)
                    phase -= twoPi;

            const float a = amountRamp[(size_t) i];
            const float norm = steady ? steadyNorm : 1.0f / std::tanh (1.0f + 3.2f * a);
            const float delaySamples = ((0.65f * s0 + 0.35f * s1) * depthMs + 6.0f) * 0.001f * fs;

            for (int c = 0; c < channels; ++c)
            {
                const float y = shaped[c][j] * norm;
                const float out = y - dcIn[c] + 0.995f * dcOut[c];
                dcIn[c] = y;
                dcOut[c] = out;

                const float r = std::min (noise.nextFloat(), 0.9999999f);
                const float hiss = (2.0f * r - 1.0f) * (0.0002f + 0.0018f * levels[c][j]);

                wowDelay.pushSample (c, out + hiss);
                float w = wowDelay.popSample (c, delaySamples);
                w = bumpInline ? bump[c].tick (w, bump0[c], bump1[c]) : headBump[c].processSample (w);
                w = rumbleK.tick (w, rumble1[c], rumble2[c]);
                w = toneK.tick (w, tone1[c], tone2[c]);

                data[c][i] = dry[c][i] * (1.0f - a) + w * a;
            }
        }
    }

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
