#pragma once

// Two channels in the first two lanes of a register, for the kernels of the modules' stereo
// recursions: the other lanes carry copies of the left channel's values and are dropped. A
// template on the instruction set, so that each kernel file's copy stays its own.
#include <xsimd/xsimd.hpp>

template <class Arch>
struct TwoLanes
{
    using Batch = xsimd::batch<float, Arch>;
    using Mask = xsimd::batch_bool<float, Arch>;

    static Mask laneOne() noexcept
    {
        alignas (Arch::alignment()) float lanes[Batch::size] {};
        lanes[1] = 1.0f;
        return Batch::load_aligned (lanes) != Batch (0.0f);
    }

    // Lane 1 from right, the others from left: two broadcasts and a blend, all in registers (two
    // scalar stores read back as one register would stall on the store forwarding).
    static Batch pair (float left, float right, const Mask& one) noexcept { return xsimd::select (one, Batch (right), Batch (left)); }

    static Batch pair (const float (&lanes)[2], const Mask& one) noexcept { return pair (lanes[0], lanes[1], one); }

    // Sample j of an array of [left, right] pairs.
    static Batch at (const float* pairs, int j, const Mask& one) noexcept { return pair (pairs[2 * j], pairs[2 * j + 1], one); }

    static void put (Batch v, float* pairs, int j) noexcept
    {
        pairs[2 * j] = v.get (0);
        pairs[2 * j + 1] = v.get (1);
    }

    static void keep (Batch v, float (&lanes)[2]) noexcept
    {
        lanes[0] = v.get (0);
        lanes[1] = v.get (1);
    }

    // Right first: for a single channel both point at the same samples, and the left lane stands.
    static void store (Batch v, float* left, float* right, int j) noexcept
    {
        right[j] = v.get (1);
        left[j] = v.get (0);
    }
};
