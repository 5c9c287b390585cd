#pragma once

// The block maths of VectorMath.h, once, as templates on the instruction set. Only the files that
// instantiate them include this (one per instruction set, each compiled for its own), and
// everything here depends on Arch: a plain inline function would exist once per instruction set
// and the linker would keep whichever came first, running AVX2 code on a processor without it.
#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>

namespace VectorMath
{
// The entry points one instruction set provides.
struct Table
{
    void (*tanh) (const float*, float*, int) noexcept;
    void (*sin) (const float*, float*, int) noexcept;
    void (*cos) (const float*, float*, int) noexcept;
    void (*tan) (const float*, float*, int) noexcept;
    void (*exp) (const float*, float*, int) noexcept;
    void (*log) (const float*, float*, int) noexcept;
    void (*pow) (float, const float*, float*, int) noexcept;
    void (*round) (const float*, float*, int) noexcept;
    int width;
};

template <class Arch>
struct Kernels
{
    using Batch = xsimd::batch<float, Arch>;
    static constexpr int lanes = (int) Batch::size;

    // Whole batches, then the last few values padded out to one more: the padding goes through
    // the same operations and is dropped, so each value's result is the same wherever it falls.
    template <class Operation>
    static void apply (const float* in, float* out, int n, Operation operation) noexcept
    {
        int i = 0;
        for (; i + lanes <= n; i += lanes)
            operation (Batch::load_unaligned (in + i)).store_unaligned (out + i);
        if (i < n)
        {
            alignas (64) float rest[Batch::size] = {};
            std::copy (in + i, in + n, rest);
            operation (Batch::load_aligned (rest)).store_aligned (rest);
            std::copy (rest, rest + (n - i), out + i);
        }
    }

    static void tanh (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::tanh (x); });
    }
    static void sin (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::sin (x); });
    }
    static void cos (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::cos (x); });
    }
    static void tan (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::tan (x); });
    }
    static void exp (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::exp (x); });
    }
    static void log (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::log (x); });
    }
    static void pow (float base, const float* in, float* out, int n) noexcept
    {
        const Batch log2OfBase ((float) std::log2 ((double) base));
        apply (in, out, n, [log2OfBase] (Batch x)
               { return xsimd::exp2 (x * log2OfBase); });
    }
    static void round (const float* in, float* out, int n) noexcept
    {
        apply (in, out, n, [] (Batch x)
               { return xsimd::round (x); });
    }

    static constexpr Table table { tanh, sin, cos, tan, exp, log, pow, round, lanes };
};
} // namespace VectorMath
