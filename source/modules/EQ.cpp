#include "modules/EQ.h"

void EQ::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void EQ::reset() {}

void EQ::process (juce::AudioBuffer<float>&) {}

void EQ::setMix (float) {}
