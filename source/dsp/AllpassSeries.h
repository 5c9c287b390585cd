#pragma once

// All-pass stages in series (each v = x + g * stored, out = stored - g * v, with v stored for
// `size` samples) on up to two channels, run over a block in place four samples at a time.
#include "dsp/Float4.h"

#include <algorithm>
#include <array>
#include <vector>

template <size_t numStages>
class AllpassSeries
{
public:
    static constexpr int maxChannels = 2;

    // Lengths of at least one sample, the same on every channel; the stages are cleared.
    void setLengths (const std::array<int, numStages>& lengths, float coefficient)
    {
        for (size_t s = 0; s < numStages; ++s)
        {
            size[s] = std::max (1, lengths[s]);
            gain[s] = coefficient;
            // Room past the end for the rest of a step of four that starts just before it.
            for (auto& channel : rings)
                channel[s].assign ((size_t) size[s] + 3, 0.0f);
        }
        reset();
    }

    void reset()
    {
        for (auto& channel : rings)
            for (auto& ring : channel)
                std::fill (ring.begin(), ring.end(), 0.0f);
        for (auto& channel : index)
            channel.fill (0);
    }

    // Each stage is causal and only its own ring carries from one sample to the next, so taking
    // every stage per step gives what taking each stage over the whole block does, and the
    // samples of a step are independent while no ring ends among them. The channels go side by
    // side, so that their chains through the stages overlap.
    template <int numChannels>
    void process (float* const* channels, int n) noexcept
    {
        Float4 g[numStages];
        for (size_t s = 0; s < numStages; ++s)
            g[s] = Float4 (gain[s]);

        for (int i = 0; i < n;)
        {
            int room = n - i;
            for (int c = 0; c < numChannels; ++c)
                for (size_t s = 0; s < numStages; ++s)
                    room = std::min (room, size[s] - index[(size_t) c][s]);

            for (int k = 0; k < room; k += 4)
            {
                // A last step of fewer than four samples takes them padded to a register and
                // leaves the rings past them as they were.
                const int m = std::min (4, room - k);
                const bool whole = m == 4;
                const auto within = Float4Ops::first (m);
                alignas (16) float x[(size_t) numChannels][4] {};
                Float4 a[(size_t) numChannels];
                for (int c = 0; c < numChannels; ++c)
                {
                    float* samples = channels[c] + i + k;
                    if (! whole)
                        std::copy (samples, samples + m, x[c]);
                    a[c] = whole ? Float4::load_unaligned (samples) : Float4::load_aligned (x[c]);
                }
                for (size_t s = 0; s < numStages; ++s)
                    for (int c = 0; c < numChannels; ++c)
                    {
                        float* stored = rings[(size_t) c][s].data() + index[(size_t) c][s] + k;
                        const Float4 old = Float4::load_unaligned (stored);
                        const Float4 v = a[c] + g[s] * old;
                        a[c] = old - g[s] * v;
                        (whole ? v : xsimd::select (within, v, old)).store_unaligned (stored);
                    }
                for (int c = 0; c < numChannels; ++c)
                {
                    float* samples = channels[c] + i + k;
                    if (whole)
                        a[c].store_unaligned (samples);
                    else
                    {
                        a[c].store_aligned (x[c]);
                        std::copy (x[c], x[c] + m, samples);
                    }
                }
            }

            i += room;
            for (int c = 0; c < numChannels; ++c)
                for (size_t s = 0; s < numStages; ++s)
                {
                    auto& at = index[(size_t) c][s];
                    at += room;
                    if (at == size[s])
                        at = 0;
                }
        }
    }

private:
    std::array<int, numStages> size {};
    std::array<float, numStages> gain {};
    std::array<std::array<std::vector<float>, numStages>, maxChannels> rings;
    std::array<std::array<int, numStages>, maxChannels> index {};
};
