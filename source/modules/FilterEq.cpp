#include "modules/FilterEq.h"

void FilterEq::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void FilterEq::reset() {}

void FilterEq::process (juce::AudioBuffer<float>&) {}

void FilterEq::setFreq (float) {}
