#pragma once

// One chain position: owns one instance of every module, runs the selected one and matches
// the output level to the input level afterwards.
#include "modules/Chorus.h"
#include "modules/DelaySlot.h"
#include "modules/Digital.h"
#include "modules/Drive.h"
#include "modules/EQ.h"
#include "modules/Exciter.h"
#include "modules/FilterEq.h"
#include "modules/Galaxy.h"
#include "modules/HalfTime.h"
#include "modules/ModuleType.h"
#include "modules/Phaser.h"
#include "modules/ReverbSlot.h"
#include "modules/Reverse.h"
#include "modules/Sampler.h"
#include "modules/Tape.h"
#include "modules/Wah.h"
#include "modules/Wobble.h"

class ModuleSlot
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void resetActive();
    void process (juce::AudioBuffer<float>& buffer);
    // The same, for a block whose sum of squares the caller may already know (negative when not);
    // returns the processed block's sum of squares when the level match measured it on the way,
    // else the known value passed through unchanged or -1.
    double process (juce::AudioBuffer<float>& buffer, double knownEnergy);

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
    Wobble wobble;
    Digital digital;
    Tape tape;
    FilterEq filter;
    DelaySlot delay;
    ReverbSlot reverb;
    Reverse reverse;
    Galaxy galaxy;
    Chorus chorus;
    EQ eq;
    Wah wah;
    Phaser phaser;
    HalfTime halfTime;
    Exciter exciter;
    Sampler sampler;

    // The module a type selects; nullptr for Empty or an unknown type.
    IEffect* module (int moduleType);

    // Brings the processed block towards the input's RMS level (inputEnergy: the block's sum of
    // squares before the module ran); returns the sum of squares of the result.
    double matchLevel (juce::AudioBuffer<float>& buffer, double inputEnergy);

private:
    void runModule (juce::AudioBuffer<float>& buffer);
};
