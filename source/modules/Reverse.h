#pragma once

// Reverse: records beat-length segments and plays each finished one backwards while the next
// records, with faded edges; follows the host's tempo and, while it plays, its beat grid.
#include "modules/IEffect.h"

#include <array>
#include <vector>

class Reverse : public IEffect
{
public:
    // Segment lengths in quarter notes, chosen by the LEN control.
    static constexpr std::array<float, 6> beatsTable { 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f };

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;
    int capacity = 0;
    float len = 0.5f;
    float fade = 0.5f;
    double bpm = 120.0;
    double blockPpq = 0.0;
    bool hostPlaying = false;
    bool wasPlaying = false;
    std::array<juce::AudioBuffer<float>, 2> segment;
    int pos = 0;
    int recordIndex = 0;
    juce::SmoothedValue<float> mix { 0.0f };
    std::vector<float> mixRamp;
};
