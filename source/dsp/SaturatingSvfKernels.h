/*
 * Filters a chunk and, in the same loop, can step an envelope follower for the chunk after it. run
 * and byCutoff turn the output and cutoff choices into template arguments, so steps tests neither
 * of them per sample. steps loads the state into registers, applies the gains from gainsFor to
 * each sample and writes the state back once after the loop, so the next chunk can start only when
 * this one has returned.
 */
#pragma once

// The saturating state-variable filter (SaturatingSvf.h) once, as a template on the instruction
// set, with both channels in two lanes of a register (TwoLanes.h). Only the files that
// instantiate it include this, one per instruction set, each compiled for its own.
#include "dsp/SaturatingSvf.h"
#include "dsp/ShortTanh.h"
#include "dsp/TwoLanes.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cstddef>

namespace SaturatingSvf
{
using Run = void (*) (Output, Cutoff, const Chunk&, State&) noexcept;

template <class Arch>
struct Kernels
{
    using Lanes = TwoLanes<Arch>;
    using Batch = typename Lanes::Batch;

    // A step's gains, with the constants of the saturation folded in.
    struct Gains
    {
        // In order: 2 a1 - 1, 1.6 a2, 2.5 a1, 2 a2, 1.25 a2 and a3. With g = 1 and k = 1, a1 and
        // a2 are both 1/3, so feedback is -1/3, band1 about 0.833 and low1 about 0.417.
        Batch feedback, drive, band1, band2, low1, low2;
    };

    static Gains gainsFor (Batch g, Batch k) noexcept
    {
        const Batch one (1.0f);
        // With g and k not negative the divisor is at least 1.
        const Batch a1 = one / xsimd::fma (g, g + k, one);
        const Batch a2 = g * a1;
        return { xsimd::fms (Batch (2.0f), a1, one), Batch (1.6f) * a2, Batch (2.5f) * a1, Batch (2.0f) * a2, Batch (1.25f) * a2, g * a2 };
    }

    template <Output output, Cutoff cutoff>
    static void steps (const Chunk& c, State& state) noexcept
    {
        const auto one = Lanes::laneOne();
        const Batch k (c.k);
        Batch t = Lanes::pair (state.t, one), s2 = Lanes::pair (state.s2, one);
        // Used as it stands for a steady cutoff; the other two modes replace it for each sample.
        const Gains steady = gainsFor (Batch (c.steadyG), k);

        Envelope* const next = c.next;
        Batch e = next != nullptr ? Lanes::pair (next->e, one) : Batch (0.0f);
        const Batch attack (next != nullptr ? next->attack : 0.0f), release (next != nullptr ? next->release : 0.0f);
        const int envelopeLength = next != nullptr ? next->length : 0;

        // The two lengths may differ: the loop runs to the longer one, and each half stops at its
        // own end.
        for (int j = 0, count = std::max (c.length, envelopeLength); j < count; ++j)
        {
            if (j < envelopeLength)
            {
                const Batch level = xsimd::abs (Lanes::at (next->xd, j, one));
                // From e = 0, a level of 1 with an attack of 0.5 gives e = 0.5 and an opening of
                // 1.5.
                e = xsimd::fma (level - e, xsimd::select (level > e, attack, release), e);
                Lanes::put (Batch (3.0f) * e, next->opening, j);
            }

            if (j >= c.length)
                continue;

            Gains a = steady;
            if constexpr (cutoff == Cutoff::perSample)
                a = gainsFor (Batch (c.g[j]), k);
            else if constexpr (cutoff == Cutoff::perChannel)
                a = gainsFor (Lanes::at (c.g, j, one), k);

            const Batch xd = Lanes::at (c.xd, j, one);
            const Batch diff = xd - s2;
            const Batch twiceBand = xsimd::fma (a.band1, t, a.band2 * diff);
            // Worked out before t and s2 change, as it needs both from the sample before; s2 is
            // then updated from this low.
            const Batch low = xsimd::fma (a.low2, diff, xsimd::fma (a.low1, t, s2));
            // Saturating the first integrator keeps high resonance from running away.
            t = ShortTanh::tanhShortLatency (xsimd::fma (a.feedback, t, a.drive * diff));
            s2 = Batch (2.0f) * low - s2;

            Batch out = low;
            // twiceBand carries a factor of two, so it is halved wherever the band itself is
            // wanted. The notch is the high output plus low.
            if constexpr (output == Output::band)
                out = Batch (0.5f) * twiceBand;
            else if constexpr (output == Output::high)
                out = xd - k * (Batch (0.5f) * twiceBand) - low;
            else if constexpr (output == Output::notch)
                out = xd - k * (Batch (0.5f) * twiceBand);
            Lanes::store (out, c.left, c.right, j);
        }

        Lanes::keep (t, state.t);
        Lanes::keep (s2, state.s2);
        if (next != nullptr)
            Lanes::keep (e, next->e);
    }

    template <Output output>
    static void byCutoff (Cutoff cutoff, const Chunk& c, State& state) noexcept
    {
        // There is no default: an enumerator added without a case here would leave the chunk and
        // the state untouched.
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
