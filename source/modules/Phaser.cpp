#include "modules/Phaser.h"

void Phaser::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = (int) spec.numChannels;
}

void Phaser::reset() {}

void Phaser::process (juce::AudioBuffer<float>&) {}
