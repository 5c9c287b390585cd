/*
 * Adds reverberation to a mono or stereo block in place, after copying the input to the output.
 * Each sample is scaled by the input gain, sent through parallel combs and then through all-passes
 * in series, and mixed with the dry signal. Setting parameters only moves the targets of
 * smoothers, which the sample loops advance once per sample; the input gain alone jumps. Preparing
 * sizes and clears the delay buffers, whose positions and filter states are carried from block to
 * block by a Bank loaded at the start and stored at the end.
 */
#pragma once

// The framework's reverb (juce::dsp::Reverb around juce::Reverb: eight damped combs and four
// all-passes per channel), computed with the same operations and buffers sample for sample, but
// with the comb states in locals for the block and positions wrapped by comparison instead of an
// integer division per comb and sample.
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

class CombReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    CombReverb()
    {
        // Targets come first, since resetting the smoothers for the sample rate makes their
        // current values equal to their targets. The sizing also gives every buffer at least one
        // sample before prepare is called.
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    const Parameters& getParameters() const noexcept { return parameters; }

    void setParameters (const Parameters& newParams)
    {
        const float wetScaleFactor = 3.0f;
        const float dryScaleFactor = 2.0f;
        // wetGain1 feeds a channel's own reverb and wetGain2 the opposite one. A wetLevel of 0.5
        // gives 1.5: width 1 splits it into 1.5 and 0, fully separate sides, while width 0 gives
        // 0.75 and 0.75, the same wet signal on both.
        const float wet = newParams.wetLevel * wetScaleFactor;
        dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));
        // When frozen, no new input enters the combs, so what they hold circulates without
        // growing.
        gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
        // Must precede updateDamping, which reads the stored parameters.
        parameters = newParams;
        updateDamping();
    }

    void prepare (const juce::dsp::ProcessSpec& spec) { setSampleRate (spec.sampleRate); }

    // Clears the sound but not the buffer positions, which do not matter in silent buffers, nor
    // the smoothers, whose ramps go on.
    void reset()
    {
        for (auto& channel : combs)
            for (auto& comb : channel)
                comb.clear();
        for (auto& channel : allPasses)
            for (auto& allPass : channel)
                allPass.clear();
    }

    // One channel is reverberated as mono and two as stereo; the block is copied from input to
    // output first, as the framework does.
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();
        const auto numSamples = (int) output.getNumSamples();

        // Precedes the bypass check so that a bypassed block still passes the dry signal. The
        // combs then stand still and their tail resumes afterwards. Channel layouts not handled
        // below also keep this plain copy.
        output.copyFrom (input);
        if (context.isBypassed)
            return;

        if (input.getNumChannels() == 1 && output.getNumChannels() == 1)
            processMono (output.getChannelPointer (0), numSamples);
        else if (input.getNumChannels() == 2 && output.getNumChannels() == 2)
            processStereo (output.getChannelPointer (0), output.getChannelPointer (1), numSamples);
    }

private:
    static constexpr int numCombs = 8, numAllPasses = 4;

    struct Comb
    {
        std::vector<float> buffer;
        int size = 0, index = 0;
        float last = 0.0f;

        void setSize (int newSize)
        {
            // Never empty: the framework would divide by a zero size below 196 Hz.
            newSize = std::max (1, newSize);
            // The position returns to 0 with a new size, as the old one could lie beyond a shorter
            // buffer. An unchanged size keeps both buffer and position.
            if (newSize != size)
            {
                index = 0;
                buffer.assign ((size_t) newSize, 0.0f);
                size = newSize;
            }
            clear();
        }

        void clear()
        {
            last = 0.0f;
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        }
    };

    struct AllPass
    {
        std::vector<float> buffer;
        int size = 0, index = 0;

        void setSize (int newSize)
        {
            newSize = std::max (1, newSize);
            if (newSize != size)
            {
                index = 0;
                buffer.assign ((size_t) newSize, 0.0f);
                size = newSize;
            }
            clear();
        }

        void clear() { std::fill (buffer.begin(), buffer.end(), 0.0f); }
    };

    static bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }

    void setSampleRate (double sampleRate)
    {
        static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
        static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
        const int stereoSpread = 23;
        const int intSampleRate = (int) sampleRate;

        // The tunings are delays in samples at 44100 Hz, scaled by integer division that rounds
        // down. At 48000 Hz the first comb gets 1214 samples on the left and, with the spread,
        // 1239 on the right; this difference decorrelates the two sides.
        for (int i = 0; i < numCombs; ++i)
        {
            combs[0][(size_t) i].setSize ((intSampleRate * combTunings[i]) / 44100);
            combs[1][(size_t) i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        }

        for (int i = 0; i < numAllPasses; ++i)
        {
            allPasses[0][(size_t) i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
            allPasses[1][(size_t) i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
        }

        const double smoothTime = 0.01;
        // Each reset ends any ramp at its target and sets later ramps to 10 ms, which is 480
        // samples at 48000 Hz.
        damping.reset (sampleRate, smoothTime);
        feedback.reset (sampleRate, smoothTime);
        dryGain.reset (sampleRate, smoothTime);
        wetGain1.reset (sampleRate, smoothTime);
        wetGain2.reset (sampleRate, smoothTime);
    }

    void updateDamping() noexcept
    {
        const float roomScaleFactor = 0.28f;
        const float roomOffset = 0.7f;
        const float dampScaleFactor = 0.4f;

        if (isFrozen (parameters.freezeMode))
        {
            // With no damping and a feedback of 1, the combs repeat their contents without loss.
            damping.setTargetValue (0.0f);
            feedback.setTargetValue (1.0f);
        }
        else
        {
            damping.setTargetValue (parameters.damping * dampScaleFactor);
            // A roomSize from 0 to 1 maps to a feedback from 0.7 to 0.98, below 1 so that the tail
            // decays; 0.5 gives 0.84.
            feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
        }
    }

    // The state of one channel's combs and all-passes in locals for a block, so that a loop over
    // samples keeps the eight independent comb recursions in flight together.
    struct Bank
    {
        float* combData[numCombs];
        int combSize[numCombs], combIndex[numCombs];
        float combLast[numCombs];
        float* allPassData[numAllPasses];
        int allPassSize[numAllPasses], allPassIndex[numAllPasses];

        // The pointers lead into the vectors themselves, so no buffer may be resized while a Bank
        // is in use.
        explicit Bank (std::array<Comb, numCombs>& combs, std::array<AllPass, numAllPasses>& allPasses)
        {
            for (int j = 0; j < numCombs; ++j)
            {
                auto& comb = combs[(size_t) j];
                combData[j] = comb.buffer.data();
                combSize[j] = comb.size;
                combIndex[j] = comb.index;
                combLast[j] = comb.last;
            }
            for (int j = 0; j < numAllPasses; ++j)
            {
                auto& allPass = allPasses[(size_t) j];
                allPassData[j] = allPass.buffer.data();
                allPassSize[j] = allPass.size;
                allPassIndex[j] = allPass.index;
            }
        }

        void store (std::array<Comb, numCombs>& combs, std::array<AllPass, numAllPasses>& allPasses) const
        {
            // Samples were written straight into the buffers; only the positions and filter states
            // need copying back, or the next block would start from old ones.
            for (int j = 0; j < numCombs; ++j)
            {
                combs[(size_t) j].index = combIndex[j];
                combs[(size_t) j].last = combLast[j];
            }
            for (int j = 0; j < numAllPasses; ++j)
                allPasses[(size_t) j].index = allPassIndex[j];
        }

        // One sample through the combs (summed in their order) and then the all-passes.
        float process (float input, float damp, float feedbackLevel) noexcept
        {
            float out = 0.0f;
            for (int j = 0; j < numCombs; ++j)
            {
                const int i = combIndex[j];
                // The slot is read before it is overwritten, so the delay equals the buffer's
                // size.
                const float output = combData[j][i];
                // A one-pole low-pass in the feedback path. With damp 0.2 and a cleared state, an
                // output of 1 gives 0.8, and a following 0 gives 0.16.
                float l = (output * (1.0f - damp)) + (combLast[j] * damp);
                JUCE_UNDENORMALISE (l);
                combLast[j] = l;
                float temp = input + (l * feedbackLevel);
                JUCE_UNDENORMALISE (temp);
                combData[j][i] = temp;
                combIndex[j] = i + 1 == combSize[j] ? 0 : i + 1;
                // Sums the delayed sample itself; damping is heard only from the next pass round
                // the comb.
                out += output;
            }

            for (int j = 0; j < numAllPasses; ++j)
            {
                const int i = allPassIndex[j];
                const float bufferedValue = allPassData[j][i];
                // With 1 coming in and 0.4 in the buffer, 1.2 is stored and -0.6 goes on to the
                // next all-pass.
                float temp = out + (bufferedValue * 0.5f);
                JUCE_UNDENORMALISE (temp);
                allPassData[j][i] = temp;
                allPassIndex[j] = i + 1 == allPassSize[j] ? 0 : i + 1;
                out = bufferedValue - out;
            }
            return out;
        }
    };

    void processStereo (float* left, float* right, int numSamples) noexcept
    {
        Bank bankL (combs[0], allPasses[0]), bankR (combs[1], allPasses[1]);

        for (int i = 0; i < numSamples; ++i)
        {
            // Both banks get the same sum, so the stereo image of the reverb comes from their
            // different delays.
            const float input = (left[i] + right[i]) * gain;
            // Drawn once per sample and shared by both banks; drawing per bank would halve the
            // ramp time and give the sides different values.
            const float damp = damping.getNextValue();
            const float feedbackLevel = feedback.getNextValue();
            const float outL = bankL.process (input, damp, feedbackLevel);
            const float outR = bankR.process (input, damp, feedbackLevel);

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            const float wet2 = wetGain2.getNextValue();
            left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
            right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
        }

        bankL.store (combs[0], allPasses[0]);
        bankR.store (combs[1], allPasses[1]);
    }

    void processMono (float* samples, int numSamples) noexcept
    {
        // Mono uses the first channel's state alone and leaves the second's, and the wetGain2
        // ramp, where they were.
        Bank bank (combs[0], allPasses[0]);

        for (int i = 0; i < numSamples; ++i)
        {
            const float input = samples[i] * gain;
            const float damp = damping.getNextValue();
            const float feedbackLevel = feedback.getNextValue();
            const float out = bank.process (input, damp, feedbackLevel);

            const float dry = dryGain.getNextValue();
            const float wet1 = wetGain1.getNextValue();
            samples[i] = out * wet1 + samples[i] * dry;
        }

        bank.store (combs[0], allPasses[0]);
    }

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Comb, numCombs>, 2> combs;
    std::array<std::array<AllPass, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
