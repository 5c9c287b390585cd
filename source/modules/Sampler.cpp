#include "modules/Sampler.h"

void Sampler::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Sampler::reset() {}

void Sampler::process (juce::AudioBuffer<float>&) {}

void Sampler::setAmount (float) {}

void Sampler::setGrit (float) {}

void Sampler::setTone (float) {}
