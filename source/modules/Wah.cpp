#include "modules/Wah.h"

void Wah::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Wah::reset() {}

void Wah::process (juce::AudioBuffer<float>&) {}
