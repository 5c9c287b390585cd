/*
 * Turns an input block into an in-place mix of dry signal and reverb. The input channels are
 * summed, scaled and handed in chunks to CombReverbTank::run, whose two outputs are then blended
 * with the dry signal. The rings and their positions live here; each block works on copies of the
 * positions and stores them back at the end. Parameter changes only move the targets of smoothed
 * values, which process advances sample by sample. A change of sample rate resizes and clears the
 * rings.
 */
#pragma once

// The framework's reverb (juce::dsp::Reverb around juce::Reverb: eight damped combs and four
// all-passes per channel) with the same per-sample arithmetic, its combs side by side in the lanes
// of a register and its all-passes a register of samples at a time (CombReverbTank.h).
#include <juce_dsp/juce_dsp.h>

#include "dsp/CombReverbTank.h"
#include "dsp/SmootherRun.h"

#include <array>
#include <vector>

// setParameters and process touch the same smoothed values and gain without a lock, so the caller
// must not run them at the same time.
class CombReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    CombReverb()
    {
        // Targets come first because setSampleRate resets the smoothers, which snaps them to their
        // targets. In the other order the levels would ramp up from zero at the first block.
        setParameters (Parameters());
        setSampleRate (44100.0);
    }

    const Parameters& getParameters() const noexcept { return parameters; }

    void setParameters (const Parameters& newParams)
    {
        const float wetScaleFactor = 3.0f;
        const float dryScaleFactor = 2.0f;
        const float wet = newParams.wetLevel * wetScaleFactor;
        dryGain.setTargetValue (newParams.dryLevel * dryScaleFactor);
        // Width splits the wet level between a channel's own tank output and the opposite one. A
        // wetLevel of 0.33 gives wet = 0.99: at width 1 the gains are 0.99 and 0, at width 0 both
        // are 0.495 and the two sides get the same reverb.
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));
        // Freezing shuts off new input at once, without a ramp, while updateDamping sets the combs
        // to hold what they contain.
        gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
        // Stored before updateDamping, which reads the member and not the argument.
        parameters = newParams;
        updateDamping();
    }

    // Only the sample rate matters: blocks are cut into fixed chunks and both channels' rings
    // exist whatever the channel count. It also silences any tail and may allocate, so it does not
    // belong on the audio thread.
    void prepare (const juce::dsp::ProcessSpec& spec) { setSampleRate (spec.sampleRate); }

    // Silences the tail but leaves ring positions, parameters and running gain ramps as they are.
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
    // output first, as the framework does. A side filter, where given, takes its frames through
    // beside the combs (CombReverbTank::SideFilter), so that a caller's own filter with a long
    // chain overlaps the combs' recursions instead of waiting for them.
    template <typename ProcessContext>
    void process (const ProcessContext& context, CombReverbTank::SideFilter* side = nullptr) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();
        const auto numSamples = (int) output.getNumSamples();

        output.copyFrom (input);
        // The copy above has already passed the input through; the tail and the ramps stand still
        // while bypassed.
        if (context.isBypassed)
            return;

        float* channels[2] { output.getChannelPointer (0), nullptr };
        // Any other layout, such as mono in and stereo out, keeps the plain copy and gets no
        // reverb.
        if (input.getNumChannels() == 1 && output.getNumChannels() == 1)
            processInLanes<1> (channels, numSamples, side);
        else if (input.getNumChannels() == 2 && output.getNumChannels() == 2)
        {
            channels[1] = output.getChannelPointer (1);
            processInLanes<2> (channels, numSamples, side);
        }
    }

private:
    static constexpr int numCombs = CombReverbTank::numCombs, numAllPasses = CombReverbTank::numAllPasses;
    static constexpr int chunk = CombReverbTank::chunk, overhang = CombReverbTank::overhang;

    // A comb or an all-pass: its ring, and where the tank stands in it.
    struct Ring
    {
        std::vector<float> buffer;
        CombReverbTank::Line line { nullptr, 0, 0, 0.0f };

        void setSize (int newSize)
        {
            // Never empty: the framework would divide by a zero size below 196 Hz.
            newSize = std::max (1, newSize);
            if (newSize != line.size)
            {
                // The old position could lie past the end of a shorter ring. With an unchanged
                // size it may stay, since the contents are cleared either way.
                line.index = 0;
                // The extra floats lie beyond line.size, which stays the true delay length.
                buffer.assign ((size_t) (newSize + overhang), 0.0f);
                line.size = newSize;
            }
            clear();
        }

        void clear()
        {
            line.last = 0.0f;
            std::fill (buffer.begin(), buffer.end(), 0.0f);
        }
    };

    static bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }

    void setSampleRate (double sampleRate)
    {
        static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
        static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
        const int stereoSpread = 23;
        const int intSampleRate = (int) sampleRate;

        for (int i = 0; i < numCombs; ++i)
        {
            // Multiplied before dividing to keep precision, then truncated: at 48000 Hz the first
            // comb gets 1214 samples on the left and 1239 on the right. The largest product, with
            // 1640, fits an int up to about 1.3 MHz.
            combs[0][(size_t) i].setSize ((intSampleRate * combTunings[i]) / 44100);
            combs[1][(size_t) i].setSize ((intSampleRate * (combTunings[i] + stereoSpread)) / 44100);
        }

        for (int i = 0; i < numAllPasses; ++i)
        {
            allPasses[0][(size_t) i].setSize ((intSampleRate * allPassTunings[i]) / 44100);
            allPasses[1][(size_t) i].setSize ((intSampleRate * (allPassTunings[i] + stereoSpread)) / 44100);
        }

        const double smoothTime = 0.01;
        // Each reset sets the ramp length, about 480 samples at 48000 Hz, and ends any ramp in
        // progress at its target.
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
            // Feedback of 1 without damping keeps the combs circulating without decay.
            damping.setTargetValue (0.0f);
            feedback.setTargetValue (1.0f);
        }
        else
        {
            damping.setTargetValue (parameters.damping * dampScaleFactor);
            // Room sizes from 0 to 1 map to 0.7 to 0.98, so feedback stays below 1 and the tail
            // dies away; 0.5 gives 0.84.
            feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
        }
    }

    template <int numChannels>
    void processInLanes (float* const* io, int numSamples, CombReverbTank::SideFilter* side) noexcept
    {
        // The tank's view of the rings, refreshed here so that a copied reverb reads its own.
        CombReverbTank::Line combLines[2][numCombs], allPassLines[2][numAllPasses];
        for (size_t c = 0; c < 2; ++c)
        {
            for (size_t j = 0; j < (size_t) numCombs; ++j)
            {
                combLines[c][j] = combs[c][j].line;
                combLines[c][j].data = combs[c][j].buffer.data();
            }
            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
            {
                allPassLines[c][j] = allPasses[c][j].line;
                allPassLines[c][j].data = allPasses[c][j].buffer.data();
            }
        }

        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = std::min (chunk, numSamples - start);
            float* left = io[0] + start;
            // In mono this is the left channel again.
            float* right = io[numChannels - 1] + start;

            // Once the damping and feedback have settled, their first entries serve the chunk.
            float input[chunk], keep[chunk], damp[chunk], feedbackLevel[chunk];
            for (int i = 0; i < n; ++i)
                input[i] = (numChannels == 2 ? left[i] + right[i] : left[i]) * gain;
            // Read before the values advance, so the chunk in which a ramp ends still fills all n
            // entries. When settled, only entry 0 is written and the flag tells the tank so.
            const bool settled = ! damping.isSmoothing() && ! feedback.isSmoothing();
            for (int i = 0; i < (settled ? 1 : n); ++i)
            {
                damp[i] = damping.getNextValue();
                keep[i] = 1.0f - damp[i];
                feedbackLevel[i] = feedback.getNextValue();
            }

            alignas (64) float out[2][chunk + overhang] {};
            // The side filter is passed only to chunks that begin before its count, along with the
            // chunk's offset in the block.
            CombReverbTank::Chunk tank { { combLines[0], combLines[1] },
                                         { allPassLines[0], allPassLines[1] },
                                         numChannels,
                                         n,
                                         input,
                                         keep,
                                         damp,
                                         feedbackLevel,
                                         settled,
                                         { out[0], out[1] },
                                         side != nullptr && start < side->count ? side : nullptr,
                                         start };
            CombReverbTank::run (tank);

            // The framework's mono path leaves the second wet gain where it is.
            float dry[chunk], wet1[chunk], wet2[chunk];
            SmootherRun::next (dryGain, dry, n);
            SmootherRun::next (wetGain1, wet1, n);
            if (numChannels == 2)
                SmootherRun::next (wetGain2, wet2, n);
            // The tank was given a scaled copy of the input and separate output buffers, so left
            // and right still hold the dry signal here.
            const float* outLeft = out[0];
            const float* outRight = out[numChannels - 1];
            if (numChannels == 2)
                for (int i = 0; i < n; ++i)
                {
                    const float l = outLeft[i] * wet1[i] + outRight[i] * wet2[i] + left[i] * dry[i];
                    right[i] = outRight[i] * wet1[i] + outLeft[i] * wet2[i] + right[i] * dry[i];
                    left[i] = l;
                }
            else
                for (int i = 0; i < n; ++i)
                    left[i] = outLeft[i] * wet1[i] + left[i] * dry[i];
        }

        // Carries positions and comb states into the next block; mono leaves the right channel's
        // rings untouched. The data pointers are stored too, but are set afresh on every call.
        for (size_t c = 0; c < (size_t) numChannels; ++c)
        {
            for (size_t j = 0; j < (size_t) numCombs; ++j)
                combs[c][j].line = combLines[c][j];
            for (size_t j = 0; j < (size_t) numAllPasses; ++j)
                allPasses[c][j].line = allPassLines[c][j];
        }
    }

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Ring, numCombs>, 2> combs;
    std::array<std::array<Ring, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
