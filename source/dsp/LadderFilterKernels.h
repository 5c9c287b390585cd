#pragma once

// The ladder (LadderFilter.h) once, as a template on the instruction set, with both channels in
// the first two lanes of a register (the others carry copies of the left channel's values, and
// are dropped). Only the files that instantiate it include this, one per instruction set, each
// compiled for its own.
#include "dsp/LadderFilter.h"
#include "dsp/ShortTanh.h"

#include <xsimd/xsimd.hpp>

namespace LadderFilter
{
using Run = void (*) (const Chunk&, State&) noexcept;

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

    static Batch pair (const float (&lanes)[2], const Mask& one) noexcept { return pair (lanes[0], lanes[1], one); }

    static void keep (Batch v, float (&lanes)[2]) noexcept
    {
        lanes[0] = v.get (0);
        lanes[1] = v.get (1);
    }

    static void run (const Chunk& c, State& state) noexcept
    {
        const Mask one = laneOne();
        Batch in[4], out[3];
        for (int k = 0; k < 4; ++k)
            in[k] = pair (state.in[k], one);
        for (int k = 0; k < 3; ++k)
            out[k] = pair (state.out[k], one);
        Batch y4 = pair (state.y4, one);
        const Batch mix (c.mix), dry (1.0f - c.mix), previous (0.3f);

        for (int j = 0; j < c.length; ++j)
        {
            const Batch x = pair (c.left[j], c.right[j], one);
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

            const Batch result = xsimd::fma (mix, y4, dry * x);
            // Right first: for a single channel both point at the same samples.
            c.right[j] = result.get (1);
            c.left[j] = result.get (0);
        }

        for (int k = 0; k < 4; ++k)
            keep (in[k], state.in[k]);
        for (int k = 0; k < 3; ++k)
            keep (out[k], state.out[k]);
        keep (y4, state.y4);
    }
};
} // namespace LadderFilter
