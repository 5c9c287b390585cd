#pragma once

// Random automation of every parameter of a processor, as a restless host or user would do it,
// and the small helpers the reliability tests share.
#include "core/PluginProcessor.h"

#include <cmath>

namespace test
{
constexpr float limiterCeiling = 0.96605086f;

inline bool setChannels (QuillonFxAudioProcessor& processor, int channels)
{
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    return processor.setBusesLayout (layout);
}

// True when every parameter's raw value is finite and inside its range: what the audio thread
// may assume whatever a state, preset or command line tried to set.
inline bool parametersAreSane (QuillonFxAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;
        const float raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            return false;
    }
    return true;
}

// Writes all parameters once per call. Continuous controls wander and sometimes jump; types,
// styles, mutes and the bypass change now and then, so that tails and feedback have time to
// build up between changes. The rack is bypassed about a tenth of the time.
struct RackAutomation
{
    explicit RackAutomation (juce::int64 seed)
        : random (seed) {}

    void step (QuillonFxAudioProcessor& processor)
    {
        for (auto* p : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            const auto id = ranged->getParameterID();
            float value = p->getValue();

            if (id.endsWith ("_type"))
                value = chance (1.0f / 50.0f) ? (float) random.nextInt (17) / 16.0f : value;
            else if (id.endsWith ("_style"))
                value = chance (1.0f / 30.0f) ? (float) random.nextInt (5) / 4.0f : value;
            else if (id.endsWith ("_mute"))
                value = chance (1.0f / 100.0f) ? 1.0f - value : value;
            else if (id == "bypass")
                value = chance (value > 0.5f ? 1.0f / 40.0f : 1.0f / 400.0f) ? 1.0f - value : value;
            else if (chance (0.1f))
                value = random.nextFloat();
            else
                value = juce::jlimit (0.0f, 1.0f, value + 0.1f * (random.nextFloat() - 0.5f));

            p->setValueNotifyingHost (value);
        }
    }

    bool chance (float p) { return random.nextFloat() < p; }

    juce::Random random;
};

// Noise and a tone at a level that changes every so often: silence, quiet, loud, and now and
// then well over full scale, as an upstream plug-in with too much gain would send.
struct RestlessSource
{
    explicit RestlessSource (juce::int64 seed)
        : random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            if (--samplesLeft <= 0)
            {
                samplesLeft = 1 + random.nextInt ((int) sampleRate);
                const int kind = random.nextInt (10);
                level = kind == 0 ? 0.0f : kind < 8 ? random.nextFloat()
                                                    : 1.0f + 3.0f * random.nextFloat();
                hz = 40.0 * std::pow (400.0, random.nextDouble());
            }
            phase += hz / sampleRate;
            phase -= std::floor (phase);
            const float tone = (float) std::sin (juce::MathConstants<double>::twoPi * phase);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, s, level * (0.5f * tone + 0.5f * (2.0f * random.nextFloat() - 1.0f)));
        }
    }

    juce::Random random;
    int samplesLeft = 0;
    float level = 0.0f;
    double hz = 100.0, phase = 0.0;
};
} // namespace test
