/*
 * Declares the saturator's voice table, its controls and the per-channel filter memory that lets
 * one block continue from the last.
 */
#pragma once

// Drive: a five-voice saturator with a tone tilt around 700 Hz and a wet/dry mix.
#include "modules/IEffect.h"

#include <array>
#include <vector>

class Drive : public IEffect
{
public:
    struct Voice
    {
        // Only the default curve adds the bias, yet its tangent is subtracted from every curve, so
        // rows with curve 1 or 3 keep it at 0.
        float gainScale, bias;
        // 1 uses the two limits, 3 the clamped cubic, other values the biased tangent.
        int curve;
        float positiveLimit, negativeLimit, lowGain, highGain, lowCutHz, highCutHz, compensation;
    };

    // Rows in style order: Tube, Console, Germanium, Triode, Pentode.
    static constexpr std::array<Voice, 5> voices { {
        { 0.7f, 0.06f, 0, 1.0f, 1.0f, 1.0f, 0.92f, 30.0f, 11000.0f, 2.0f },
        { 0.85f, 0.13f, 0, 1.0f, 1.0f, 1.15f, 1.1f, 30.0f, 15000.0f, 2.2f },
        { 1.1f, 0.0f, 1, 1.0f, 0.6f, 1.1f, 0.9f, 60.0f, 8000.0f, 3.0f },
        { 0.9f, 0.0f, 1, 1.1f, 0.4f, 1.05f, 0.95f, 50.0f, 10000.0f, 2.5f },
        { 1.05f, 0.0f, 3, 1.0f, 1.0f, 1.0f, 1.0f, 70.0f, 7500.0f, 3.0f },
    } };

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setDrive (float v);
    void setMix (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    float tone = 0.5f;
    int style = 0;
    juce::SmoothedValue<float> drive { 0.0f };
    juce::SmoothedValue<float> mix { 0.0f };
    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> driveRamp, mixRamp;

    // One entry per channel, written back at the end of each processed block.
    float dcIn[2] {}, dcOut[2] {}, toneLow[2] {}, lowCut[2] {}, outLow[2] {};
};
