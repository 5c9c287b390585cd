#pragma once

// The tape algorithm, readable: envelope, saturation, DC blocker, hiss, wow and flutter delay,
// head bump, subsonic cut, tone low-pass and the dry blend, one sample and one channel at a time.
//
// In float, as the algorithm is stated: its controls, coefficients and state are floats and its
// delay line and filters are the framework's float ones, so a double model would differ from
// the module by the rounding of every recursion rather than by faults. The filters and the
// delay line are the framework classes themselves; the steps between them are written out.
#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

namespace models
{
// The LFOs' sines and the saturator's tanh are the vector library's, as the module's are; the
// normaliser's is the standard library's float tanh. Each is within an ulp of the true value,
// but the choice shows: the head bump, a float biquad at 70 Hz, turns an ulp of difference at
// its input (or in the delay it reads at) into drift of up to 1e-4 at the output, so a model
// that rounds otherwise than the module cannot be held to it within 1e-5.
inline float librarySin (float v)
{
    VectorMath::sin (&v, &v, 1);
    return v;
}

inline float libraryTanh (float v)
{
    VectorMath::tanh (&v, &v, 1);
    return v;
}

struct TapeModel
{
    static constexpr float twoPi = juce::MathConstants<float>::twoPi;

    double sampleRate = 48000.0;
    int channels = 2;
    float flutter = 0.0f, tone = 0.5f;
    float wowPhase = 0.0f, flutterPhase = 0.0f;
    float attack = 0.0f, release = 0.0f;
    float dcIn[2] {}, dcOut[2] {}, envelope[2] {};

    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> wowDelay;
    juce::dsp::StateVariableTPTFilter<float> rumbleCut, toneFilter;
    juce::dsp::IIR::Filter<float> headBump[2];
    juce::Random noise;
    juce::SmoothedValue<float> amount;

    // Amount starts where it is set, with no ramp into the first block.
    TapeModel (double rate, int preparedChannels, float startAmount, juce::int64 seed)
        : sampleRate (rate), channels (std::min (preparedChannels, 2)), noise (seed)
    {
        const juce::dsp::ProcessSpec spec { rate, 4096, (juce::uint32) channels };
        wowDelay.prepare (spec);
        wowDelay.setMaximumDelayInSamples ((int) (0.05 * rate) + 4);
        rumbleCut.prepare (spec);
        rumbleCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
        rumbleCut.setCutoffFrequency (40.0f);
        toneFilter.prepare (spec);
        toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

        amount.reset (rate, 0.02);
        amount.setCurrentAndTargetValue (juce::jlimit (0.0f, 1.0f, startAmount));

        const auto fs = (float) rate;
        attack = std::exp (-1.0f / (0.004f * fs));
        release = std::exp (-1.0f / (0.15f * fs));
        updateTone();
    }

    // The tone low-pass from 6 to 11 kHz, and a +3 dB peak at 70 Hz shared by both channels.
    void updateTone()
    {
        toneFilter.setCutoffFrequency (6000.0f + 5000.0f * tone);
        const auto bump = juce::dsp::IIR::Coefficients<float>::makePeakFilter (sampleRate, 70.0f, 0.9f, 1.4125376f);
        headBump[0].coefficients = bump;
        headBump[1].coefficients = bump;
    }

    // One block [start, start + n) as a slot runs it: the controls written, then processed.
    void render (juce::AudioBuffer<float>& buffer, int start, int n, float amountControl, float flutterControl, float toneControl)
    {
        amount.setTargetValue (juce::jlimit (0.0f, 1.0f, amountControl));
        flutter = flutterControl;
        tone = toneControl;

        // At Amount 0 the block passes untouched and nothing but the ramp moves.
        if (amount.getTargetValue() <= 0.0001f && amount.getCurrentValue() <= 0.0001f)
        {
            amount.skip (n);
            return;
        }
        updateTone();

        const int c = std::min (buffer.getNumChannels(), channels);
        const auto fs = (float) sampleRate;
        const float wowStep = twoPi * 0.7f / fs, flutterStep = twoPi * 8.5f / fs;
        const float depthMs = 0.05f + 1.05f * flutter;

        for (int i = start; i < start + n; ++i)
        {
            const float s0 = librarySin (wowPhase), s1 = librarySin (flutterPhase);
            wowPhase += wowStep;
            flutterPhase += flutterStep;
            if (wowPhase >= twoPi)
                wowPhase -= twoPi;
            if (flutterPhase >= twoPi)
                flutterPhase -= twoPi;

            const float a = amount.getNextValue();
            const float drive = 1.0f + 3.2f * a;
            const float norm = 1.0f / std::tanh (drive);
            // 6 ms, swung by up to 1.1 ms of wow and flutter.
            const float delay = ((0.65f * s0 + 0.35f * s1) * depthMs + 6.0f) * 0.001f * fs;

            for (int ch = 0; ch < c; ++ch)
            {
                const float x = buffer.getSample (ch, i);
                float& e = envelope[ch];
                const float k = e < std::abs (x) ? attack : release;
                e = k * e + (1.0f - k) * std::abs (x);

                // Loud passages are driven up to 30 % less.
                const float g = e <= 0.25f ? 1.0f : 1.0f - 0.4f * (1.0f - 0.25f / e);
                const float y = libraryTanh (g * x * drive) * norm;

                const float blocked = y - dcIn[ch] + 0.995f * dcOut[ch];
                dcIn[ch] = y;
                dcOut[ch] = blocked;

                // One draw per channel per sample, the channels of a sample in turn.
                const float r = std::min (noise.nextFloat(), 0.9999999f);
                const float hiss = (2.0f * r - 1.0f) * (0.0002f + 0.0018f * e);

                wowDelay.pushSample (ch, blocked + hiss);
                float w = wowDelay.popSample (ch, delay);
                w = headBump[ch].processSample (w);
                w = rumbleCut.processSample (ch, w);
                w = toneFilter.processSample (ch, w);

                buffer.setSample (ch, i, x * (1.0f - a) + w * a);
            }
        }
    }
};
} // namespace models
