#include "modules/HalfTime.h"

void HalfTime::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void HalfTime::reset() {}

void HalfTime::process (juce::AudioBuffer<float>&) {}
