#pragma once

// The reverb tank (CombReverbTank.h) once, as a template on the instruction set. Only the files
// that instantiate it include this, one per instruction set, each compiled for its own; everything
// here depends on Arch, so that no copy compiled for one set can stand in for another's.
#include "dsp/CombReverbTank.h"
#include "dsp/TptStep.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>

namespace CombReverbTank
{
// The framework's reverb rounds its states through + 0.1 - 0.1, which clears denormals, on
// Intel processors only (its undenormalise macro is empty elsewhere); the tank does as it does
// on each, so that it stays the framework's reverb sample for sample.
#if defined(__x86_64__) || defined(__i386__)
constexpr bool clearsDenormals = true;
#else
constexpr bool clearsDenormals = false;
#endif

template <class Arch>
struct Kernels
{
    using Batch = xsimd::batch<float, Arch>;
    static constexpr size_t width = Batch::size;
    static constexpr int lanes = (int) width;
    static_assert (lanes == 4 || lanes == 8, "a step transposes four or eight lanes");
    static_assert (lanes - 1 <= overhang, "a step may run past a line's end by a register less one");

    // Combs of one channel in the lanes of a register: numCombs / lanes groups per channel.
    static constexpr int groupsPerChannel = numCombs / lanes;
    static constexpr size_t groupCount = (size_t) groupsPerChannel;

    struct Group
    {
        float* data[width];
        int size[width], index[width];
        Batch last;
    };

    struct Controls
    {
        Batch keep, damp, feedback;
    };

    // From one row per register to one column per register: afterwards v[k] holds what was lane k
    // of every row. The library's zips interleave within each 128-bit half, so eight lanes take
    // a four-by-four transpose per half and then swap the halves across.
    static void transpose (Batch (&v)[width]) noexcept
    {
        using Pairs = xsimd::batch<double, Arch>;
        for (int q = 0; q < lanes; q += 4)
        {
            const auto ab0 = xsimd::bitwise_cast<Pairs> (xsimd::zip_lo (v[q], v[q + 1]));
            const auto ab1 = xsimd::bitwise_cast<Pairs> (xsimd::zip_hi (v[q], v[q + 1]));
            const auto cd0 = xsimd::bitwise_cast<Pairs> (xsimd::zip_lo (v[q + 2], v[q + 3]));
            const auto cd1 = xsimd::bitwise_cast<Pairs> (xsimd::zip_hi (v[q + 2], v[q + 3]));
            v[q] = xsimd::bitwise_cast<Batch> (xsimd::zip_lo (ab0, cd0));
            v[q + 1] = xsimd::bitwise_cast<Batch> (xsimd::zip_hi (ab0, cd0));
            v[q + 2] = xsimd::bitwise_cast<Batch> (xsimd::zip_lo (ab1, cd1));
            v[q + 3] = xsimd::bitwise_cast<Batch> (xsimd::zip_hi (ab1, cd1));
        }
        if constexpr (lanes == 8)
        {
            using Swap = xsimd::batch_constant<xsimd::batch<uint32_t, Arch>, 4, 5, 6, 7, 0, 1, 2, 3>;
            using Low = xsimd::batch_bool_constant<Batch, true, true, true, true, false, false, false, false>;
            for (int r = 0; r < 4; ++r)
            {
                const Batch a = v[r], b = v[r + 4];
                v[r] = xsimd::select (Low(), a, xsimd::swizzle (b, Swap()));
                v[r + 4] = xsimd::select (Low(), xsimd::swizzle (a, Swap()), b);
            }
        }
    }

    // One sample through a group of combs: their outputs in, the values they store out.
    static Batch undenormalise (Batch v) noexcept
    {
        if constexpr (clearsDenormals)
        {
            const Batch tiny (0.1f);
            return (v + tiny) - tiny;
        }
        return v;
    }

    static Batch tick (Batch output, Batch& last, const Controls& controls, Batch input) noexcept
    {
        const Batch l = undenormalise (output * controls.keep + last * controls.damp);
        last = l;
        return undenormalise (input + l * controls.feedback);
    }

    static Controls controlsAt (const Chunk& c, int k) noexcept
    {
        return { Batch (c.keep[k]), Batch (c.damp[k]), Batch (c.feedback[k]) };
    }

    // The side filter in registers over one run of the combs.
    struct Side
    {
        Batch g, h, gPlusR2, s1, s2;
        xsimd::batch_bool<float, Arch> high, band;
        const float* in = nullptr;
        float* out = nullptr;
        int end = 0;

        Side() = default;

        explicit Side (const Chunk& c) noexcept
            : g (Batch::load_aligned (c.side->g)), h (Batch::load_aligned (c.side->h)), gPlusR2 (Batch::load_aligned (c.side->gPlusR2)), s1 (Batch::load_aligned (c.side->s1)), s2 (Batch::load_aligned (c.side->s2)), high (Batch::load_aligned (c.side->high) != Batch (0.0f)), band (Batch::load_aligned (c.side->band) != Batch (0.0f)), in (c.side->in + 4 * c.from), out (c.side->out + 4 * c.from), end (c.side->count - c.from)
        {
        }

        void save (SideFilter& filter) const noexcept
        {
            s1.store_aligned (filter.s1);
            s2.store_aligned (filter.s2);
        }

        // Frame k of the chunk, where it has one.
        void step (int k) noexcept
        {
            if (k >= end)
                return;
            Batch yHP, yBP, yLP;
            TptStep::step (Batch::load_unaligned (in + 4 * k), s1, s2, g, h, gPlusR2, yHP, yBP, yLP);
            xsimd::select (high, yHP, xsimd::select (band, yBP, yLP)).store_unaligned (out + 4 * k);
        }
    };

    // A run of samples up to the nearest end of a line or of the chunk through one or two
    // groups of combs (both of one channel, or one of each). A line holds at least the run from
    // its position to its end, so every read of the run comes before its writes. Each step of a
    // register's worth of samples reads the combs' samples a register at a time, sums them per
    // channel in comb order and turns them into one register per sample; the groups' recursions
    // then take the samples one by one, side by side, with their states in registers throughout;
    // the values are turned back and stored. The next step's reads come before this step's
    // recursions, as they do not wait for them; the side filter, where there is one, takes a
    // frame in the same loop. Registers reach past the run's end by up to a register less one;
    // those lanes are read and written back unchanged.
    template <bool settled, bool sided, int groups, bool oneChannel>
    static void combRun (Group* const (&group)[2], float* const (&out)[2], const Chunk& c, const Controls& held, Side* side, int i, int run) noexcept
    {
        Batch columns[(size_t) groups][(size_t) chunk];

        const auto read = [&] (int q)
        {
            Batch total[2] { Batch (0.0f), Batch (0.0f) };
            for (int k = 0; k < groups; ++k)
            {
                Batch v[width];
                for (int j = 0; j < lanes; ++j)
                {
                    v[j] = Batch::load_unaligned (group[k]->data[j] + group[k]->index[j] + q);
                    total[oneChannel ? 0 : k] += v[j];
                }
                transpose (v);
                for (int s = 0; s < lanes; ++s)
                    columns[k][q + s] = v[s];
            }
            for (int k = 0; k < (oneChannel ? 1 : groups); ++k)
                total[k].store_unaligned (out[k] + i + q);
        };

        const auto write = [&] (int q)
        {
            for (int k = 0; k < groups; ++k)
            {
                Batch v[width];
                for (int s = 0; s < lanes; ++s)
                    v[s] = columns[k][q + s];
                transpose (v);
                for (int j = 0; j < lanes; ++j)
                    v[j].store_unaligned (group[k]->data[j] + group[k]->index[j] + q);
            }
        };

        // The groups' states (the second's where there is one) and the side filter's, in
        // registers through the run.
        Batch lastA = group[0]->last, lastB = group[groups - 1]->last;
        Side filter = sided ? *side : Side {};
        read (0);
        for (int q = 0; q < run; q += lanes)
        {
            if (q + lanes < run)
                read (q + lanes);
            for (int t = q, end = std::min (run, q + lanes); t < end; ++t)
            {
                const Controls controls = settled ? held : controlsAt (c, i + t);
                const Batch input (c.input[i + t]);
                columns[0][t] = tick (columns[0][t], lastA, controls, input);
                if constexpr (groups == 2)
                    columns[1][t] = tick (columns[1][t], lastB, controls, input);
                if constexpr (sided)
                    filter.step (i + t);
            }
            write (q);
        }
        group[0]->last = lastA;
        if constexpr (groups == 2)
            group[1]->last = lastB;
        if constexpr (sided)
            *side = filter;
        for (int k = 0; k < groups; ++k)
            for (int j = 0; j < lanes; ++j)
                group[k]->index[j] += run;
    }

    template <bool settled, bool sided>
    static void combRun (Group (&state)[2][groupCount], const Chunk& c, const Controls& held, Side* side, int i, int run) noexcept
    {
        if constexpr (groupsPerChannel == 1)
        {
            if (c.numChannels == 2)
                combRun<settled, sided, 2, false> ({ &state[0][0], &state[1][0] }, { c.out[0], c.out[1] }, c, held, side, i, run);
            else
                combRun<settled, sided, 1, true> ({ &state[0][0], nullptr }, { c.out[0], nullptr }, c, held, side, i, run);
        }
        else
            for (int ch = 0; ch < c.numChannels; ++ch)
            {
                // The side filter steps beside the first channel's combs.
                if (ch == 0)
                    combRun<settled, sided, 2, true> ({ &state[ch][0], &state[ch][1] }, { c.out[ch], nullptr }, c, held, side, i, run);
                else
                    combRun<settled, false, 2, true> ({ &state[ch][0], &state[ch][1] }, { c.out[ch], nullptr }, c, held, side, i, run);
            }
    }

    template <bool settled, bool sided>
    static void combs (Chunk& c) noexcept
    {
        Group state[2][groupCount];
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int g = 0; g < groupsPerChannel; ++g)
            {
                alignas (64) float last[width];
                for (int j = 0; j < lanes; ++j)
                {
                    const Line& line = c.combs[ch][g * lanes + j];
                    state[ch][g].data[j] = line.data;
                    state[ch][g].size[j] = line.size;
                    state[ch][g].index[j] = line.index;
                    last[j] = line.last;
                }
                state[ch][g].last = Batch::load_aligned (last);
            }
        const Controls held = controlsAt (c, 0);

        const auto runs = [&] (Side* side)
        {
            for (int i = 0; i < c.n;)
            {
                // Runs up to the nearest end of a line or of the chunk, then the lines that ended
                // start over.
                int run = c.n - i;
                for (int ch = 0; ch < c.numChannels; ++ch)
                    for (const auto& group : state[ch])
                        for (int j = 0; j < lanes; ++j)
                            run = std::min (run, group.size[j] - group.index[j]);
                combRun<settled, sided> (state, c, held, side, i, run);
                i += run;
                for (int ch = 0; ch < c.numChannels; ++ch)
                    for (auto& group : state[ch])
                        for (int j = 0; j < lanes; ++j)
                            if (group.index[j] == group.size[j])
                                group.index[j] = 0;
            }
        };
        if constexpr (sided)
        {
            Side side (c);
            runs (&side);
            side.save (*c.side);
        }
        else
            runs (nullptr);

        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int g = 0; g < groupsPerChannel; ++g)
            {
                alignas (64) float last[width];
                state[ch][g].last.store_aligned (last);
                for (int j = 0; j < lanes; ++j)
                {
                    Line& line = c.combs[ch][g * lanes + j];
                    line.index = state[ch][g].index[j];
                    line.last = last[j];
                }
            }
    }

    // An all-pass over a chunk, a register of samples at a time: only its own ring carries from
    // one sample to the next, so the samples up to the ring's end are independent of each other.
    static void allPass (Line& line, float* samples, int n) noexcept
    {
        const Batch half (0.5f);
        alignas (64) float laneNumbers[width];
        for (int k = 0; k < lanes; ++k)
            laneNumbers[k] = (float) k;
        const Batch lane = Batch::load_aligned (laneNumbers);

        for (int i = 0; i < n;)
        {
            const int run = std::min (n - i, line.size - line.index);
            float* buffered = line.data + line.index;
            float* in = samples + i;
            for (int k = 0; k < run; k += lanes)
            {
                const Batch b = Batch::load_unaligned (buffered + k);
                const Batch x = Batch::load_unaligned (in + k);
                Batch temp = undenormalise (x + b * half);
                Batch y = b - x;
                // Past the run's end the ring and the samples keep what they hold.
                if (k + lanes > run)
                {
                    const auto within = lane < Batch ((float) (run - k));
                    temp = xsimd::select (within, temp, b);
                    y = xsimd::select (within, y, x);
                }
                temp.store_unaligned (buffered + k);
                y.store_unaligned (in + k);
            }
            i += run;
            line.index += run;
            if (line.index == line.size)
                line.index = 0;
        }
    }

    static void run (Chunk& c) noexcept
    {
        if (c.side != nullptr)
            c.settled ? combs<true, true> (c) : combs<false, true> (c);
        else
            c.settled ? combs<true, false> (c) : combs<false, false> (c);
        for (int ch = 0; ch < c.numChannels; ++ch)
            for (int k = 0; k < numAllPasses; ++k)
                allPass (c.allPasses[ch][k], c.out[ch], c.n);
    }

    static constexpr Path path { run, lanes };
};
} // namespace CombReverbTank
