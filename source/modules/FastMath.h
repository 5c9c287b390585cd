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

#include <cstring>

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
    inline const bool available = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();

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
