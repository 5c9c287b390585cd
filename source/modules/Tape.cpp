#include "modules/Tape.h"

void Tape::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Tape::reset() {}

void Tape::process (juce::AudioBuffer<float>&) {}

void Tape::setAmount (float) {}
