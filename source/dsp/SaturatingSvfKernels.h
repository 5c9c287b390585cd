#pragma once

// The saturating state-variable filter (SaturatingSvf.h) once, as a template on the instruction
// set, with both channels in the first two lanes of a register (the others carry copies of the
// left channel's values, and are dropped). Only the files that instantiate it include this, one
// per instruction set, each compiled for its own.
#include "dsp/SaturatingSvf.h"
#include "dsp/ShortTanh.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cstddef>

namespace SaturatingSvf
{
using Run = void (*) (Output, Cutoff, const Chunk&, State&) noexcept;

template <class Arch>
struct Kernels
{
    using Batch = xsimd::batch<float, Arch>;
    using Mask = xsimd::batch_bool<float, Arch>;

    static Mask laneOne() noexcept
    {
        alignas (Arch::alignment()) float lanes[Batch::size] {};
        lanes[1] = 1.0f;
        return Batch::load_aligned (lanes) != Batch (0.0f);
    }

    // Lane 1 from right, the others from left: two broadcasts and a blend, all in registers.
    static Batch pair (float left, float right, const Mask& one) noexcept { return xsimd::select (one, Batch (right), Batch (left)); }

    static Batch pairAt (const float* pairs, int j, const Mask& one) noexcept { return pair (pairs[2 * j], pairs[2 * j + 1], one); }

    // A step's gains, with the constants of the saturation folded in.
    struct Gains
    {
        Batch feedback, drive, band1, band2, low1, low2;
    };

    static Gains gainsFor (Batch g, Batch k) noexcept
    {
        const Batch one (1.0f);
        const Batch a1 = one / xsimd::fma (g, g + k, one);
        const Batch a2 = g * a1;
        return { xsimd::fms (Batch (2.0f), a1, one), Batch (1.6f) * a2, Batch (2.5f) * a1, Batch (2.0f) * a2, Batch (1.25f) * a2, g * a2 };
    }

    template <Output output, Cutoff cutoff>
    static void steps (const Chunk& c, State& state) noexcept
    {
        const Mask one = laneOne();
        const Batch k (c.k);
        Batch t = pair (state.t[0], state.t[1], one), s2 = pair (state.s2[0], state.s2[1], one);
        const Gains steady = gainsFor (Batch (c.steadyG), k);

        Envelope* const next = c.next;
        Batch e = next != nullptr ? pair (next->e[0], next->e[1], one) : Batch (0.0f);
        const Batch attack (next != nullptr ? next->attack : 0.0f), release (next != nullptr ? next->release : 0.0f);
        const int envelopeLength = next != nullptr ? next->length : 0;

        for (int j = 0, count = std::max (c.length, envelopeLength); j < count; ++j)
        {
            if (j < envelopeLength)
            {
                const Batch level = xsimd::abs (pairAt (next->xd, j, one));
                e = xsimd::fma (level - e, xsimd::select (level > e, attack, release), e);
                const Batch opening = Batch (3.0f) * e;
                next->opening[2 * j] = opening.get (0);
                next->opening[2 * j + 1] = opening.get (1);
            }

            if (j >= c.length)
                continue;

            Gains a = steady;
            if constexpr (cutoff == Cutoff::perSample)
                a = gainsFor (Batch (c.g[j]), k);
            else if constexpr (cutoff == Cutoff::perChannel)
                a = gainsFor (pairAt (c.g, j, one), k);

            const Batch xd = pairAt (c.xd, j, one);
            const Batch diff = xd - s2;
            const Batch twiceBand = xsimd::fma (a.band1, t, a.band2 * diff);
            const Batch low = xsimd::fma (a.low2, diff, xsimd::fma (a.low1, t, s2));
            // Saturating the first integrator keeps high resonance from running away.
            t = ShortTanh::tanhShortLatency (xsimd::fma (a.feedback, t, a.drive * diff));
            s2 = Batch (2.0f) * low - s2;

            Batch out = low;
            if constexpr (output == Output::band)
                out = Batch (0.5f) * twiceBand;
            else if constexpr (output == Output::high)
                out = xd - k * (Batch (0.5f) * twiceBand) - low;
            else if constexpr (output == Output::notch)
                out = xd - k * (Batch (0.5f) * twiceBand);
            // Right first: for a single channel both point at the same samples.
            c.right[j] = out.get (1);
            c.left[j] = out.get (0);
        }

        state.t[0] = t.get (0);
        state.t[1] = t.get (1);
        state.s2[0] = s2.get (0);
        state.s2[1] = s2.get (1);
        if (next != nullptr)
            for (int lane = 0; lane < 2; ++lane)
                next->e[lane] = e.get ((std::size_t) lane);
    }

    template <Output output>
    static void byCutoff (Cutoff cutoff, const Chunk& c, State& state) noexcept
    {
        switch (cutoff)
        {
            case Cutoff::steady:
                return steps<output, Cutoff::steady> (c, state);
            case Cutoff::perSample:
                return steps<output, Cutoff::perSample> (c, state);
            case Cutoff::perChannel:
                return steps<output, Cutoff::perChannel> (c, state);
        }
    }

    static void run (Output output, Cutoff cutoff, const Chunk& c, State& state) noexcept
    {
        switch (output)
        {
            case Output::low:
                return byCutoff<Output::low> (cutoff, c, state);
            case Output::band:
                return byCutoff<Output::band> (cutoff, c, state);
            case Output::high:
                return byCutoff<Output::high> (cutoff, c, state);
            case Output::notch:
                return byCutoff<Output::notch> (cutoff, c, state);
        }
    }
};
} // namespace SaturatingSvf
