#include "chain/ModuleSlot.h"

#include <cmath>

namespace
{
    double energy (const juce::AudioBuffer<float>& buffer)
    {
        if (buffer.hasBeenCleared())
            return 0.0;

        double sum = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* data = buffer.getReadPointer (c);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                sum += (double) data[i] * (double) data[i];
        }
        return sum;
    }

    float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }
} // namespace

void ModuleSlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    levelGainStart = 1.0f;
    levelGain = 1.0f;
    drive.prepare (spec);
    digital.prepare (spec);
}

void ModuleSlot::resetActive()
{
    switch ((ModuleType) type)
    {
        case ModuleType::Drive: drive.reset(); break;
        case ModuleType::Digital: digital.reset(); break;
        default: break;
    }
}

void ModuleSlot::process (juce::AudioBuffer<float>& buffer)
{
    if (type == 0 || muted)
        return;

    const double inputEnergy = energy (buffer);

    if (! runModule (buffer))
        return;

    // The tremolo's level swing is the effect itself.
    if ((ModuleType) type == ModuleType::Tremolo)
        return;

    matchLevel (buffer, inputEnergy);
}

bool ModuleSlot::runModule (juce::AudioBuffer<float>& buffer)
{
    switch ((ModuleType) type)
    {
        case ModuleType::Drive:
            drive.style = juce::jlimit (0, 4, style);
            drive.setDrive (amount);
            drive.tone = clamp01 (p1);
            drive.setMix (p2);
            drive.process (buffer);
            return true;

        case ModuleType::Digital:
            digital.setAmount (amount);
            digital.setBits (p1);
            digital.setRate (p2);
            digital.process (buffer);
            return true;

        default:
            return false;
    }
}

void ModuleSlot::matchLevel (juce::AudioBuffer<float>& buffer, double inputEnergy)
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    const double count = (double) std::max (1, channels * samples);
    const float inputRms = std::sqrt ((float) (inputEnergy / count));
    const float outputRms = std::sqrt ((float) (energy (buffer) / count));

    float target = levelGain;
    if (outputRms > 0.00001f && inputRms > 0.0001f)
        target = juce::jlimit (0.25f, 1.4f, inputRms / outputRms);

    // Turning down is fast so a boost never lingers; turning up is slow so it never pumps.
    const double tau = levelGain > target ? 0.03 : 0.35;
    const auto k = (float) std::exp (-(double) samples / sampleRate / tau);
    levelGain = levelGain + (target - levelGain) * (1.0f - k);

    if (! buffer.hasBeenCleared())
    {
        for (int c = 0; c < channels; ++c)
        {
            auto* data = buffer.getWritePointer (c);
            for (int s = 0; s < samples; ++s)
                data[s] *= levelGainStart + (levelGain - levelGainStart) * (float) s / (float) samples;
        }
    }

    levelGainStart = levelGain;
}
