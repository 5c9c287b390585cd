#pragma once

// Wah: a tempo-synced auto-wah, a four-stage resonant ladder low-pass swept by a sine LFO that
// follows the host's beat position while it plays.
#include "modules/IEffect.h"

#include <array>

class Wah : public IEffect
{
public:
    // RANGE moves the bottom of the sweep linearly over this range.
    static constexpr float rangeLowHz = 90.0f, rangeSpanHz = 610.0f;

    // LFO cycles per quarter note by style: 1/4, 1/8, 1/16, 1/8 triplet; any other style 1/8.
    static constexpr std::array<double, 4> cyclesPerBeat { 1.0, 2.0, 4.0, 3.0 };
    static constexpr double otherCyclesPerBeat = 2.0;

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    double sampleRate = 44100.0;

    double bpm = 120.0;
    double blockPpq = 0.0;
    bool hostPlaying = false;
    float lfoPhase = 0.0f;
    float mix = 0.0f;
    float reso = 0.0f;
    float range = 0.5f;
    int style = 0;

    struct Ladder
    {
        float in[4] {};
        float out[3] {};
        float y4 = 0.0f;
    };
    Ladder ladder[2];
};
