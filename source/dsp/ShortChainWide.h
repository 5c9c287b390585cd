/*
 * Computes tanh, tan and exp on four doubles at once by splitting each argument into a nearby grid
 * point and a small remainder. A table gives the value at the grid point, a short polynomial
 * covers the remainder, and an addition or product formula joins the two. tanh and exp clamp their
 * own arguments, while tan relies on its caller having tested them with withinTanGrid.
 */
#pragma once

// The short-chain tanh, tan and exp of FastMath on four lanes of 256-bit vectors: the same
// operations lane for lane, so each lane gives the same double, bit for bit, as the two-lane
// forms. For callers built for AVX2 that have checked the processor has it.
#include "dsp/FastMath.h"

#if defined(FASTMATH_HAS_WIDE)
namespace ShortChainWide
{
typedef double Lanes __attribute__ ((vector_size (32)));
typedef std::uint64_t Bits __attribute__ ((vector_size (32)));
typedef float Floats __attribute__ ((vector_size (16)));

__attribute__ ((target ("avx2"), always_inline)) inline Lanes widen (Floats v) noexcept
{
    return __builtin_convertvector(v, Lanes);
}

__attribute__ ((target ("avx2"), always_inline)) inline Floats narrow (Lanes v) noexcept
{
    return __builtin_convertvector(v, Floats);
}

// As FastMath::detail::tanhShortChain.
__attribute__ ((target ("avx2"), always_inline)) inline Lanes tanh (Lanes x) noexcept
{
    using namespace FastMath::detail;
    // Adding this rounds a to the nearest grid step and leaves the step's number in the low bits
    // of the sum; subtracting it again gives the grid point itself.
    constexpr double gridBias = 6755399441055744.0 / tanhGridSteps;
    constexpr double c3 = -1.0 / 3, c5 = 2.0 / 15, c7 = -17.0 / 315;

    const Bits bits = (Bits) x;
    const Lanes magnitude = (Lanes) (bits & ~signBit);
    const Lanes limit = Lanes {} + 9.5;
    // Infinity becomes 9.5 here, but NaN fails the comparison and passes on. Its index is still
    // masked and checked before the table is read, and the remainder carries the NaN into the
    // result.
    const Lanes a = magnitude > limit ? limit : magnitude;
    const Lanes biased = a + gridBias;
    const Lanes d = a - (biased - gridBias);

    const Bits index = (Bits) biased & 1023;
    Lanes t;
    for (int j = 0; j < 4; ++j)
        t[j] = tanhGrid.values[index[j] <= (std::uint64_t) tanhGridLast ? index[j] : 0];

    const Lanes d2 = d * d;
    const Lanes d4 = d2 * d2;
    const Lanes tanhD = d + (d * d2) * ((c3 + d2 * c5) + d4 * c7);
    // tanh (p + d) = (tanh p + tanh d) / (1 + tanh p tanh d), with p the grid point.
    const Lanes r = (t + tanhD) / (1.0 + t * tanhD);
    return (Lanes) (((Bits) r & ~signBit) | (bits & signBit));
}

// As FastMath::detail::tanShortChain: only for |x| <= 1.5 (see withinTanGrid).
__attribute__ ((target ("avx2"), always_inline)) inline Lanes tan (Lanes x) noexcept
{
    using namespace FastMath::detail;
    constexpr double gridBias = 6755399441055744.0 / tanhGridSteps;
    constexpr double c3 = 1.0 / 3, c5 = 2.0 / 15, c7 = 17.0 / 315;

    const Bits bits = (Bits) x;
    const Lanes a = (Lanes) (bits & ~signBit);
    const Lanes biased = a + gridBias;
    const Lanes d = a - (biased - gridBias);

    const Bits index = (Bits) biased & 127;
    Lanes t;
    for (int j = 0; j < 4; ++j)
        t[j] = tanGrid.values[index[j] <= (std::uint64_t) tanGridLast ? index[j] : 0];

    const Lanes d2 = d * d;
    const Lanes d4 = d2 * d2;
    const Lanes tanD = d + (d * d2) * ((c3 + d2 * c5) + d4 * c7);
    const Lanes r = (t + tanD) / (1.0 - t * tanD);
    return (Lanes) (((Bits) r & ~signBit) | (bits & signBit));
}

// False for NaN too.
__attribute__ ((target ("avx2"), always_inline)) inline bool withinTanGrid (Floats x) noexcept
{
    typedef std::uint32_t FloatBits __attribute__ ((vector_size (16)));
    typedef std::int32_t FloatMask __attribute__ ((vector_size (16)));
    const Floats magnitude = (Floats) ((FloatBits) x & 0x7fffffffu);
    const FloatMask inside = magnitude <= 1.5f;
    // Each lane of the mask is all ones or zero, so a single lane outside the range fails all
    // four.
    return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
}

// As FastMath::detail::expShortChain.
__attribute__ ((target ("avx2"), always_inline)) inline Lanes exp (Lanes y) noexcept
{
    using namespace FastMath::detail;
    constexpr double scaledInvLn2 = 32.0 * invLn2;
    constexpr double partHi = ln2Hi / 32, partLo = ln2Lo / 32;
    constexpr double c2 = 1.0 / 2, c3 = 1.0 / 6, c4 = 1.0 / 24, c5 = 1.0 / 120, c6 = 1.0 / 720;

    const Lanes top = Lanes {} + 200.0, bottom = Lanes {} - 200.0;
    // The limits keep the power of two added to the exponent below within about 289 either way,
    // far from overflowing a double.
    y = y > top ? top : y;
    y = y < bottom ? bottom : y;
    const Lanes biased = y * scaledInvLn2 + roundingBias;
    const Lanes k = biased - roundingBias;
    // Taking ln 2 / 32 off in two parts keeps low bits of r that one rounded product would lose.
    const Lanes r = (y - k * partHi) - k * partLo;
    const Bits m = (Bits) biased;
    Lanes t;
    for (int j = 0; j < 4; ++j)
        t[j] = expGrid.values[m[j] & 31];
    // The low five bits of k pick the table entry and the rest move the exponent. For y = 1, k is
    // 46 = 32 + 14: entry 14, doubled once, with r about 0.0036. A negative k works too, as the
    // shift drops the high bits.
    const Lanes scaled = (Lanes) ((Bits) t + ((m >> 5) << 52));

    const Lanes r2 = r * r;
    const Lanes r4 = r2 * r2;
    const Lanes p = (r + r2 * (c2 + r * c3)) + r4 * ((c4 + r * c5) + r2 * c6);
    return scaled + scaled * p;
}
} // namespace ShortChainWide
#endif
