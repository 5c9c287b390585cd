#pragma once

// The all-pass cascade (AllpassCascade.h) once, as a template on the instruction set, with both
// channels in the first two lanes of a register (the others carry copies of the left channel's
// values, and are dropped). Only the files that instantiate it include
// this, one per instruction set, each compiled for its own.
#include "dsp/AllpassCascade.h"

#include <xsimd/xsimd.hpp>

namespace AllpassCascade
{
using Run = void (*) (const Channels&, int, const float*, int, int, State&) noexcept;

template <class Arch>
struct Kernels
{
    using Batch = xsimd::batch<float, Arch>;

    // a × b + c: one rounding where the instruction set fuses it, two where it does not.
    static Batch madd (Batch a, Batch b, Batch c) noexcept { return xsimd::fma (a, b, c); }

    // Lane 1 from right, the others from left: two broadcasts and a blend, all in registers (two
    // scalar stores read back as one register would stall on the store forwarding).
    static Batch pair (float left, float right, const xsimd::batch_bool<float, Arch>& laneOne) noexcept
    {
        return xsimd::select (laneOne, Batch (right), Batch (left));
    }

    static xsimd::batch_bool<float, Arch> secondLane() noexcept
    {
        alignas (Arch::alignment()) float lanes[Batch::size] {};
        lanes[1] = 1.0f;
        return Batch::load_aligned (lanes) != Batch (0.0f);
    }

    // A fixed stage count (above 0) keeps the states in registers; 0 takes it from `count`.
    template <int fixedCount>
    static void chains (const Channels& io, int start, const float* a, int length, State& state, int count = 0) noexcept
    {
        const int stageCount = fixedCount > 0 ? fixedCount : count;
        const auto laneOne = secondLane();
        Batch s[maxStages];
        for (int k = 0; k < stageCount; ++k)
            s[k] = pair (state.s[k][0], state.s[k][1], laneOne);
        Batch last = pair (state.last[0], state.last[1], laneOne);
        const Batch feedback (io.feedback), dry (io.dry), wet (io.wet);

        for (int j = 0; j < length; ++j)
        {
            const int i = start + j;
            const Batch x = pair (io.left[i], io.right[i], laneOne);
            const Batch coefficient = pair (a[2 * j], a[2 * j + 1], laneOne);
            const Batch square = coefficient * coefficient;
            Batch u = madd (last, feedback, x);
            int k = 0;
            for (; k + 1 < stageCount; k += 2)
            {
                // Two stages at once: the second's output is c^2 u + (c s0 + s1), one step after
                // u where stage by stage it waits on two.
                const Batch first = madd (coefficient, u, s[k]);
                const Batch second = madd (square, u, madd (coefficient, s[k], s[k + 1]));
                s[k] = xsimd::fnma (coefficient, first, u);
                s[k + 1] = xsimd::fnma (coefficient, second, first);
                u = second;
            }
            if (k < stageCount)
            {
                const Batch y = madd (coefficient, u, s[k]);
                s[k] = xsimd::fnma (coefficient, y, u);
                u = y;
            }
            last = u;
            const Batch out = madd (x, dry, last * wet);
            // Right first: for a single channel both point at the same samples.
            io.right[i] = out.get (1);
            io.left[i] = out.get (0);
        }

        for (int k = 0; k < stageCount; ++k)
        {
            state.s[k][0] = s[k].get (0);
            state.s[k][1] = s[k].get (1);
        }
        state.last[0] = last.get (0);
        state.last[1] = last.get (1);
    }

    static void run (const Channels& io, int start, const float* a, int length, int stages, State& state) noexcept
    {
        switch (stages)
        {
            case 2:
                return chains<2> (io, start, a, length, state);
            case 4:
                return chains<4> (io, start, a, length, state);
            case 6:
                return chains<6> (io, start, a, length, state);
            case 8:
                return chains<8> (io, start, a, length, state);
            default:
                return chains<0> (io, start, a, length, state, stages);
        }
    }
};
} // namespace AllpassCascade
