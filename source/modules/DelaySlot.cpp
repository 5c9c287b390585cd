#include "modules/DelaySlot.h"

void DelaySlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void DelaySlot::reset() {}

void DelaySlot::process (juce::AudioBuffer<float>&) {}

void DelaySlot::setSend (float) {}
