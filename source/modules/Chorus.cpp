#include "modules/Chorus.h"

void Chorus::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Chorus::reset() {}

void Chorus::process (juce::AudioBuffer<float>&) {}

void Chorus::setMix (float) {}
