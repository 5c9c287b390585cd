#pragma once

// FastMath::sin over a block, four samples at a time where the processor has AVX2: the same
// reduction and series, operation for operation in each lane, so the results are the same
// correctly rounded floats either way.
#include "dsp/FastMath.h"

namespace WideSine
{
#if defined(FASTMATH_HAS_WIDE)
namespace detail
{
    using Lanes = FastMath::wide::Lanes;
    using Bits = FastMath::wide::Bits;
    typedef std::int64_t Mask __attribute__ ((vector_size (32)));

    // FastMath::detail::reduce, sinReduced, cosReduced and sin on four lanes.
    __attribute__ ((target ("avx2"), always_inline)) inline Lanes sin (Lanes x) noexcept
    {
        constexpr double twoOverPi = 0.63661977236758134, halfPiHi = 1.57079632673412561417, halfPiLo = 6.07710050650619224932e-11;
        constexpr double roundingBias = FastMath::detail::roundingBias;
        const Lanes biased = x * twoOverPi + roundingBias;
        const Lanes k = biased - roundingBias;
        const Lanes r = (x - k * halfPiHi) - k * halfPiLo;
        const Bits quadrant = (Bits) biased;

        const Lanes z = r * r;
        const Lanes ps = -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 + z * (1.0 / 6227020800)))));
        const Lanes s = r * (1.0 + z * ps);
        const Lanes pc = 1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600 + z * (-1.0 / 87178291200)))));
        const Lanes c = 1.0 - 0.5 * z + z * z * pc;

        const Mask odd = (Mask) (quadrant & 1) != 0;
        const Lanes v = odd ? c : s;
        return (Lanes) ((Bits) v ^ ((quadrant & 2) << 62));
    }

    __attribute__ ((target ("avx2"))) inline void sinBlock (const float* in, float* out, int n) noexcept
    {
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            const Lanes x = FastMath::wide::load (in + i);
            const Lanes magnitude = (Lanes) ((Bits) x & ~FastMath::detail::signBit);
            const auto within = magnitude <= FastMath::detail::largestReduced;
            // Beyond the reduction's range, and NaN, the scalar form hands them to the library.
            if ((within[0] & within[1] & within[2] & within[3]) == 0)
                FastMath::sin (in + i, out + i, 4);
            else
                FastMath::wide::store (out + i, sin (x));
        }
        FastMath::sin (in + i, out + i, n - i);
    }
} // namespace detail
#endif

// out[i] = FastMath::sin (in[i]); in and out may be the same array.
inline void sin (const float* in, float* out, int n) noexcept
{
#if defined(FASTMATH_HAS_WIDE)
    if (FastMath::wide::available)
        return detail::sinBlock (in, out, n);
#endif
    FastMath::sin (in, out, n);
}
} // namespace WideSine
