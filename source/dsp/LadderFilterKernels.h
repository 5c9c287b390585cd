#pragma once

// The ladder (LadderFilter.h) once, as a template on the instruction set, with both channels in
// two lanes of a register (TwoLanes.h). Only the files that instantiate it include this, one per
// instruction set, each compiled for its own.
#include "dsp/LadderFilter.h"
#include "dsp/ShortTanh.h"
#include "dsp/TwoLanes.h"

#include <xsimd/xsimd.hpp>

namespace LadderFilter
{
using Run = void (*) (const Chunk&, State&) noexcept;

template <class Arch>
struct Kernels
{
    using Lanes = TwoLanes<Arch>;
    using Batch = typename Lanes::Batch;

    static void run (const Chunk& c, State& state) noexcept
    {
        const auto one = Lanes::laneOne();
        Batch in[4], out[3];
        for (int k = 0; k < 4; ++k)
            in[k] = Lanes::pair (state.in[k], one);
        for (int k = 0; k < 3; ++k)
            out[k] = Lanes::pair (state.out[k], one);
        Batch y4 = Lanes::pair (state.y4, one);
        const Batch mix (c.mix), dry (1.0f - c.mix), previous (0.3f);

        for (int j = 0; j < c.length; ++j)
        {
            const Batch x = Lanes::pair (c.left[j], c.right[j], one);
            const Batch pole (c.pole[j]), gain (c.gain[j]);
            // Grouped so that the sample's chain waits on one step after the tanh and one
            // addition per stage: the rest comes from the sample before, ahead of time.
            Batch u = xsimd::fnma (Batch (c.feedback[j]) * gain, ShortTanh::tanhShortLatency (y4), x * gain);
            for (int k = 0; k < 3; ++k)
            {
                const Batch y = u + xsimd::fma (pole, out[k], previous * in[k]);
                in[k] = u;
                out[k] = y;
                u = y;
            }
            y4 = u + xsimd::fma (pole, y4, previous * in[3]);
            in[3] = u;

            Lanes::store (xsimd::fma (mix, y4, dry * x), c.left, c.right, j);
        }

        for (int k = 0; k < 4; ++k)
            Lanes::keep (in[k], state.in[k]);
        for (int k = 0; k < 3; ++k)
            Lanes::keep (out[k], state.out[k]);
        Lanes::keep (y4, state.y4);
    }
};
} // namespace LadderFilter
