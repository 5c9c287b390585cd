#pragma once

// All-pass stages in series (each v = x + g * stored, out = stored - g * v, with v stored for
// `size` samples), run over a block in place four samples at a time.
#include "dsp/Float4.h"

#include <algorithm>
#include <array>
#include <vector>

template <size_t numStages>
class AllpassSeries
{
public:
    struct Stage
    {
        std::vector<float> buffer;
        int size = 1, index = 0;
        float coefficient = 0.6f;
    };

    // Lengths of at least one sample; the stages are cleared.
    void setLengths (const std::array<int, numStages>& lengths, float coefficient)
    {
        for (size_t s = 0; s < numStages; ++s)
        {
            auto& stage = stages[s];
            stage.size = std::max (1, lengths[s]);
            // Room past the end for the rest of a step of four that starts just before it.
            stage.buffer.assign ((size_t) stage.size + 3, 0.0f);
            stage.index = 0;
            stage.coefficient = coefficient;
        }
    }

    void reset()
    {
        for (auto& stage : stages)
        {
            std::fill (stage.buffer.begin(), stage.buffer.end(), 0.0f);
            stage.index = 0;
        }
    }

    // Each stage is causal and only its own ring carries from one sample to the next, so taking
    // every stage per step gives what taking each stage over the whole block does, and the
    // samples of a step are independent while no ring ends among them.
    void process (float* samples, int n) noexcept
    {
        float* data[numStages];
        int index[numStages];
        Float4 gain[numStages];
        for (size_t s = 0; s < numStages; ++s)
        {
            data[s] = stages[s].buffer.data();
            index[s] = stages[s].index;
            gain[s] = Float4 (stages[s].coefficient);
        }

        for (int i = 0; i < n;)
        {
            int room = n - i;
            for (size_t s = 0; s < numStages; ++s)
                room = std::min (room, stages[s].size - index[s]);

            for (int k = 0; k < room; k += 4)
            {
                // A last step of fewer than four samples takes them padded to a register and
                // leaves the rings past them as they were.
                const int m = std::min (4, room - k);
                const bool whole = m == 4;
                alignas (16) float x[4] {};
                if (! whole)
                    std::copy (samples + i + k, samples + i + k + m, x);
                Float4 a = whole ? Float4::load_unaligned (samples + i + k) : Float4::load_aligned (x);
                const auto within = Float4Ops::first (m);
                for (size_t s = 0; s < numStages; ++s)
                {
                    float* stored = data[s] + index[s] + k;
                    const Float4 old = Float4::load_unaligned (stored);
                    const Float4 v = a + gain[s] * old;
                    a = old - gain[s] * v;
                    (whole ? v : xsimd::select (within, v, old)).store_unaligned (stored);
                }
                if (whole)
                    a.store_unaligned (samples + i + k);
                else
                {
                    a.store_aligned (x);
                    std::copy (x, x + m, samples + i + k);
                }
            }

            i += room;
            for (size_t s = 0; s < numStages; ++s)
            {
                index[s] += room;
                if (index[s] == stages[s].size)
                    index[s] = 0;
            }
        }

        for (size_t s = 0; s < numStages; ++s)
            stages[s].index = index[s];
    }

    std::array<Stage, numStages> stages;
};
