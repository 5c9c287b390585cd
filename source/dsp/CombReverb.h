#pragma once

// The framework's reverb (juce::dsp::Reverb around juce::Reverb: eight damped combs and four
// all-passes per channel) with the same per-sample arithmetic, run four combs side by side in the
// lanes of a register and the all-passes four samples at a time.
#include <juce_dsp/juce_dsp.h>

#include "dsp/Float4.h"
#include "dsp/SmootherRun.h"

#include <array>
#include <vector>

class CombReverb
{
public:
    using Parameters = juce::Reverb::Parameters;

    CombReverb()
    {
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
        wetGain1.setTargetValue (0.5f * wet * (1.0f + newParams.width));
        wetGain2.setTargetValue (0.5f * wet * (1.0f - newParams.width));
        gain = isFrozen (newParams.freezeMode) ? 0.0f : 0.015f;
        parameters = newParams;
        updateDamping();
    }

    void prepare (const juce::dsp::ProcessSpec& spec) { setSampleRate (spec.sampleRate); }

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
        process (context, [] {});
    }

    // The same, with alongside() called once per step of the combs (up to four samples of a
    // chunk of up to 64), so that independent work with a long chain of its own, given in small
    // pieces, overlaps the combs' recursions instead of waiting for them.
    template <typename ProcessContext, typename Alongside>
    void process (const ProcessContext& context, Alongside&& alongside) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();
        const auto numSamples = (int) output.getNumSamples();

        output.copyFrom (input);
        if (context.isBypassed)
            return;

        float* channels[2] { output.getChannelPointer (0), nullptr };
        if (input.getNumChannels() == 1 && output.getNumChannels() == 1)
            processInLanes<1> (channels, numSamples, alongside);
        else if (input.getNumChannels() == 2 && output.getNumChannels() == 2)
        {
            channels[1] = output.getChannelPointer (1);
            processInLanes<2> (channels, numSamples, alongside);
        }
    }

private:
    static constexpr int numCombs = 8, numAllPasses = 4;
    static constexpr int chunk = 64;
    // Room past a line's end for the rest of a step of four that starts just before it.
    static constexpr int overhang = 3;

    // A comb or an all-pass: a ring of `size` samples.
    struct Line
    {
        std::vector<float> buffer;
        int size = 0, index = 0;
        float last = 0.0f; // the comb's damping state

        void setSize (int newSize)
        {
            // Never empty: the framework would divide by a zero size below 196 Hz.
            newSize = std::max (1, newSize);
            if (newSize != size)
            {
                index = 0;
                buffer.assign ((size_t) (newSize + overhang), 0.0f);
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

    static bool isFrozen (float freezeMode) noexcept { return freezeMode >= 0.5f; }

    void setSampleRate (double sampleRate)
    {
        static constexpr short combTunings[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
        static constexpr short allPassTunings[] = { 556, 441, 341, 225 };
        const int stereoSpread = 23;
        const int intSampleRate = (int) sampleRate;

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
            damping.setTargetValue (0.0f);
            feedback.setTargetValue (1.0f);
        }
        else
        {
            damping.setTargetValue (parameters.damping * dampScaleFactor);
            feedback.setTargetValue (parameters.roomSize * roomScaleFactor + roomOffset);
        }
    }

    // The per-sample values every comb takes, each spread over a register.
    struct Controls
    {
        Float4 input[chunk], keep[chunk], damp[chunk], feedback[chunk];
    };

    // Four combs of one channel, in the lanes of a register.
    struct Group
    {
        float* data[4];
        int size[4], index[4];
        Float4 last;
    };

    template <int numChannels, typename Alongside>
    void processInLanes (float* const* io, int numSamples, Alongside& alongside) noexcept
    {
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int n = std::min (chunk, numSamples - start);
            float* left = io[0] + start;
            float* right = io[numChannels - 1] + start;

            // Once the damping and feedback have settled, their first entries serve the chunk.
            Controls controls;
            for (int i = 0; i < n; ++i)
                controls.input[i] = Float4 ((numChannels == 2 ? left[i] + right[i] : left[i]) * gain);
            const bool settled = ! damping.isSmoothing() && ! feedback.isSmoothing();
            for (int i = 0; i < (settled ? 1 : n); ++i)
            {
                const float damp = damping.getNextValue();
                controls.keep[i] = Float4 (1.0f - damp);
                controls.damp[i] = Float4 (damp);
                controls.feedback[i] = Float4 (feedback.getNextValue());
            }

            alignas (16) float out[(size_t) numChannels][chunk + overhang] {};
            if (settled)
                combsInLanes<numChannels, true> (controls, out, n, alongside);
            else
                combsInLanes<numChannels, false> (controls, out, n, alongside);
            for (int c = 0; c < numChannels; ++c)
                for (auto& allPass : allPasses[(size_t) c])
                    allPassOverChunk (allPass, out[c], n);

            // The framework's mono path leaves the second wet gain where it is.
            float dry[chunk], wet1[chunk], wet2[chunk];
            SmootherRun::next (dryGain, dry, n);
            SmootherRun::next (wetGain1, wet1, n);
            if (numChannels == 2)
                SmootherRun::next (wetGain2, wet2, n);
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
    }

    // One sample through four combs: their outputs in, the values they store out.
    template <bool settled>
    static Float4 tick (Float4 output, Float4& last, const Controls& controls, int i) noexcept
    {
        const int k = settled ? 0 : i;
        const Float4 tiny (0.1f);
        Float4 l = output * controls.keep[k] + last * controls.damp[k];
        l = (l + tiny) - tiny;
        last = l;
        const Float4 t = controls.input[i] + l * controls.feedback[k];
        return (t + tiny) - tiny;
    }

    // A step of m samples (four, or fewer where a line ends or the chunk does) through a
    // channel's two groups; their outputs are summed in comb order. A line holds at least m
    // samples from its position to its end, so none of the m is written before it is read; the
    // lanes past m are read and written back unchanged.
    template <bool settled>
    static void channelStep (Group* groups, const Controls& controls, float* sum, int i, int m) noexcept
    {
        Float4 v[2][4];
        Float4 total (0.0f);
        for (int g = 0; g < 2; ++g)
            for (int j = 0; j < 4; ++j)
            {
                v[g][j] = Float4::load_unaligned (groups[g].data[j] + groups[g].index[j]);
                total += v[g][j];
            }
        total.store_unaligned (sum + i);

        for (int g = 0; g < 2; ++g)
        {
            // From one comb per register to one sample per register and back; a fixed count
            // with a test keeps the rows in registers.
            Float4 last = groups[g].last;
            Float4Ops::transpose (v[g][0], v[g][1], v[g][2], v[g][3]);
            for (int s = 0; s < 4; ++s)
                if (s < m)
                    v[g][s] = tick<settled> (v[g][s], last, controls, i + s);
            Float4Ops::transpose (v[g][0], v[g][1], v[g][2], v[g][3]);
            groups[g].last = last;

            for (int j = 0; j < 4; ++j)
            {
                v[g][j].store_unaligned (groups[g].data[j] + groups[g].index[j]);
                groups[g].index[j] += m;
            }
        }
    }

    // Every comb of every channel over n samples, the groups side by side in each step so that
    // their recursions overlap; the sums come out in comb order per channel.
    template <int numChannels, bool settled, typename Alongside>
    void combsInLanes (const Controls& controls, float (*sum)[chunk + overhang], int n, Alongside& alongside) noexcept
    {
        constexpr int groups = 2 * numChannels;
        Group state[(size_t) groups];
        for (int g = 0; g < groups; ++g)
        {
            auto* group = &combs[(size_t) (g / 2)][(size_t) (g % 2) * 4];
            for (int j = 0; j < 4; ++j)
            {
                state[g].data[j] = group[j].buffer.data();
                state[g].size[j] = group[j].size;
                state[g].index[j] = group[j].index;
            }
            state[g].last = Float4 { group[0].last, group[1].last, group[2].last, group[3].last };
        }

        for (int i = 0; i < n;)
        {
            // Steps up to the nearest end of a line or of the chunk, then the lines that ended
            // start over.
            int room = n - i;
            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < 4; ++j)
                    room = std::min (room, state[g].size[j] - state[g].index[j]);
            for (const int end = i + room; i < end;)
            {
                const int m = std::min (4, end - i);
                for (int c = 0; c < numChannels; ++c)
                    channelStep<settled> (state + 2 * c, controls, sum[c], i, m);
                alongside();
                i += m;
            }
            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < 4; ++j)
                    if (state[g].index[j] == state[g].size[j])
                        state[g].index[j] = 0;
        }

        for (int g = 0; g < groups; ++g)
        {
            auto* group = &combs[(size_t) (g / 2)][(size_t) (g % 2) * 4];
            alignas (16) float lastValues[4];
            state[g].last.store_aligned (lastValues);
            for (int j = 0; j < 4; ++j)
            {
                group[j].index = state[g].index[j];
                group[j].last = lastValues[j];
            }
        }
    }

    // An all-pass over a chunk, four samples at a time: only its own ring carries from one
    // sample to the next, so the samples up to the ring's end are independent of each other.
    static void allPassOverChunk (Line& allPass, float* samples, int n) noexcept
    {
        float* data = allPass.buffer.data();
        const int size = allPass.size;
        int index = allPass.index;
        const Float4 half (0.5f), tiny (0.1f);

        for (int i = 0; i < n;)
        {
            const int run = std::min (n - i, size - index);
            float* buffered = data + index;
            float* in = samples + i;
            for (int k = 0; k < run; k += 4)
            {
                const Float4 b = Float4::load_unaligned (buffered + k);
                const Float4 x = Float4::load_unaligned (in + k);
                Float4 temp = ((x + b * half) + tiny) - tiny;
                Float4 y = b - x;
                // Past the run's end the ring and the samples keep what they hold.
                if (k + 4 > run)
                {
                    const auto within = Float4Ops::first (run - k);
                    temp = xsimd::select (within, temp, b);
                    y = xsimd::select (within, y, x);
                }
                temp.store_unaligned (buffered + k);
                y.store_unaligned (in + k);
            }
            i += run;
            index += run;
            if (index == size)
                index = 0;
        }
        allPass.index = index;
    }

    Parameters parameters;
    float gain = 0.015f;
    std::array<std::array<Line, numCombs>, 2> combs;
    std::array<std::array<Line, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
