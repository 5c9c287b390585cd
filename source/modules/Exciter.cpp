#include "modules/Exciter.h"

void Exciter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Exciter::reset() {}

void Exciter::process (juce::AudioBuffer<float>&) {}

void Exciter::setAmount (float) {}

void Exciter::setFreq (float) {}

void Exciter::setDrive (float) {}
