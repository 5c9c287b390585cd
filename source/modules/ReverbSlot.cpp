#include "modules/ReverbSlot.h"

#include "modules/FastMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr double sendRampSeconds = 0.02;
constexpr double maximumPreDelaySeconds = 0.2;
constexpr double maximumSpringDelaySeconds = 0.05;
constexpr float springLfoHz = 0.7f;
constexpr float springDelaySeconds = 0.008f;
constexpr float springDepthSeconds = 0.0016f;

// Style values outside the table fall to the last voice, as the slot maps them.
const ReverbSlot::Voice& voiceFor (int style)
{
    return ReverbSlot::voices[(size_t) juce::jlimit (0, (int) ReverbSlot::voices.size() - 1, style)];
}
} // namespace

void ReverbSlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);

    const auto narrowed = ModuleHelpers::narrowedSpec (spec);
    reverb.prepare (narrowed);
    highPass.prepare (narrowed);
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.prepare (narrowed);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    preDelay.prepare (narrowed);
    preDelay.setMaximumDelayInSamples ((int) (maximumPreDelaySeconds * sampleRate));
    springDelay.prepare (narrowed);
    springDelay.setMaximumDelayInSamples ((int) (maximumSpringDelaySeconds * sampleRate) + 4);

    for (auto& bank : springAllpass)
        for (size_t s = 0; s < bank.size(); ++s)
        {
            const auto length = std::max (1, (int) std::round (springStageLengths[s] * sampleRate / 44100.0));
            bank[s].buffer.assign ((size_t) length, 0.0f);
            bank[s].index = 0;
        }

    wetBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    sendRamp.assign (spec.maximumBlockSize, 0.0f);
    send.reset (sampleRate, sendRampSeconds);
    ModuleHelpers::snap (send);
    applyStyle();
    reset();
}

void ReverbSlot::reset()
{
    reverb.reset();
    highPass.reset();
    lowPass.reset();
    preDelay.reset();
    springDelay.reset();

    for (auto& bank : springAllpass)
        for (auto& stage : bank)
        {
            std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);
            stage.index = 0;
        }

    springLfoPhase = 0.0f;
}

void ReverbSlot::setSend (float v) { ModuleHelpers::setTarget (send, juce::jlimit (0.0f, 1.0f, v)); }

void ReverbSlot::applyStyle()
{
    const auto& voice = voiceFor (style);
    preDelayMs = voice.preDelayMs;

    const float damping = voice.dampingFollowsTone ? 1.0f - tone : voice.fixedDamping;
    const float roomSize = (size - 0.5f) * 0.4f + voice.roomBase;

    CombReverb::Parameters parameters;
    parameters.roomSize = juce::jlimit (0.0f, 1.0f, roomSize);
    parameters.damping = juce::jlimit (0.0f, 1.0f, damping);
    parameters.wetLevel = 1.0f / 3.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);

    highPass.setCutoffFrequency (voice.lowCutHz);
    // Below about 13 kHz sampling the tone range passes Nyquist, where the filter blows up.
    lowPass.setCutoffFrequency (std::min (2000.0f + 4500.0f * tone, 0.49f * (float) sampleRate));
    paramsDirty = false;
}

void ReverbSlot::process (juce::AudioBuffer<float>& buffer)
{
    // The tails decay for seconds; keep them out of denormal territory.
    juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (send))
    {
        send.skip (n);
        return;
    }

    if (paramsDirty)
        applyStyle();

    ModuleHelpers::fillRamp (sendRamp, send, n);

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    if (channels == 0 || n == 0)
        return;

    ModuleHelpers::copyDry (wetBuffer, buffer, channels, n);
    auto wet = juce::dsp::AudioBlock<float> (wetBuffer).getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) n);
    const juce::dsp::ProcessContextReplacing<float> context (wet);

    highPass.process (context);

    const auto fs = (float) sampleRate;
    const float preDelaySamples = fs * 0.001f * preDelayMs;
    preDelay.setDelay (preDelaySamples);
    for (int c = 0; c < channels; ++c)
    {
        auto* data = wetBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            preDelay.pushSample (c, data[i]);
            data[i] = preDelay.popSample (c);
        }
    }

    const bool spring = voiceFor (style).spring;

    if (spring)
    {
        // The all-pass banks' buffers, lengths and positions in locals for the block.
        constexpr int stages = (int) springStageLengths.size();
        float* stageData[2][stages] {};
        int stageSize[2][stages] {}, stageIndex[2][stages] {};
        float stageCoefficient[2][stages] {};
        float* wetData[2] {};
        for (int c = 0; c < channels; ++c)
        {
            wetData[c] = wetBuffer.getWritePointer (c);
            for (int k = 0; k < stages; ++k)
            {
                auto& stage = springAllpass[(size_t) c][(size_t) k];
                stageData[c][k] = stage.buffer.data();
                stageSize[c][k] = (int) stage.buffer.size();
                stageIndex[c][k] = stage.index;
                stageCoefficient[c][k] = stage.coefficient;
            }
        }

        for (int i = 0; i < n; ++i)
        {
            const float s = std::sin (springLfoPhase);
            springLfoPhase += twoPi * springLfoHz / fs;
            if (springLfoPhase > twoPi)
                springLfoPhase -= twoPi;

            const float modulated = springDelaySeconds * fs + s * springDepthSeconds * fs;

            for (int c = 0; c < channels; ++c)
            {
                float a = wetData[c][i];
                for (int k = 0; k < stages; ++k)
                {
                    float& stored = stageData[c][k][stageIndex[c][k]];
                    const float g = stageCoefficient[c][k];
                    const float v = a + g * stored;
                    a = stored - g * v;
                    stored = v;
                    if (++stageIndex[c][k] >= stageSize[c][k])
                        stageIndex[c][k] = 0;
                }

                springDelay.pushSample (c, a);
                const float r = springDelay.popSample (c, modulated);
                wetData[c][i] = 0.35f * r + 0.65f * a;
            }
        }

        for (int c = 0; c < channels; ++c)
            for (int k = 0; k < stages; ++k)
                springAllpass[(size_t) c][(size_t) k].index = stageIndex[c][k];
    }

    reverb.process (context);

    if (spring)
    {
        lowPass.process (context);
        for (int c = 0; c < channels; ++c)
        {
            auto* data = wetBuffer.getWritePointer (c);
            for (int i = 0; i < n; ++i)
                data[i] = 1.35f * data[i];
            FastMath::tanh (data, data, n);
            for (int i = 0; i < n; ++i)
                data[i] = 0.85f * data[i];
        }
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* in = wetBuffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            out[i] += in[i] * sendRamp[(size_t) i];
    }

    buffer.setNotClear();
}
