#pragma once

// FastMath's short-chain sin on four lanes of 256-bit vectors, the same operations lane for lane,
// so each lane gives the two-lane form's double bit for bit. For callers built for AVX2 that have
// checked the processor has it.
#include "dsp/ShortChainWide.h"

#if defined(FASTMATH_HAS_WIDE)
namespace ShortChainSinWide
{
using ShortChainWide::Bits;
using ShortChainWide::Floats;
using ShortChainWide::Lanes;

// As FastMath::detail::sinShortChain: only for |x| <= 8 (see withinSinGrid).
__attribute__ ((target ("avx2"), always_inline)) inline Lanes sin (Lanes x) noexcept
{
    using namespace FastMath::detail;
    constexpr double gridBias = 6755399441055744.0 / tanhGridSteps;
    constexpr double s3 = -1.0 / 6, s5 = 1.0 / 120, c2 = -1.0 / 2, c4 = 1.0 / 24, c6 = -1.0 / 720;

    const Bits bits = (Bits) x;
    const Lanes a = (Lanes) (bits & ~signBit);
    const Lanes biased = a + gridBias;
    const Lanes d = a - (biased - gridBias);

    const Bits index = (Bits) biased & 1023;
    Lanes s, c;
    for (int j = 0; j < 4; ++j)
    {
        const std::uint64_t i = index[j] <= (std::uint64_t) sinGridLast ? index[j] : 0;
        s[j] = sinGrid.sines[i];
        c[j] = sinGrid.cosines[i];
    }

    const Lanes d2 = d * d;
    const Lanes sinD = d + (d * d2) * (s3 + d2 * s5);
    const Lanes cosDMinus1 = d2 * (c2 + d2 * (c4 + d2 * c6));
    const Lanes r = s + (s * cosDMinus1 + c * sinD);
    return (Lanes) ((Bits) r ^ (bits & signBit));
}

// True when every lane is within the sine's grid; false for NaN too.
__attribute__ ((target ("avx2"), always_inline)) inline bool withinSinGrid (Floats x) noexcept
{
    typedef std::uint32_t FloatBits __attribute__ ((vector_size (16)));
    typedef std::int32_t FloatMask __attribute__ ((vector_size (16)));
    const Floats magnitude = (Floats) ((FloatBits) x & 0x7fffffffu);
    const FloatMask inside = magnitude <= (float) FastMath::detail::largestOnSinGrid;
    return (inside[0] & inside[1] & inside[2] & inside[3]) != 0;
}
} // namespace ShortChainSinWide
#endif
