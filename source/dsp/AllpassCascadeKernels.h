#pragma once

// The all-pass cascade (AllpassCascade.h) once, as a template on the instruction set, with both
// channels in two lanes of a register (TwoLanes.h). Only the files that instantiate it include
// this, one per instruction set, each compiled for its own.
#include "dsp/AllpassCascade.h"
#include "dsp/TwoLanes.h"

#include <xsimd/xsimd.hpp>

namespace AllpassCascade
{
using Run = void (*) (const Channels&, int, const float*, int, int, State&) noexcept;

template <class Arch>
struct Kernels
{
    using Lanes = TwoLanes<Arch>;
    using Batch = typename Lanes::Batch;

    // a × b + c: one rounding where the instruction set fuses it, two where it does not.
    static Batch madd (Batch a, Batch b, Batch c) noexcept { return xsimd::fma (a, b, c); }

    // A fixed stage count (above 0) keeps the states in registers; 0 takes it from `count`.
    template <int fixedCount>
    static void chains (const Channels& io, int start, const float* a, int length, State& state, int count = 0) noexcept
    {
        const int stageCount = fixedCount > 0 ? fixedCount : count;
        const auto one = Lanes::laneOne();
        Batch s[maxStages];
        for (int k = 0; k < stageCount; ++k)
            s[k] = Lanes::pair (state.s[k], one);
        Batch last = Lanes::pair (state.last, one);
        const Batch feedback (io.feedback), dry (io.dry), wet (io.wet);

        for (int j = 0; j < length; ++j)
        {
            const int i = start + j;
            const Batch x = Lanes::pair (io.left[i], io.right[i], one);
            const Batch coefficient = Lanes::at (a, j, one);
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
            Lanes::store (madd (x, dry, last * wet), io.left, io.right, i);
        }

        for (int k = 0; k < stageCount; ++k)
            Lanes::keep (s[k], state.s[k]);
        Lanes::keep (last, state.last);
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
