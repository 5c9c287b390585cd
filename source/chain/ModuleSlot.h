#pragma once

// One chain position: owns one instance of every module, runs the selected one and matches
// the output level to the input level afterwards.
#include "modules/Digital.h"
#include "modules/Drive.h"
#include "modules/ModuleType.h"

class ModuleSlot
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void resetActive();
    void process (juce::AudioBuffer<float>& buffer);

    double sampleRate = 44100.0;
    float levelGainStart = 1.0f;
    float levelGain = 1.0f;
    int type = 0;
    float amount = 0.0f;
    float p1 = 0.5f;
    float p2 = 0.5f;
    int style = 0;
    bool muted = false;
    double hostBpm = 120.0;
    double hostPpq = 0.0;
    bool hostPlaying = false;

    Drive drive;
    Digital digital;

private:
    bool runModule (juce::AudioBuffer<float>& buffer);
    void matchLevel (juce::AudioBuffer<float>& buffer, double inputEnergy);
};
