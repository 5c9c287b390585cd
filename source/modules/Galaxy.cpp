#include "modules/Galaxy.h"

void Galaxy::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Galaxy::reset() {}

void Galaxy::process (juce::AudioBuffer<float>&) {}

void Galaxy::setMix (float) {}

void Galaxy::setTime (float) {}

void Galaxy::setFeedback (float) {}
