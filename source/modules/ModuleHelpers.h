#pragma once

// Small pieces every effect module shares: control smoothing, the idle test, scratch ramps.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ModuleHelpers
{
// Level controls at or below this (target and current value) make a module skip its block.
constexpr float idleLevel = 0.0001f;

// Modules keep state for two channels; a wider preparation is narrowed to two.
inline int stateChannels (const juce::dsp::ProcessSpec& spec)
{
    return std::clamp ((int) spec.numChannels, 1, 2);
}

inline juce::dsp::ProcessSpec narrowedSpec (const juce::dsp::ProcessSpec& spec)
{
    return { spec.sampleRate, spec.maximumBlockSize, (juce::uint32) stateChannels (spec) };
}

// A control that does not move must never restart its ramp.
template <typename Smoother>
void setTarget (Smoother& smoother, float value)
{
    if (std::abs (value - smoother.getTargetValue()) <= 1.0e-7f)
        return;

    smoother.setTargetValue (value);
}

template <typename Smoother>
bool isIdle (const Smoother& smoother)
{
    return smoother.getTargetValue() <= idleLevel && smoother.getCurrentValue() <= idleLevel;
}

template <typename Smoother>
void snap (Smoother& smoother)
{
    smoother.setCurrentAndTargetValue (smoother.getTargetValue());
}

// Fills ramp[0..n) with the smoother's next n values; grows only for a block longer than
// any prepared for.
template <typename Smoother>
void fillRamp (std::vector<float>& ramp, Smoother& smoother, int n)
{
    if ((int) ramp.size() < n)
        ramp.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
        ramp[(size_t) i] = smoother.getNextValue();
}

inline int activeChannels (const juce::AudioBuffer<float>& buffer, int preparedChannels)
{
    return std::min (buffer.getNumChannels(), preparedChannels);
}

// Copies the first channels of a block; a block marked clear is copied as silence.
inline void copyDry (juce::AudioBuffer<float>& dry, const juce::AudioBuffer<float>& source, int channels, int n)
{
    for (int c = 0; c < channels; ++c)
        dry.copyFrom (c, 0, source, c, 0, n);
}
} // namespace ModuleHelpers
