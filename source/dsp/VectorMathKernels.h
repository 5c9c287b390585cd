#pragma once

// The block maths of VectorMath.h, once, as templates on the instruction set. Only the files that
// instantiate them include this (one per instruction set, each compiled for its own), and
// everything here depends on Arch: a plain inline function would exist once per instruction set
// and the linker would keep whichever came first, running AVX2 code on a processor without it.
#include "dsp/RandomFloats.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
    void (*randomFloats) (std::uint64_t&, float*, int) noexcept;
    double (*sumOfSquares) (const float*, int) noexcept;
    double (*rampAndSumOfSquares) (float*, float*, int, float, float) noexcept;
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

    // RandomFloats::fill. Four draws go along as the lanes of one vector, each stepped four at a
    // time, and become floats there. The lanes are the compiler's vector type, which this file's
    // instruction set carries out (one register on AVX2, two on SSE2): the library multiplies
    // 64-bit lanes one at a time, and four plain scalar chains measured 1.45 times slower.
    static void randomFloats (std::uint64_t& seed, float* out, int n) noexcept
    {
        using RandomFloats::Step, RandomFloats::one, RandomFloats::two, RandomFloats::three, RandomFloats::four;
        constexpr std::uint64_t mask = Step::mask;
        // A lambda, not a function of Step's: it stays this instruction set's own.
        const auto stepped = [] (Step step, std::uint64_t x)
        { return (x * step.mul + step.inc) & mask; };
        constexpr int group = 4;
        typedef std::uint64_t States __attribute__ ((vector_size (32)));
        typedef std::uint32_t Bits __attribute__ ((vector_size (16)));
        typedef std::int32_t Whole __attribute__ ((vector_size (16)));
        typedef float Floats __attribute__ ((vector_size (16)));

        // nextFloat of seeds just stepped, given their top 32 bits: over 2^32, with the one float
        // that rounds up to 1 moved below it. The halves convert exactly and their sum rounds once,
        // as the whole number's conversion does, in a form that vectorises.
        const auto toFloats = [] (Bits bits)
        {
            const Floats v = __builtin_convertvector((Whole) (bits >> 16), Floats) * 65536.0f + __builtin_convertvector((Whole) (bits & 0xffffu), Floats);
            const Floats r = v / 4294967296.0f;
            return r == 1.0f ? Floats {} + (1.0f - 1.1920929e-7f) : r;
        };

        int i = 0;
        if (n >= group)
        {
            States s { stepped (one, seed), stepped (two, seed), stepped (three, seed), stepped (four, seed) };
            for (;;)
            {
                const Floats draws = toFloats (__builtin_convertvector(s >> 16, Bits));
                std::memcpy (out + i, &draws, sizeof draws);
                seed = s[3];
                i += group;
                if (i + group > n)
                    break;
                s = (s * four.mul + four.inc) & mask;
            }
        }
        for (; i < n; ++i)
        {
            seed = stepped (one, seed);
            out[i] = toFloats (Bits { (std::uint32_t) (seed >> 16) })[0];
        }
    }

    // The sums of squares: sixteen running sums in double whatever the width, each the sum of the
    // same samples in the same order, so that every path gives the same total.
    static constexpr std::size_t sumLanes = 16;
    using Doubles = xsimd::batch<double, Arch>;
    static constexpr std::size_t sumBatches = sumLanes / Doubles::size;

    struct Sums
    {
        Doubles partial[sumBatches];

        Sums()
        {
            for (auto& p : partial)
                p = Doubles (0.0);
        }

        // Sixteen floats from `in`, squared in double.
        void add (const float* in) noexcept
        {
            for (std::size_t b = 0; b < sumBatches; ++b)
            {
                const auto x = Doubles::load_unaligned (in + b * Doubles::size);
                partial[b] += x * x;
            }
        }

        // The lanes in order, then the samples past the last group of sixteen.
        double total (const float* rest, int count) const noexcept
        {
            alignas (64) double byLane[sumLanes];
            for (std::size_t b = 0; b < sumBatches; ++b)
                partial[b].store_aligned (byLane + b * Doubles::size);
            for (int i = 0; i < count; ++i)
                byLane[0] += (double) rest[i] * (double) rest[i];
            double sum = 0.0;
            for (double lane : byLane)
                sum += lane;
            return sum;
        }
    };

    static double sumOfSquares (const float* in, int n) noexcept
    {
        Sums sums;
        int i = 0;
        for (; i + (int) sumLanes <= n; i += (int) sumLanes)
            sums.add (in + i);
        return sums.total (in + i, n - i);
    }

    // Scales sample i of one channel or two (second may be null) by start + step i / n, then
    // sums the squares of what it wrote. The gains are plain code, which the compiler vectorises
    // with an exact division (the library divides floats by a reciprocal estimate on NEON), and
    // serve both channels.
    static double rampAndSumOfSquares (float* first, float* second, int n, float start, float step) noexcept
    {
        const auto length = (float) n;
        Sums firstSums, secondSums;
        int i = 0;
        for (; i + (int) sumLanes <= n; i += (int) sumLanes)
        {
            alignas (64) float gains[sumLanes];
            for (int k = 0; k < (int) sumLanes; ++k)
                gains[k] = start + step * (float) (i + k) / length;
            for (auto* data : { first, second })
                if (data != nullptr)
                    for (int k = 0; k < (int) sumLanes; k += lanes)
                        (Batch::load_unaligned (data + i + k) * Batch::load_aligned (gains + k)).store_unaligned (data + i + k);
            firstSums.add (first + i);
            if (second != nullptr)
                secondSums.add (second + i);
        }
        for (int k = i; k < n; ++k)
        {
            const float gain = start + step * (float) k / length;
            first[k] *= gain;
            if (second != nullptr)
                second[k] *= gain;
        }
        const double total = firstSums.total (first + i, n - i);
        return second != nullptr ? total + secondSums.total (second + i, n - i) : total;
    }

    static constexpr Table table { tanh, sin, cos, tan, exp, log, pow, round, randomFloats, sumOfSquares, rampAndSumOfSquares, lanes };
};
} // namespace VectorMath
