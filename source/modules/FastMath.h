#pragma once

// Single-precision functions for the modules' inner loops, evaluated in double so that each
// result is the correctly rounded one: the same float as (float) std::f ((double) x). The
// library's float versions are within about an ulp of that but several times slower; these run
// two lanes at a time and never leave the loop, and NaN, infinities and signed zeros come out
// as the library's do.
#include <cmath>
#include <cstdint>

namespace FastMath
{
#if defined(__GNUC__)
namespace detail
{
    typedef double Lanes __attribute__ ((vector_size (16)));
    typedef std::uint64_t Bits __attribute__ ((vector_size (16)));

    constexpr std::uint64_t signBit = 0x8000000000000000ull;

    // e^r - 1 for |r| <= ln2 / 2: the series to r^11, whose remainder stays below 2e-14 of the
    // result.
    inline Lanes expm1Reduced (Lanes r) noexcept
    {
        constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720, c7 = 1.0 / 5040,
                         c8 = 1.0 / 40320, c9 = 1.0 / 362880, c10 = 1.0 / 3628800, c11 = 1.0 / 39916800;
        const Lanes r2 = r * r;
        const Lanes r4 = r2 * r2;
        const Lanes a = c2 + r * c3, b = c4 + r * c5, c = c6 + r * c7, d = c8 + r * c9, e = c10 + r * c11;
        const Lanes q = (a + r2 * b) + r4 * ((c + r2 * d) + r4 * e);
        return r + r2 * q;
    }

    // tanh |x| = u / (u + 2) with u = e^(2|x|) - 1, the sign put back at the end.
    inline Lanes tanh (Lanes x) noexcept
    {
        constexpr double invLn2 = 1.4426950408889634, ln2Hi = 0.6931471803691238, ln2Lo = 1.9082149292705877e-10;
        // Adding 1.5 * 2^52 rounds to an integer and leaves it in the low bits.
        constexpr double roundingBias = 6755399441055744.0;
        // At and beyond this the result rounds to 1; NaN passes the comparison unchanged.
        constexpr double saturation = 9.5;

        const Bits bits = (Bits) x;
        const Lanes magnitude = (Lanes) (bits & ~signBit);
        const Lanes limit = { saturation, saturation };
        const Lanes a = magnitude > limit ? limit : magnitude;
        const Lanes y = a + a;
        const Lanes biased = y * invLn2 + roundingBias;
        const Lanes n = biased - roundingBias;
        const Lanes r = (y - n * ln2Hi) - n * ln2Lo;
        const Lanes p = expm1Reduced (r);
        const Lanes twoToN = (Lanes) (((Bits) biased + 1023) << 52);
        const Lanes scaled = twoToN * (1.0 + p) - 1.0;
        const Lanes zero = { 0.0, 0.0 };
        const Lanes u = n == zero ? p : scaled;
        const Lanes t = u / (u + 2.0);
        return (Lanes) (((Bits) t & ~signBit) | (bits & signBit));
    }
} // namespace detail

inline float tanh (float x) noexcept
{
    const detail::Lanes v = { (double) x, 0.0 };
    return (float) detail::tanh (v)[0];
}

// out[i] = tanh (in[i]); in and out may be the same array.
inline void tanh (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const detail::Lanes v = { (double) in[i], (double) in[i + 1] };
        const auto t = detail::tanh (v);
        out[i] = (float) t[0];
        out[i + 1] = (float) t[1];
    }
    if (i < n)
        out[i] = tanh (in[i]);
}
#else
inline float tanh (float x) noexcept
{
    return (float) std::tanh ((double) x);
}

inline void tanh (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tanh (in[i]);
}
#endif
} // namespace FastMath
