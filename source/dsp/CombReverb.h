#pragma once

// The framework's reverb (juce::dsp::Reverb around juce::Reverb: eight damped combs and four
// all-passes per channel), computed with the same operations and buffers sample for sample, but
// with the comb states in locals for the block and positions wrapped by comparison instead of an
// integer division per comb and sample. Where SSE is at hand, four combs run side by side in
// the lanes of a register and the all-passes take four samples at a time.
#include <juce_dsp/juce_dsp.h>

#include "dsp/FastMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(FASTMATH_HAS_WIDE)
#include <immintrin.h>
#define COMBREVERB_HAS_WIDE 1
#endif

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
    // pieces, overlaps the combs; where no lanes run it is not called.
    template <typename ProcessContext, typename Alongside>
    void process (const ProcessContext& context, Alongside&& alongside) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();
        const auto numSamples = (int) output.getNumSamples();

        output.copyFrom (input);
        if (context.isBypassed)
            return;

#if defined(__SSE2__)
        if (lanesFit)
        {
            float* channels[2] { output.getChannelPointer (0), nullptr };
            if (input.getNumChannels() == 1 && output.getNumChannels() == 1)
                processInLanes<1> (channels, numSamples, alongside);
            else if (input.getNumChannels() == 2 && output.getNumChannels() == 2)
            {
                channels[1] = output.getChannelPointer (1);
                processInLanes<2> (channels, numSamples, alongside);
            }
            return;
        }
#endif
        juce::ignoreUnused (alongside);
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

        // Four samples of a comb or all-pass are read before any of them is written back, which
        // needs each to be at least four long.
        lanesFit = true;
        for (auto& channel : combs)
            for (auto& comb : channel)
                lanesFit = lanesFit && comb.size >= 4;
        for (auto& channel : allPasses)
            for (auto& allPass : channel)
                lanesFit = lanesFit && allPass.size >= 4;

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

    // The state of one channel's combs and all-passes in locals for a block, so that a loop over
    // samples keeps the eight independent comb recursions in flight together.
    struct Bank
    {
        float* combData[numCombs];
        int combSize[numCombs], combIndex[numCombs];
        float combLast[numCombs];
        float* allPassData[numAllPasses];
        int allPassSize[numAllPasses], allPassIndex[numAllPasses];

        explicit Bank (std::array<Comb, numCombs>& combLines, std::array<AllPass, numAllPasses>& allPassLines)
        {
            for (int j = 0; j < numCombs; ++j)
            {
                auto& comb = combLines[(size_t) j];
                combData[j] = comb.buffer.data();
                combSize[j] = comb.size;
                combIndex[j] = comb.index;
                combLast[j] = comb.last;
            }
            for (int j = 0; j < numAllPasses; ++j)
            {
                auto& allPass = allPassLines[(size_t) j];
                allPassData[j] = allPass.buffer.data();
                allPassSize[j] = allPass.size;
                allPassIndex[j] = allPass.index;
            }
        }

        void store (std::array<Comb, numCombs>& combLines, std::array<AllPass, numAllPasses>& allPassLines) const
        {
            for (int j = 0; j < numCombs; ++j)
            {
                combLines[(size_t) j].index = combIndex[j];
                combLines[(size_t) j].last = combLast[j];
            }
            for (int j = 0; j < numAllPasses; ++j)
                allPassLines[(size_t) j].index = allPassIndex[j];
        }

        // One sample through the combs (summed in their order) and then the all-passes.
        float process (float input, float damp, float feedbackLevel) noexcept
        {
            float out = 0.0f;
            for (int j = 0; j < numCombs; ++j)
            {
                const int i = combIndex[j];
                const float output = combData[j][i];
                float l = (output * (1.0f - damp)) + (combLast[j] * damp);
                JUCE_UNDENORMALISE (l);
                combLast[j] = l;
                float temp = input + (l * feedbackLevel);
                JUCE_UNDENORMALISE (temp);
                combData[j][i] = temp;
                combIndex[j] = i + 1 == combSize[j] ? 0 : i + 1;
                out += output;
            }

            for (int j = 0; j < numAllPasses; ++j)
            {
                const int i = allPassIndex[j];
                const float bufferedValue = allPassData[j][i];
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
            const float input = (left[i] + right[i]) * gain;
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

#if defined(__SSE2__)
    static constexpr size_t chunk = 64;

    // The same arithmetic as Bank::process, reordered: each comb's recursion runs in a lane of
    // its own, four combs at a time, over a chunk of samples; the comb outputs are summed in comb
    // order, then each all-pass takes the whole chunk before the next, which only its own
    // buffer (at least four long) connects across samples.
    template <int numChannels, typename Alongside>
    void processInLanes (float* const* io, int numSamples, Alongside& alongside) noexcept
    {
        for (int start = 0; start < numSamples; start += (int) chunk)
        {
            const int n = std::min ((int) chunk, numSamples - start);
            // The per-sample values every comb takes, each spread over a register; once the
            // damping and feedback have settled, their first entries serve the whole chunk.
            Controls controls;
            const bool settled = ! damping.isSmoothing() && ! feedback.isSmoothing();
            for (int i = 0; i < n; ++i)
            {
                const float input = (numChannels == 2 ? io[0][start + i] + io[1][start + i] : io[0][start + i]) * gain;
                controls.input[i] = _mm_set1_ps (input);
            }
            if (settled)
                setControls (controls, 0, damping.getTargetValue(), feedback.getTargetValue());
            else
                for (int i = 0; i < n; ++i)
                {
                    const float damp = damping.getNextValue();
                    setControls (controls, i, damp, feedback.getNextValue());
                }

            alignas (16) float out[(size_t) numChannels][chunk];
            if (settled)
                combsInLanes<numChannels, true> (controls, out, n, alongside);
            else
                combsInLanes<numChannels, false> (controls, out, n, alongside);
            allPassesOverChunk<numChannels> (out, n);

            if (! dryGain.isSmoothing() && ! wetGain1.isSmoothing() && ! wetGain2.isSmoothing())
            {
                // Settled gains: the same sums with constants, in a loop the compiler vectorises.
                const float dry = dryGain.getTargetValue(), wet1 = wetGain1.getTargetValue(), wet2 = wetGain2.getTargetValue();
                float* left = io[0] + start;
                float* right = io[numChannels - 1] + start;
                const float* outLeft = out[0];
                const float* outRight = out[numChannels - 1];
                if (numChannels == 2)
                    for (int i = 0; i < n; ++i)
                    {
                        const float l = outLeft[i] * wet1 + outRight[i] * wet2 + left[i] * dry;
                        right[i] = outRight[i] * wet1 + outLeft[i] * wet2 + right[i] * dry;
                        left[i] = l;
                    }
                else
                    for (int i = 0; i < n; ++i)
                        left[i] = outLeft[i] * wet1 + left[i] * dry;
                continue;
            }

            for (int i = 0; i < n; ++i)
            {
                const float dry = dryGain.getNextValue();
                const float wet1 = wetGain1.getNextValue();
                if (numChannels == 2)
                {
                    const float wet2 = wetGain2.getNextValue();
                    float& left = io[0][start + i];
                    float& right = io[numChannels - 1][start + i];
                    left = out[0][i] * wet1 + out[numChannels - 1][i] * wet2 + left * dry;
                    right = out[numChannels - 1][i] * wet1 + out[0][i] * wet2 + right * dry;
                }
                else
                    io[0][start + i] = out[0][i] * wet1 + io[0][start + i] * dry;
            }
        }
    }

    struct Controls
    {
        __m128 input[chunk], keep[chunk], damp[chunk], feedback[chunk];
    };

    static void setControls (Controls& controls, int i, float damp, float feedbackLevel) noexcept
    {
        controls.keep[i] = _mm_set1_ps (1.0f - damp);
        controls.damp[i] = _mm_set1_ps (damp);
        controls.feedback[i] = _mm_set1_ps (feedbackLevel);
    }

    // One sample through four combs: their outputs in, the values they store out. Settled
    // controls are held in their first entries.
    template <bool settled>
    static __m128 tick (__m128 output, __m128& last, const Controls& controls, int i) noexcept
    {
        const int k = settled ? 0 : i;
        const __m128 tiny = _mm_set1_ps (0.1f);
        __m128 l = _mm_add_ps (_mm_mul_ps (output, controls.keep[k]), _mm_mul_ps (last, controls.damp[k]));
        l = _mm_sub_ps (_mm_add_ps (l, tiny), tiny);
        last = l;
        const __m128 t = _mm_add_ps (controls.input[i], _mm_mul_ps (l, controls.feedback[k]));
        return _mm_sub_ps (_mm_add_ps (t, tiny), tiny);
    }

    // Four combs of one channel, in the lanes of a register.
    struct Group
    {
        float* data[4];
        int size[4], index[4];
        __m128 last;
    };

    // One step of four samples (or m fewer, at a wrap) through a group; its outputs are added
    // to sum (from zero for a channel's first group) in comb order.
    template <bool whole, bool settled>
    static inline void groupStep (Group& g, const Controls& controls, float* sum, int i, bool first, int m) noexcept
    {
        __m128 v[4];
        if constexpr (whole)
            for (int j = 0; j < 4; ++j)
                v[j] = _mm_loadu_ps (g.data[j] + g.index[j]);
        else
            for (int j = 0; j < 4; ++j)
            {
                float t[4] {};
                for (int s = 0, k = g.index[j]; s < m; ++s, k = k + 1 == g.size[j] ? 0 : k + 1)
                    t[s] = g.data[j][k];
                v[j] = _mm_loadu_ps (t);
            }

        __m128 total = first ? _mm_setzero_ps() : _mm_loadu_ps (sum + i);
        for (int j = 0; j < 4; ++j)
            total = _mm_add_ps (total, v[j]);
        _mm_storeu_ps (sum + i, total);

        // From one comb per register to one sample per register and back.
        _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);
        if constexpr (whole)
        {
            v[0] = tick<settled> (v[0], g.last, controls, i);
            v[1] = tick<settled> (v[1], g.last, controls, i + 1);
            v[2] = tick<settled> (v[2], g.last, controls, i + 2);
            v[3] = tick<settled> (v[3], g.last, controls, i + 3);
        }
        else
            for (int s = 0; s < m; ++s)
                v[s] = tick<settled> (v[s], g.last, controls, i + s);
        _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);

        if constexpr (whole)
            for (int j = 0; j < 4; ++j)
            {
                _mm_storeu_ps (g.data[j] + g.index[j], v[j]);
                g.index[j] += 4;
            }
        else
            for (int j = 0; j < 4; ++j)
            {
                float t[4];
                _mm_storeu_ps (t, v[j]);
                for (int s = 0; s < m; ++s)
                {
                    g.data[j][g.index[j]] = t[s];
                    g.index[j] = g.index[j] + 1 == g.size[j] ? 0 : g.index[j] + 1;
                }
            }
    }

    // Every comb of every channel over n samples, the groups side by side in each step so that
    // their recursions overlap; the sums come out in comb order per channel.
    template <int numChannels, bool settled, typename Alongside>
    void combsInLanes (const Controls& controls, float (*sum)[chunk], int n, Alongside& alongside) noexcept
    {
#if defined(COMBREVERB_HAS_WIDE)
        if constexpr (numChannels == 2)
            if (FastMath::wide::available)
                return stereoCombsWide<settled> (controls, sum, n, alongside);
#endif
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
            state[g].last = _mm_setr_ps (group[0].last, group[1].last, group[2].last, group[3].last);
        }

        for (int i = 0; i < n;)
        {
            // Whole four-sample steps while no comb wraps, then one step that may.
            int room = n - i;
            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < 4; ++j)
                    room = std::min (room, state[g].size[j] - state[g].index[j]);
            const int steps = room / 4;
            for (int k = 0; k < steps; ++k, i += 4)
            {
                for (int g = 0; g < groups; ++g)
                    groupStep<true, settled> (state[g], controls, sum[g / 2], i, g % 2 == 0, 4);
                alongside();
            }

            for (int g = 0; g < groups; ++g)
                for (int j = 0; j < 4; ++j)
                    if (state[g].index[j] == state[g].size[j])
                        state[g].index[j] = 0;

            if (i >= n || steps > 0)
                continue;

            // Fewer than four samples left, or a wrap inside the next four.
            const int m = std::min (4, n - i);
            for (int g = 0; g < groups; ++g)
                groupStep<false, settled> (state[g], controls, sum[g / 2], i, g % 2 == 0, m);
            alongside();
            i += m;
        }

        for (int g = 0; g < groups; ++g)
        {
            auto* group = &combs[(size_t) (g / 2)][(size_t) (g % 2) * 4];
            alignas (16) float lastValues[4];
            _mm_store_ps (lastValues, state[g].last);
            for (int j = 0; j < 4; ++j)
            {
                group[j].index = state[g].index[j];
                group[j].last = lastValues[j];
            }
        }
    }

#if defined(COMBREVERB_HAS_WIDE)
    // The transpose of _MM_TRANSPOSE4_PS in each 128-bit half.
    __attribute__ ((target ("avx2"), always_inline)) static inline void transposeHalves (__m256 (&v)[4]) noexcept
    {
        const __m256 t0 = _mm256_unpacklo_ps (v[0], v[1]), t2 = _mm256_unpacklo_ps (v[2], v[3]);
        const __m256 t1 = _mm256_unpackhi_ps (v[0], v[1]), t3 = _mm256_unpackhi_ps (v[2], v[3]);
        v[0] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
        v[1] = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
        v[2] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
        v[3] = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    }

    // tick() on a left group in the low half and the matching right group in the high half;
    // both take the same input and controls.
    template <bool settled>
    __attribute__ ((target ("avx2"), always_inline)) static inline __m256 tickBoth (__m256 output, __m256& last, const Controls& controls, int i) noexcept
    {
        const int k = settled ? 0 : i;
        const __m256 tiny = _mm256_set1_ps (0.1f);
        const __m256 keep = _mm256_broadcast_ps (&controls.keep[k]), damp = _mm256_broadcast_ps (&controls.damp[k]);
        __m256 l = _mm256_add_ps (_mm256_mul_ps (output, keep), _mm256_mul_ps (last, damp));
        l = _mm256_sub_ps (_mm256_add_ps (l, tiny), tiny);
        last = l;
        const __m256 fb = _mm256_broadcast_ps (&controls.feedback[k]);
        const __m256 t = _mm256_add_ps (_mm256_broadcast_ps (&controls.input[i]), _mm256_mul_ps (l, fb));
        return _mm256_sub_ps (_mm256_add_ps (t, tiny), tiny);
    }

    // groupStep<true> on a left and a right group at once, lane for lane the same operations.
    template <bool settled>
    __attribute__ ((target ("avx2"), always_inline)) static inline void bothGroupsStep (Group& a, Group& b, __m256& last, const Controls& controls, float (*sum)[chunk], int i, bool first) noexcept
    {
        __m256 v[4];
        for (int j = 0; j < 4; ++j)
            v[j] = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (a.data[j] + a.index[j])), _mm_loadu_ps (b.data[j] + b.index[j]), 1);

        __m256 total = first ? _mm256_setzero_ps() : _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (sum[0] + i)), _mm_loadu_ps (sum[1] + i), 1);
        for (int j = 0; j < 4; ++j)
            total = _mm256_add_ps (total, v[j]);
        _mm_storeu_ps (sum[0] + i, _mm256_castps256_ps128 (total));
        _mm_storeu_ps (sum[1] + i, _mm256_extractf128_ps (total, 1));

        transposeHalves (v);
        v[0] = tickBoth<settled> (v[0], last, controls, i);
        v[1] = tickBoth<settled> (v[1], last, controls, i + 1);
        v[2] = tickBoth<settled> (v[2], last, controls, i + 2);
        v[3] = tickBoth<settled> (v[3], last, controls, i + 3);
        transposeHalves (v);

        for (int j = 0; j < 4; ++j)
        {
            _mm_storeu_ps (a.data[j] + a.index[j], _mm256_castps256_ps128 (v[j]));
            _mm_storeu_ps (b.data[j] + b.index[j], _mm256_extractf128_ps (v[j], 1));
            a.index[j] += 4;
            b.index[j] += 4;
        }
    }

    // combsInLanes for two channels with each left group and its right counterpart in the
    // halves of one 256-bit register, which halves the steps; wrapping steps take the
    // four-lane form.
    template <bool settled, typename Alongside>
    __attribute__ ((target ("avx2"))) void stereoCombsWide (const Controls& controls, float (*sum)[chunk], int n, Alongside& alongside) noexcept
    {
        Group state[4];
        for (int g = 0; g < 4; ++g)
        {
            auto* group = &combs[(size_t) (g / 2)][(size_t) (g % 2) * 4];
            for (int j = 0; j < 4; ++j)
            {
                state[g].data[j] = group[j].buffer.data();
                state[g].size[j] = group[j].size;
                state[g].index[j] = group[j].index;
            }
            state[g].last = _mm_setr_ps (group[0].last, group[1].last, group[2].last, group[3].last);
        }
        // Pair p holds the left group p and the right group p.
        __m256 last[2];
        for (int p = 0; p < 2; ++p)
            last[p] = _mm256_insertf128_ps (_mm256_castps128_ps256 (state[p].last), state[p + 2].last, 1);

        for (int i = 0; i < n;)
        {
            int room = n - i;
            for (int g = 0; g < 4; ++g)
                for (int j = 0; j < 4; ++j)
                    room = std::min (room, state[g].size[j] - state[g].index[j]);
            const int steps = room / 4;
            for (int k = 0; k < steps; ++k, i += 4)
            {
                float (*rows)[chunk] = sum;
                bothGroupsStep<settled> (state[0], state[2], last[0], controls, rows, i, true);
                bothGroupsStep<settled> (state[1], state[3], last[1], controls, rows, i, false);
                alongside();
            }

            for (int g = 0; g < 4; ++g)
                for (int j = 0; j < 4; ++j)
                    if (state[g].index[j] == state[g].size[j])
                        state[g].index[j] = 0;

            if (i >= n || steps > 0)
                continue;

            const int m = std::min (4, n - i);
            for (int p = 0; p < 2; ++p)
            {
                state[p].last = _mm256_castps256_ps128 (last[p]);
                state[p + 2].last = _mm256_extractf128_ps (last[p], 1);
            }
            for (int g = 0; g < 4; ++g)
                groupStep<false, settled> (state[g], controls, sum[g / 2], i, g % 2 == 0, m);
            for (int p = 0; p < 2; ++p)
                last[p] = _mm256_insertf128_ps (_mm256_castps128_ps256 (state[p].last), state[p + 2].last, 1);
            alongside();
            i += m;
        }

        for (int p = 0; p < 2; ++p)
        {
            state[p].last = _mm256_castps256_ps128 (last[p]);
            state[p + 2].last = _mm256_extractf128_ps (last[p], 1);
        }
        for (int g = 0; g < 4; ++g)
        {
            auto* group = &combs[(size_t) (g / 2)][(size_t) (g % 2) * 4];
            alignas (16) float lastValues[4];
            _mm_store_ps (lastValues, state[g].last);
            for (int j = 0; j < 4; ++j)
            {
                group[j].index = state[g].index[j];
                group[j].last = lastValues[j];
            }
        }
    }
#endif

    template <int numChannels>
    void allPassesOverChunk (float (*samples)[chunk], int n) noexcept
    {
#if defined(COMBREVERB_HAS_WIDE)
        if constexpr (numChannels == 2)
            if (FastMath::wide::available)
            {
                for (int j = 0; j < numAllPasses; ++j)
                    allPassPairOverChunk (allPasses[0][(size_t) j], allPasses[1][(size_t) j], samples[0], samples[1], n);
                return;
            }
#endif
        for (int c = 0; c < numChannels; ++c)
            for (auto& allPass : allPasses[(size_t) c])
                allPassOverChunk (allPass, samples[c], n);
    }

#if defined(COMBREVERB_HAS_WIDE)
    // allPassOverChunk on a left and a right all-pass at once, the left one's four samples in the
    // low half of each register and the right one's in the high half; no sample of a chunk
    // depends on another through a buffer at least four long, so the steps may fall anywhere.
    __attribute__ ((target ("avx2"))) static void allPassPairOverChunk (AllPass& left, AllPass& right, float* inLeft, float* inRight, int n) noexcept
    {
        float* data[2] { left.buffer.data(), right.buffer.data() };
        const int size[2] { left.size, right.size };
        int index[2] { left.index, right.index };
        const __m256 half = _mm256_set1_ps (0.5f), tiny = _mm256_set1_ps (0.1f);

        for (int i = 0; i < n;)
        {
            const int run = std::min ({ n - i, size[0] - index[0], size[1] - index[1] });
            float* bufferedLeft = data[0] + index[0];
            float* bufferedRight = data[1] + index[1];
            float* l = inLeft + i;
            float* r = inRight + i;
            int k = 0;
            for (; k + 4 <= run; k += 4)
            {
                const __m256 b = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (bufferedLeft + k)), _mm_loadu_ps (bufferedRight + k), 1);
                const __m256 x = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (l + k)), _mm_loadu_ps (r + k), 1);
                const __m256 temp = _mm256_sub_ps (_mm256_add_ps (_mm256_add_ps (x, _mm256_mul_ps (b, half)), tiny), tiny);
                const __m256 y = _mm256_sub_ps (b, x);
                _mm_storeu_ps (bufferedLeft + k, _mm256_castps256_ps128 (temp));
                _mm_storeu_ps (bufferedRight + k, _mm256_extractf128_ps (temp, 1));
                _mm_storeu_ps (l + k, _mm256_castps256_ps128 (y));
                _mm_storeu_ps (r + k, _mm256_extractf128_ps (y, 1));
            }
            for (; k < run; ++k)
                for (int c = 0; c < 2; ++c)
                {
                    float* buffered = c == 0 ? bufferedLeft : bufferedRight;
                    float* in = c == 0 ? l : r;
                    const float b = buffered[k];
                    float temp = in[k] + (b * 0.5f);
                    JUCE_UNDENORMALISE (temp);
                    buffered[k] = temp;
                    in[k] = b - in[k];
                }
            i += run;
            for (int c = 0; c < 2; ++c)
            {
                index[c] += run;
                if (index[c] == size[c])
                    index[c] = 0;
            }
        }
        left.index = index[0];
        right.index = index[1];
    }
#endif

    static void allPassOverChunk (AllPass& allPass, float* samples, int n) noexcept
    {
        float* data = allPass.buffer.data();
        const int size = allPass.size;
        int index = allPass.index;
        const __m128 half = _mm_set1_ps (0.5f), tiny = _mm_set1_ps (0.1f);

        for (int i = 0; i < n;)
        {
            // Four samples at a time up to the end of the buffer, without a test per step.
            const int run = std::min (n - i, size - index);
            float* buffered = data + index;
            float* in = samples + i;
            int k = 0;
            for (; k + 4 <= run; k += 4)
            {
                const __m128 b = _mm_loadu_ps (buffered + k);
                const __m128 x = _mm_loadu_ps (in + k);
                const __m128 temp = _mm_sub_ps (_mm_add_ps (_mm_add_ps (x, _mm_mul_ps (b, half)), tiny), tiny);
                _mm_storeu_ps (buffered + k, temp);
                _mm_storeu_ps (in + k, _mm_sub_ps (b, x));
            }
            for (; k < run; ++k)
            {
                const float b = buffered[k];
                float temp = in[k] + (b * 0.5f);
                JUCE_UNDENORMALISE (temp);
                buffered[k] = temp;
                in[k] = b - in[k];
            }
            i += run;
            index += run;
            if (index == size)
                index = 0;
        }
        allPass.index = index;
    }
#endif

    Parameters parameters;
    bool lanesFit = false;
    float gain = 0.015f;
    std::array<std::array<Comb, numCombs>, 2> combs;
    std::array<std::array<AllPass, numAllPasses>, 2> allPasses;
    juce::SmoothedValue<float> damping, feedback, dryGain, wetGain1, wetGain2;
};
