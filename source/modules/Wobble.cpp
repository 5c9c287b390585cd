#include "modules/Wobble.h"

void Wobble::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Wobble::reset() {}

void Wobble::process (juce::AudioBuffer<float>&) {}

void Wobble::setDepth (float) {}
