#pragma once

// EQ: a character equaliser imposing one of five band-limited voices (high-pass, low-pass and
// a resonant band on top), blended with the dry signal.
#include "dsp/TptFilter.h"
#include "modules/IEffect.h"

#include <array>

class EQ : public IEffect
{
public:
    struct Shape
    {
        float highPassHz, lowPassHz, bandHz, bandGain, bandResonance;
    };

    // Rows in style order: Telephone, Radio, Megaphone, Boombox, Underwater.
    static constexpr std::array<Shape, 5> shapes { {
        { 320.0f, 3200.0f, 1500.0f, 1.0f, 1.3f },
        { 150.0f, 5000.0f, 1000.0f, 0.6f, 1.0f },
        { 550.0f, 3800.0f, 1900.0f, 1.6f, 1.8f },
        { 55.0f, 9000.0f, 700.0f, -0.6f, 0.9f },
        { 30.0f, 700.0f, 400.0f, 0.5f, 1.2f },
    } };

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    int style = 0;
    float freqScale = 1.0f;
    float peak = 0.5f;
    TptFilter lowCut;
    TptFilter highCut;
    TptFilter peakFilter;
    juce::AudioBuffer<float> dryBuffer;
    juce::SmoothedValue<float> mix { 0.0f };

private:
    // Channels 0 and 1 as the lanes of one pass; for one channel both pointers are channel 0's.
    void processStereo (float* left, float* right, int n, int channels, float band) noexcept;
};
