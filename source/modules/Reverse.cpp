#include "modules/Reverse.h"

void Reverse::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Reverse::reset() {}

void Reverse::process (juce::AudioBuffer<float>&) {}

void Reverse::setMix (float) {}
