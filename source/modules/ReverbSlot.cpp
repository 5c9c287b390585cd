#include "modules/ReverbSlot.h"

void ReverbSlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void ReverbSlot::reset() {}

void ReverbSlot::process (juce::AudioBuffer<float>&) {}

void ReverbSlot::setSend (float) {}
