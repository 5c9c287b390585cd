#pragma once

// The signal path: six slots in series, then mix and trim, low cut, high cut and the limiter.
#include "chain/LookAheadLimiter.h"
#include "chain/ModuleSlot.h"
#include "dsp/TptFilter.h"

#include <array>

class FxChain
{
public:
    // The processor's prepareToPlay calls this with the output channel count.
    void prepare (double newSampleRate, int maximumBlockSize, int totalChannels);
    void process (juce::AudioBuffer<float>& buffer);

    std::array<ModuleSlot, 6> slots;
    LookAheadLimiter limiter;
    juce::SmoothedValue<float> trimGain { 1.0f };
    juce::SmoothedValue<float> mixAmount { 1.0f };
    juce::AudioBuffer<float> dryBuffer;
    TptFilter lowCutFilter;
    TptFilter highCutFilter;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> lowCutHz { 20.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> highCutHz { 20000.0f };
    float lowCutTarget = 20.0f;
    float highCutTarget = 20000.0f;
    bool lowCutOn = false;
    bool highCutOn = false;
    double sampleRate = 44100.0;
    int numChannels = 2;

private:
    void setCutoff (TptFilter& filter, float hz) const;
    void runCut (TptFilter& filter, float hz, juce::AudioBuffer<float>& buffer, int channels, int samples);
    void runBothCuts (juce::AudioBuffer<float>& buffer, int samples);
};
