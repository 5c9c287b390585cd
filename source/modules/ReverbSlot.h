#pragma once

// Reverb: three voices (room, spring, long hall) around the framework reverb, with a pre-delay
// and a low cut; Amount sends the reverb on top of the untouched dry signal.
#include "dsp/AllpassSeries.h"
#include "dsp/CombReverb.h"
#include "dsp/LinearDelayLine.h"
#include "dsp/TptFilter.h"
#include "modules/IEffect.h"

#include <array>
#include <vector>

class ReverbSlot : public IEffect
{
public:
    // TONE moves the low-pass on the reverb linearly over this range.
    static constexpr float toneLowHz = 2000.0f, toneSpanHz = 4500.0f;

    struct Voice
    {
        float preDelayMs, roomBase;
        bool dampingFollowsTone;
        float fixedDamping, lowCutHz;
        bool spring;
    };

    // Rows in style order: Room, Spring, Starfall.
    static constexpr std::array<Voice, 3> voices { {
        { 15.0f, 0.4f, true, 0.0f, 280.0f, false },
        { 10.0f, 0.62f, false, 0.45f, 170.0f, true },
        { 35.0f, 0.9f, true, 0.0f, 200.0f, false },
    } };

    static constexpr std::array<int, 6> springStageLengths { 113, 163, 211, 251, 293, 337 };

    // The longest stretch of samples the spring and filter passes take at a time.
    static constexpr int chunk = 64;

    // The spring's modulated delay: the framework's linearly interpolating delay line (the same
    // buffer, the same arithmetic) as the spring uses it, a push and then a pop at a delay of its
    // own for every sample, so each channel's writes and reads share one position.
    struct SpringDelay
    {
        std::vector<float> buffer;
        int size = 4, channels = 0;
        std::array<int, 2> position {};

        void prepare (int channelCount, int maximumDelay);
        void reset();
        // A delay for every sample, taken apart as the framework's setDelay does.
        void split (const float* delays, int* whole, float* frac, int n) const noexcept;
        // in[c][i] pushed, then out[c][i] popped at the i-th delay, for `numChannels` channels.
        template <int numChannels>
        void pushAndPop (const float (*in)[chunk], float (*out)[chunk], const int* whole, const float* frac, int n) noexcept;
    };

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void reset() override;
    void process (juce::AudioBuffer<float>& buffer) override;

    void setSend (float v);
    // The voice (0 room, 1 spring, 2 long hall), SIZE and TONE 0..1; a change takes effect at the
    // next block that runs.
    void setStyle (int v);
    void setSize (float v);
    void setTone (float v);

    double sampleRate = 44100.0;
    int numChannels = 2;

    float preDelayMs = 15.0f;
    CombReverb reverb;
    TptFilter highPass;
    TptFilter lowPass;
    LinearDelayLine preDelay;
    SpringDelay springDelay;
    AllpassSeries<springStageLengths.size()> springAllpass;
    float springLfoPhase = 0.0f;
    juce::AudioBuffer<float> wetBuffer;
    juce::SmoothedValue<float> send { 0.0f };
    std::vector<float> sendRamp;

private:
    void applyStyle();
    template <typename T>
    void change (T& field, T value);

    int style = 0;
    float size = 0.5f;
    float tone = 0.5f;
    bool paramsDirty = true;

    // The steps one after the other over the whole block, for pre-delays shorter than a sample.
    void processInOrder (juce::AudioBuffer<float>& buffer, int n, int channels, bool spring);
    // The other voices over two channels in runs: each run's low cut steps in the loop of its
    // combs, as the reverb's side filter.
    void stereoInRuns (juce::AudioBuffer<float>& buffer, int n, int run, float* cut1, float* cut2);
    // The spring voice over two channels in runs: each run's low cut and the previous run's
    // low-pass step in the loop of the run's combs, as the reverb's side filter.
    void stereoSpringInRuns (juce::AudioBuffer<float>& buffer, int n, int run, float* cut1, float* cut2, float* smooth1, float* smooth2);
    // A low-passed run of the spring voice saturated and sent onto the dry signal.
    void sendSpringRun (juce::AudioBuffer<float>& buffer, int start, int length, int channels);
    // All-passes and modulated delay on the wet samples from start.
    void springStage (int start, int length, int channels);
    static void saturate (float* data, int n);
};
