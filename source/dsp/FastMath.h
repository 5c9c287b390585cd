#pragma once

// Single-precision functions for the modules' inner loops, evaluated in double so that each
// result is the correctly rounded one: the same float as (float) std::f ((double) x). The
// library's float versions are within about an ulp of that but several times slower; these run
// two lanes at a time and never leave the loop, and NaN, infinities and signed zeros come out
// as the library's do.
#include "dsp/InstructionSet.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace FastMath
{
#if defined(__GNUC__)
namespace detail
{
    typedef double Lanes __attribute__ ((vector_size (16)));
    typedef std::uint64_t Bits __attribute__ ((vector_size (16)));
    typedef std::int64_t Mask __attribute__ ((vector_size (16)));

    constexpr std::uint64_t signBit = 0x8000000000000000ull;
    // Adding 1.5 * 2^52 rounds to an integer and leaves it in the low bits.
    constexpr double roundingBias = 6755399441055744.0;

    inline Lanes splat (double v) noexcept { return Lanes { v, v }; }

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

    constexpr double invLn2 = 1.4426950408889634, ln2Hi = 0.6931471803691238, ln2Lo = 1.9082149292705877e-10;

    // e^y in double for any y; beyond the float range the result is 0 or too large for a float.
    inline Lanes exp (Lanes y) noexcept
    {
        const Lanes top = splat (200.0), bottom = splat (-200.0);
        y = y > top ? top : y;
        y = y < bottom ? bottom : y;
        const Lanes biased = y * invLn2 + roundingBias;
        const Lanes n = biased - roundingBias;
        const Lanes r = (y - n * ln2Hi) - n * ln2Lo;
        const Lanes twoToN = (Lanes) (((Bits) biased + 1023) << 52);
        return twoToN * (1.0 + expm1Reduced (r));
    }

    // tanh |x| = u / (u + 2) with u = e^(2|x|) - 1, the sign put back at the end.
    inline Lanes tanh (Lanes x) noexcept
    {
        // At and beyond this the result rounds to 1; NaN passes the comparison unchanged.
        const Lanes limit = splat (9.5);

        const Bits bits = (Bits) x;
        const Lanes magnitude = (Lanes) (bits & ~signBit);
        const Lanes a = magnitude > limit ? limit : magnitude;
        const Lanes y = a + a;
        const Lanes biased = y * invLn2 + roundingBias;
        const Lanes n = biased - roundingBias;
        const Lanes r = (y - n * ln2Hi) - n * ln2Lo;
        const Lanes p = expm1Reduced (r);
        const Lanes twoToN = (Lanes) (((Bits) biased + 1023) << 52);
        const Lanes scaled = twoToN * (1.0 + p) - 1.0;
        const Lanes u = n == splat (0.0) ? p : scaled;
        const Lanes t = u / (u + 2.0);
        return (Lanes) (((Bits) t & ~signBit) | (bits & signBit));
    }

    // x = k pi/2 + r with |r| <= pi/4, for |x| up to 2^16 (pi/2 in two parts, the first short
    // enough that k times it is exact).
    struct Reduced
    {
        Lanes r;
        Bits quadrant;
    };

    constexpr double largestReduced = 65536.0;

    inline Reduced reduce (Lanes x) noexcept
    {
        constexpr double twoOverPi = 0.63661977236758134, halfPiHi = 1.57079632673412561417, halfPiLo = 6.07710050650619224932e-11;
        const Lanes biased = x * twoOverPi + roundingBias;
        const Lanes k = biased - roundingBias;
        return { (x - k * halfPiHi) - k * halfPiLo, (Bits) biased };
    }

    // The series of sin to r^13 and cos to r^14, within 3e-14 for |r| <= pi/4.
    inline Lanes sinReduced (Lanes r) noexcept
    {
        const Lanes z = r * r;
        const Lanes p = -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 + z * (1.0 / 6227020800)))));
        // r (1 + ...) rather than r + ..., so that sin (-0) stays -0.
        return r * (1.0 + z * p);
    }

    inline Lanes cosReduced (Lanes r) noexcept
    {
        const Lanes z = r * r;
        const Lanes p = 1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600 + z * (-1.0 / 87178291200)))));
        return 1.0 - 0.5 * z + z * z * p;
    }

    inline Lanes tan (Lanes x) noexcept
    {
        const auto [r, quadrant] = reduce (x);
        const Lanes s = sinReduced (r), c = cosReduced (r);
        const Mask odd = (Mask) (quadrant & 1) != 0;
        return odd ? -c / s : s / c;
    }

    inline bool withinReduction (Lanes x) noexcept
    {
        const Lanes magnitude = (Lanes) ((Bits) x & ~signBit);
        return magnitude[0] <= largestReduced && magnitude[1] <= largestReduced;
    }
} // namespace detail

inline float tanh (float x) noexcept
{
    const detail::Lanes v = { (double) x, 0.0 };
    return (float) detail::tanh (v)[0];
}

// Both channels' tangents at once, in place.
inline void tanh (float& a, float& b) noexcept
{
    const detail::Lanes v = { (double) a, (double) b };
    const auto t = detail::tanh (v);
    a = (float) t[0];
    b = (float) t[1];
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

// tan leaves arguments beyond 2^16 and non-finite ones to the library.
inline float tan (float x) noexcept
{
    const detail::Lanes v = { (double) x, 0.0 };
    return detail::withinReduction (v) ? (float) detail::tan (v)[0] : (float) std::tan ((double) x);
}

inline void tan (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const detail::Lanes v = { (double) in[i], (double) in[i + 1] };
        if (! detail::withinReduction (v))
        {
            out[i] = tan (in[i]);
            out[i + 1] = tan (in[i + 1]);
            continue;
        }
        const auto t = detail::tan (v);
        out[i] = (float) t[0];
        out[i + 1] = (float) t[1];
    }
    if (i < n)
        out[i] = tan (in[i]);
}

// base^y for a positive, finite base other than 1 that stays fixed over many calls:
// logOfBase = std::log ((double) base).
inline float pow (double logOfBase, float y) noexcept
{
    const detail::Lanes v = { (double) y * logOfBase, 0.0 };
    return (float) detail::exp (v)[0];
}

inline void pow (double logOfBase, const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const detail::Lanes v = { (double) in[i] * logOfBase, (double) in[i + 1] * logOfBase };
        const auto e = detail::exp (v);
        out[i] = (float) e[0];
        out[i + 1] = (float) e[1];
    }
    if (i < n)
        out[i] = pow (logOfBase, in[i]);
}
#else
inline float tanh (float x) noexcept
{
    return (float) std::tanh ((double) x);
}
inline float tan (float x) noexcept { return (float) std::tan ((double) x); }
inline float pow (double logOfBase, float y) noexcept { return (float) std::exp ((double) y * logOfBase); }

inline void tanh (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tanh (in[i]);
}

inline void tan (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = tan (in[i]);
}

inline void pow (double logOfBase, const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = pow (logOfBase, in[i]);
}
#endif
} // namespace FastMath

// Two channels' values side by side, for loops that run a stereo recursion in one pass: the
// lanes go through the same float operations as two scalar copies would, so each lane rounds as
// the scalar code does.
namespace FastMath
{
#if defined(__GNUC__)
typedef float Pair __attribute__ ((vector_size (8)));

inline detail::Lanes widen (Pair v) noexcept { return __builtin_convertvector(v, detail::Lanes); }
inline Pair narrow (detail::Lanes v) noexcept { return __builtin_convertvector(v, Pair); }

namespace detail
{
    // tanh at every 64th from 0 to 9.5, for the short-chain tanh below.
    constexpr int tanhGridSteps = 64;
    constexpr int tanhGridLast = 608;

    struct TanhGrid
    {
        TanhGrid()
        {
            for (int i = 0; i <= tanhGridLast; ++i)
                values[i] = std::tanh ((double) i / tanhGridSteps);
        }

        double values[tanhGridLast + 1];
    };

    inline const TanhGrid tanhGrid;

    // tanh (a0 + d) = (tanh a0 + tanh d) / (1 + tanh a0 tanh d), a0 the nearest grid point and
    // |d| <= 1/128, so that tanh d is a short odd series (to d^7, within 4e-16) and there is no
    // exponential to wait for. As accurate as the tanh above, with about two thirds of its
    // latency: for recursions, where every value waits on the previous one.
    inline Lanes tanhShortChain (Lanes x) noexcept
    {
        // Adding 1.5 * 2^46 rounds to the nearest 64th and leaves it in the low bits.
        constexpr double gridBias = 6755399441055744.0 / tanhGridSteps;
        constexpr double c3 = -1.0 / 3, c5 = 2.0 / 15, c7 = -17.0 / 315;

        const Bits bits = (Bits) x;
        const Lanes magnitude = (Lanes) (bits & ~signBit);
        // At and beyond 9.5 the result rounds to 1; NaN passes the comparison unchanged.
        const Lanes limit = splat (9.5);
        const Lanes a = magnitude > limit ? limit : magnitude;
        const Lanes biased = a + gridBias;
        const Lanes d = a - (biased - gridBias);

        // A NaN's index is whatever its payload says; any within the grid does.
        const Bits index = (Bits) biased & 1023;
        const auto lookUp = [] (std::uint64_t i)
        { return tanhGrid.values[i <= tanhGridLast ? i : 0]; };
        const Lanes t = { lookUp (index[0]), lookUp (index[1]) };

        const Lanes d2 = d * d;
        const Lanes d4 = d2 * d2;
        const Lanes tanhD = d + (d * d2) * ((c3 + d2 * c5) + d4 * c7);
        const Lanes r = (t + tanhD) / (1.0 + t * tanhD);
        return (Lanes) (((Bits) r & ~signBit) | (bits & signBit));
    }

    // tan at every 64th from 0 to 1.5.
    constexpr int tanGridLast = 96;

    struct TanGrid
    {
        TanGrid()
        {
            for (int i = 0; i <= tanGridLast; ++i)
                values[i] = std::tan ((double) i / tanhGridSteps);
        }

        double values[tanGridLast + 1];
    };

    inline const TanGrid tanGrid;

    // tan (a0 + d) = (tan a0 + tan d) / (1 - tan a0 tan d) in the same way, for |x| <= 1.5, where
    // the denominator stays above 0.9. One division and a short series instead of sin and cos.
    inline Lanes tanShortChain (Lanes x) noexcept
    {
        constexpr double gridBias = 6755399441055744.0 / tanhGridSteps;
        constexpr double c3 = 1.0 / 3, c5 = 2.0 / 15, c7 = 17.0 / 315;

        const Bits bits = (Bits) x;
        const Lanes a = (Lanes) (bits & ~signBit);
        const Lanes biased = a + gridBias;
        const Lanes d = a - (biased - gridBias);

        const Bits index = (Bits) biased & 127;
        const auto lookUp = [] (std::uint64_t i)
        { return tanGrid.values[i <= tanGridLast ? i : 0]; };
        const Lanes t = { lookUp (index[0]), lookUp (index[1]) };

        const Lanes d2 = d * d;
        const Lanes d4 = d2 * d2;
        const Lanes tanD = d + (d * d2) * ((c3 + d2 * c5) + d4 * c7);
        const Lanes r = (t + tanD) / (1.0 - t * tanD);
        return (Lanes) (((Bits) r & ~signBit) | (bits & signBit));
    }

    inline bool withinTanGrid (Lanes x) noexcept
    {
        const Lanes magnitude = (Lanes) ((Bits) x & ~signBit);
        return magnitude[0] <= 1.5 && magnitude[1] <= 1.5;
    }

    // 2^(j/32) for the exponential below.
    struct ExpGrid
    {
        ExpGrid()
        {
            for (int j = 0; j < 32; ++j)
                values[j] = std::exp2 ((double) j / 32);
        }

        double values[32];
    };

    inline const ExpGrid expGrid;

    // e^y, y limited to +-200 as in exp above: y = (32n + j) ln2/32 + r with |r| <= ln2/64, so that a series to r^6
    // (within 4e-18) and one table entry give the result, with a shorter chain than exp above.
    inline Lanes expShortChain (Lanes y) noexcept
    {
        constexpr double scaledInvLn2 = 32.0 * invLn2;
        constexpr double partHi = ln2Hi / 32, partLo = ln2Lo / 32;
        constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720;

        const Lanes top = splat (200.0), bottom = splat (-200.0);
        y = y > top ? top : y;
        y = y < bottom ? bottom : y;
        const Lanes biased = y * scaledInvLn2 + roundingBias;
        const Lanes k = biased - roundingBias;
        const Lanes r = (y - k * partHi) - k * partLo;
        const Bits m = (Bits) biased;
        const Lanes t = { expGrid.values[m[0] & 31], expGrid.values[m[1] & 31] };
        // 2^n folded into the table entry's exponent.
        const Lanes scaled = (Lanes) ((Bits) t + ((m >> 5) << 52));

        const Lanes r2 = r * r;
        const Lanes r4 = r2 * r2;
        const Lanes p = (r + r2 * (c2 + r * c3)) + r4 * ((c4 + r * c5) + r2 * c6);
        return scaled + scaled * p;
    }
} // namespace detail

inline Pair tanhShortChain (Pair v) noexcept { return narrow (detail::tanhShortChain (widen (v))); }

// The same results as tanh, tan and pow above, lane by lane.
inline Pair tanh (Pair v) noexcept { return narrow (detail::tanh (widen (v))); }

inline Pair tan (Pair v) noexcept
{
    const auto w = widen (v);
    if (detail::withinReduction (w))
        return narrow (detail::tan (w));
    return Pair { tan (v[0]), tan (v[1]) };
}

inline Pair pow (double logOfBase, Pair y) noexcept { return narrow (detail::exp (widen (y) * logOfBase)); }

// The same values as tan: within 1.5 from the grid, otherwise from the tan above.
inline Pair tanShortChain (Pair v) noexcept
{
    const auto w = widen (v);
    if (detail::withinTanGrid (w))
        return narrow (detail::tanShortChain (w));
    return tan (v);
}

// The same values as pow, from a table instead of a longer series.
inline Pair powShortChain (double logOfBase, Pair y) noexcept
{
    return narrow (detail::expShortChain (widen (y) * logOfBase));
}
#endif
} // namespace FastMath

// Logarithm and sine, correctly rounded like the functions above: the library's float versions
// can differ from that in the last bit, and from one processor's variant of them to another's.
namespace FastMath
{
#if defined(__GNUC__)
namespace detail
{
    // log x for positive, normal, finite x: x = 2^k z with z in [0.7071, 1.4142), and
    // log z = 2 atanh (s) with s = (z - 1) / (z + 1), |s| <= 0.1716, to s^19 (within 1e-15).
    inline Lanes logPositive (Lanes x) noexcept
    {
        constexpr std::uint64_t offset = 0x3fe6a09e667f3bcdull; // the bits of sqrt (1/2)
        const Bits bits = (Bits) x;
        const Bits shifted = bits - offset;
        const Bits exponentField = shifted >> 52; // k modulo 2^12
        const Lanes z = (Lanes) (bits - (shifted & 0xfff0000000000000ull));
        // k as a double through the bits of 2^52 + k; k below 2^11 in magnitude.
        const Lanes biasedK = (Lanes) (exponentField | 0x4330000000000000ull) - 4503599627370496.0;
        const Lanes k = biasedK >= 2048.0 ? biasedK - 4096.0 : biasedK;

        const Lanes f = z - 1.0;
        const Lanes s = f / (z + 1.0);
        const Lanes s2 = s * s;
        const Lanes s4 = s2 * s2;
        const Lanes a = 1.0 / 3 + s2 * (1.0 / 5), b = 1.0 / 7 + s2 * (1.0 / 9), c = 1.0 / 11 + s2 * (1.0 / 13),
                    d = 1.0 / 15 + s2 * (1.0 / 17), e = splat (1.0 / 19);
        const Lanes q = (a + s4 * b) + (s4 * s4) * ((c + s4 * d) + (s4 * s4) * e);
        const Lanes logZ = 2.0 * s + (2.0 * s) * (s2 * q);
        return (k * ln2Hi + logZ) + k * ln2Lo;
    }

    inline bool positiveNormal (Lanes x) noexcept
    {
        constexpr double smallestNormal = 2.2250738585072014e-308, largest = 1.7976931348623157e308;
        return x[0] >= smallestNormal && x[0] <= largest && x[1] >= smallestNormal && x[1] <= largest;
    }

    inline Lanes sin (Lanes x) noexcept
    {
        const auto [r, quadrant] = reduce (x);
        const Lanes s = sinReduced (r), c = cosReduced (r);
        const Mask odd = (Mask) (quadrant & 1) != 0;
        const Lanes v = odd ? c : s;
        return (Lanes) ((Bits) v ^ ((quadrant & 2) << 62));
    }
} // namespace detail

// Natural logarithm; zero, negative, subnormal, infinite and NaN inputs go to the library.
inline float log (float x) noexcept
{
    const detail::Lanes v = { (double) x, 1.0 };
    return detail::positiveNormal (v) ? (float) detail::logPositive (v)[0] : (float) std::log ((double) x);
}

inline void log (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const detail::Lanes v = { (double) in[i], (double) in[i + 1] };
        if (! detail::positiveNormal (v))
        {
            out[i] = log (in[i]);
            out[i + 1] = log (in[i + 1]);
            continue;
        }
        const auto l = detail::logPositive (v);
        out[i] = (float) l[0];
        out[i + 1] = (float) l[1];
    }
    if (i < n)
        out[i] = log (in[i]);
}

// sin leaves arguments beyond 2^16 and non-finite ones to the library.
inline float sin (float x) noexcept
{
    const detail::Lanes v = { (double) x, 0.0 };
    return detail::withinReduction (v) ? (float) detail::sin (v)[0] : (float) std::sin ((double) x);
}

inline void sin (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 2 <= n; i += 2)
    {
        const detail::Lanes v = { (double) in[i], (double) in[i + 1] };
        if (! detail::withinReduction (v))
        {
            out[i] = sin (in[i]);
            out[i + 1] = sin (in[i + 1]);
            continue;
        }
        const auto s = detail::sin (v);
        out[i] = (float) s[0];
        out[i + 1] = (float) s[1];
    }
    if (i < n)
        out[i] = sin (in[i]);
}
#else
inline float log (float x) noexcept
{
    return (float) std::log ((double) x);
}
inline float sin (float x) noexcept { return (float) std::sin ((double) x); }

inline void log (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = log (in[i]);
}

inline void sin (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = sin (in[i]);
}
#endif
} // namespace FastMath

// The same tanh, exp and log, lane for lane the same operations, on 256-bit vectors, for callers
// built for AVX2 that have checked the processor has it.
namespace FastMath
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define FASTMATH_HAS_WIDE 1
namespace wide
{
    template <typename V>
    __attribute__ ((target ("avx2"), always_inline)) inline V expm1Reduced (V r) noexcept
    {
        constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720, c7 = 1.0 / 5040,
                         c8 = 1.0 / 40320, c9 = 1.0 / 362880, c10 = 1.0 / 3628800, c11 = 1.0 / 39916800;
        const V r2 = r * r;
        const V r4 = r2 * r2;
        const V a = c2 + r * c3, b = c4 + r * c5, c = c6 + r * c7, d = c8 + r * c9, e = c10 + r * c11;
        const V q = (a + r2 * b) + r4 * ((c + r2 * d) + r4 * e);
        return r + r2 * q;
    }

    template <typename V, typename B>
    __attribute__ ((target ("avx2"), always_inline)) inline V exp (V y) noexcept
    {
        using namespace detail;
        const V top = V {} + 200.0, bottom = V {} - 200.0;
        y = y > top ? top : y;
        y = y < bottom ? bottom : y;
        const V biased = y * invLn2 + roundingBias;
        const V n = biased - roundingBias;
        const V r = (y - n * ln2Hi) - n * ln2Lo;
        const V twoToN = (V) (((B) biased + 1023) << 52);
        return twoToN * (1.0 + expm1Reduced (r));
    }

    template <typename V, typename B>
    __attribute__ ((target ("avx2"), always_inline)) inline V tanh (V x) noexcept
    {
        using namespace detail;
        const V limit = V {} + 9.5;
        const B bits = (B) x;
        const V magnitude = (V) (bits & ~signBit);
        const V a = magnitude > limit ? limit : magnitude;
        const V y = a + a;
        const V biased = y * invLn2 + roundingBias;
        const V n = biased - roundingBias;
        const V r = (y - n * ln2Hi) - n * ln2Lo;
        const V p = expm1Reduced (r);
        const V twoToN = (V) (((B) biased + 1023) << 52);
        const V scaled = twoToN * (1.0 + p) - 1.0;
        const V u = n == V {} ? p : scaled;
        const V t = u / (u + 2.0);
        return (V) (((B) t & ~signBit) | (bits & signBit));
    }

    template <typename V, typename B>
    __attribute__ ((target ("avx2"), always_inline)) inline V logPositive (V x) noexcept
    {
        using namespace detail;
        constexpr std::uint64_t offset = 0x3fe6a09e667f3bcdull;
        const B bits = (B) x;
        const B shifted = bits - offset;
        const B exponentField = shifted >> 52;
        const V z = (V) (bits - (shifted & 0xfff0000000000000ull));
        const V biasedK = (V) (exponentField | 0x4330000000000000ull) - 4503599627370496.0;
        const V k = biasedK >= 2048.0 ? biasedK - 4096.0 : biasedK;

        const V f = z - 1.0;
        const V s = f / (z + 1.0);
        const V s2 = s * s;
        const V s4 = s2 * s2;
        const V a = 1.0 / 3 + s2 * (1.0 / 5), b = 1.0 / 7 + s2 * (1.0 / 9), c = 1.0 / 11 + s2 * (1.0 / 13),
                d = 1.0 / 15 + s2 * (1.0 / 17), e = V {} + 1.0 / 19;
        const V q = (a + s4 * b) + (s4 * s4) * ((c + s4 * d) + (s4 * s4) * e);
        const V logZ = 2.0 * s + (2.0 * s) * (s2 * q);
        return (k * ln2Hi + logZ) + k * ln2Lo;
    }
} // namespace wide
#endif
} // namespace FastMath

// Block forms that take four samples at a time where the processor has AVX2 and otherwise are the
// forms above; the results are the same either way.
namespace FastMath
{
#if defined(FASTMATH_HAS_WIDE)
namespace wide
{
    typedef double Lanes __attribute__ ((vector_size (32)));
    typedef std::uint64_t Bits __attribute__ ((vector_size (32)));
    typedef float Floats __attribute__ ((vector_size (16)));

    // Decided once, when the program starts, never on the audio thread.
    inline const bool available = InstructionSet::active() == InstructionSet::Path::avx2;

    __attribute__ ((target ("avx2"))) inline Lanes load (const float* p) noexcept
    {
        Floats v;
        std::memcpy (&v, p, sizeof v);
        return __builtin_convertvector(v, Lanes);
    }

    __attribute__ ((target ("avx2"))) inline void store (float* p, Lanes v) noexcept
    {
        const Floats f = __builtin_convertvector(v, Floats);
        std::memcpy (p, &f, sizeof f);
    }

    __attribute__ ((target ("avx2"))) inline void tanhBlock (const float* in, float* out, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            store (out + i, tanh<Lanes, Bits> (load (in + i)));
        FastMath::tanh (in + i, out + i, n - i);
    }

    __attribute__ ((target ("avx2"))) inline void logBlock (const float* in, float* out, int n) noexcept
    {
        constexpr double smallestNormal = 2.2250738585072014e-308, largest = 1.7976931348623157e308;
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const Lanes x = load (in + i);
            const auto normal = (x >= smallestNormal) & (x <= largest);
            if ((normal[0] & normal[1] & normal[2] & normal[3]) == 0)
                FastMath::log (in + i, out + i, 4);
            else
                store (out + i, logPositive<Lanes, Bits> (x));
        }
        FastMath::log (in + i, out + i, n - i);
    }

    __attribute__ ((target ("avx2"))) inline void powBlock (double logOfBase, const float* in, float* out, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            store (out + i, exp<Lanes, Bits> (load (in + i) * logOfBase));
        FastMath::pow (logOfBase, in + i, out + i, n - i);
    }
} // namespace wide
#endif

inline void tanhWide (const float* in, float* out, int n) noexcept
{
#if defined(FASTMATH_HAS_WIDE)
    if (wide::available)
        return wide::tanhBlock (in, out, n);
#endif
    tanh (in, out, n);
}

inline void logWide (const float* in, float* out, int n) noexcept
{
#if defined(FASTMATH_HAS_WIDE)
    if (wide::available)
        return wide::logBlock (in, out, n);
#endif
    log (in, out, n);
}

inline void powWide (double logOfBase, const float* in, float* out, int n) noexcept
{
#if defined(FASTMATH_HAS_WIDE)
    if (wide::available)
        return wide::powBlock (logOfBase, in, out, n);
#endif
    pow (logOfBase, in, out, n);
}
} // namespace FastMath

namespace FastMath
{
#if defined(__GNUC__)
inline Pair sin (Pair v) noexcept
{
    const auto w = widen (v);
    if (detail::withinReduction (w))
        return narrow (detail::sin (w));
    return Pair { (float) std::sin ((double) v[0]), (float) std::sin ((double) v[1]) };
}

namespace detail
{
    // sin and cos at every 64th from 0 to 8, for the short-chain sin below.
    constexpr int sinGridLast = 512;
    constexpr double largestOnSinGrid = 8.0;

    struct SinGrid
    {
        SinGrid()
        {
            for (int i = 0; i <= sinGridLast; ++i)
            {
                sines[i] = std::sin ((double) i / tanhGridSteps);
                cosines[i] = std::cos ((double) i / tanhGridSteps);
            }
        }

        double sines[sinGridLast + 1], cosines[sinGridLast + 1];
    };

    inline const SinGrid sinGrid;

    // sin (a0 + d) = sin a0 + (sin a0 (cos d - 1) + cos a0 sin d), a0 the nearest grid point and
    // |d| <= 1/128, so that both series are short and the small correction carries their error;
    // for |x| <= 8, the range of phases and phases plus a quarter turn.
    inline Lanes sinShortChain (Lanes x) noexcept
    {
        constexpr double gridBias = 6755399441055744.0 / tanhGridSteps;
        constexpr double s3 = -1.0 / 6, s5 = 1.0 / 120, c2 = -1.0 / 2, c4 = 1.0 / 24, c6 = -1.0 / 720;

        const Bits bits = (Bits) x;
        const Lanes a = (Lanes) (bits & ~signBit);
        const Lanes biased = a + gridBias;
        const Lanes d = a - (biased - gridBias);

        const Bits index = (Bits) biased & 1023;
        const std::uint64_t i0 = index[0] <= sinGridLast ? index[0] : 0, i1 = index[1] <= sinGridLast ? index[1] : 0;
        const Lanes s = { sinGrid.sines[i0], sinGrid.sines[i1] };
        const Lanes c = { sinGrid.cosines[i0], sinGrid.cosines[i1] };

        const Lanes d2 = d * d;
        const Lanes sinD = d + (d * d2) * (s3 + d2 * s5);
        const Lanes cosDMinus1 = d2 * (c2 + d2 * (c4 + d2 * c6));
        const Lanes r = s + (s * cosDMinus1 + c * sinD);
        return (Lanes) ((Bits) r ^ (bits & signBit));
    }

    inline bool withinSinGrid (Lanes x) noexcept
    {
        const Lanes magnitude = (Lanes) ((Bits) x & ~signBit);
        return magnitude[0] <= largestOnSinGrid && magnitude[1] <= largestOnSinGrid;
    }
} // namespace detail

namespace detail
{
    // The Taylor series of tanh to d^7 at every 64th from 0 to 9.5, for the short-latency tanh
    // below: the derivatives are polynomials in tanh itself (D' = D'(y) (1 - y^2)), evaluated in
    // long double so that each coefficient rounds once.
    constexpr int tanhTaylorTerms = 8;

    struct TanhTaylorGrid
    {
        TanhTaylorGrid()
        {
            // derivative[k][m]: the coefficient of y^m in the k-th derivative of tanh.
            long double derivative[tanhTaylorTerms][tanhTaylorTerms + 1] {};
            derivative[0][1] = 1.0L;
            for (int k = 1; k < tanhTaylorTerms; ++k)
                for (int m = 1; m <= tanhTaylorTerms; ++m)
                {
                    // d/dx of y^m is m y^(m-1) (1 - y^2).
                    const long double c = derivative[k - 1][m] * m;
                    derivative[k][m - 1] += c;
                    if (m + 1 <= tanhTaylorTerms)
                        derivative[k][m + 1] -= c;
                }

            for (int i = 0; i <= tanhGridLast; ++i)
            {
                const long double y = std::tanh ((long double) i / tanhGridSteps);
                long double factorial = 1.0L;
                for (int k = 0; k < tanhTaylorTerms; ++k)
                {
                    if (k > 0)
                        factorial *= k;
                    long double sum = 0.0L;
                    for (int m = tanhTaylorTerms; m >= 0; --m)
                        sum = sum * y + derivative[k][m];
                    terms[i][k] = (double) (sum / factorial);
                }
            }
        }

        alignas (64) double terms[tanhGridLast + 1][tanhTaylorTerms];
    };

    inline const TanhTaylorGrid tanhTaylorGrid;
} // namespace detail

// tanh for both lanes with the shortest chain from argument to result, for recursions that wait
// on it: the grid point and the offset d from it found in float (exactly), then the point's
// series in d, without a division. The same values as tanh.
inline Pair tanhShortLatency (Pair v) noexcept
{
    typedef std::uint32_t PairBits __attribute__ ((vector_size (8)));
    constexpr float gridBias = 196608.0f; // 1.5 * 2^17: adding it rounds to the nearest 64th
    const Pair limit = { 9.5f, 9.5f };

    const PairBits bits = (PairBits) v;
    const Pair magnitude = (Pair) (bits & 0x7fffffffu);
    // At and beyond 9.5 the result rounds to 1; NaN passes the comparison unchanged.
    const Pair a = limit < magnitude ? limit : magnitude;
    const Pair biased = a + gridBias;
    const detail::Lanes d = widen (a - (biased - gridBias));

    // A NaN's index is whatever its payload says; any within the grid does.
    const PairBits index = (PairBits) biased & 1023u;
    const auto row = [] (std::uint32_t i)
    { return detail::tanhTaylorGrid.terms[i <= (std::uint32_t) detail::tanhGridLast ? i : 0]; };
    const double* r0 = row (index[0]);
    const double* r1 = row (index[1]);
    const auto term = [&] (int k)
    { return detail::Lanes { r0[k], r1[k] }; };

    const detail::Lanes d2 = d * d;
    const detail::Lanes d4 = d2 * d2;
    const detail::Lanes low = (term (0) + term (1) * d) + d2 * (term (2) + term (3) * d);
    const detail::Lanes high = (term (4) + term (5) * d) + d2 * (term (6) + term (7) * d);
    const Pair t = narrow (low + d4 * high);
    return (Pair) ((PairBits) t | (bits & 0x80000000u));
}

// The same values as sin: within 8 from the grid, otherwise from the sin above.
inline Pair sinShortChain (Pair v) noexcept
{
    const auto w = widen (v);
    if (detail::withinSinGrid (w))
        return narrow (detail::sinShortChain (w));
    return sin (v);
}
#endif
} // namespace FastMath
