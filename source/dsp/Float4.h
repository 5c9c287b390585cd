#pragma once

// Four floats in one register, for structures that are four wide by nature (four combs of a
// reverb, two filters on two channels): SSE2 on x86, NEON on aarch64, the same operations either way.
#include "dsp/FastMath.h"

#include <xsimd/xsimd.hpp>

#if defined(__aarch64__)
using Float4 = xsimd::batch<float, xsimd::neon64>;
#else
using Float4 = xsimd::batch<float, xsimd::sse2>;
#endif

namespace Float4Ops
{
// From four rows of four to four columns: afterwards a[k] holds what was lane 0 of row k, and so on.
static inline void transpose (Float4& a, Float4& b, Float4& c, Float4& d) noexcept
{
    using Pairs = xsimd::batch<double, Float4::arch_type>;
    const auto ab0 = xsimd::bitwise_cast<Pairs> (xsimd::zip_lo (a, b)), ab1 = xsimd::bitwise_cast<Pairs> (xsimd::zip_hi (a, b));
    const auto cd0 = xsimd::bitwise_cast<Pairs> (xsimd::zip_lo (c, d)), cd1 = xsimd::bitwise_cast<Pairs> (xsimd::zip_hi (c, d));
    a = xsimd::bitwise_cast<Float4> (xsimd::zip_lo (ab0, cd0));
    b = xsimd::bitwise_cast<Float4> (xsimd::zip_hi (ab0, cd0));
    c = xsimd::bitwise_cast<Float4> (xsimd::zip_lo (ab1, cd1));
    d = xsimd::bitwise_cast<Float4> (xsimd::zip_hi (ab1, cd1));
}

// The register as the compiler's own vector, which takes a Pair's two lanes.
typedef float Lanes __attribute__ ((vector_size (16)));

// Two channel pairs as one register, lanes 0 and 1 from `low`, and back.
static inline Float4 join (FastMath::Pair low, FastMath::Pair high) noexcept
{
    return Float4 ((Float4::register_type) __builtin_shufflevector (low, high, 0, 1, 2, 3));
}

static inline FastMath::Pair lowHalf (Float4 v) noexcept
{
    const auto lanes = (Lanes) (Float4::register_type) v;
    return __builtin_shufflevector (lanes, lanes, 0, 1);
}

static inline FastMath::Pair highHalf (Float4 v) noexcept
{
    const auto lanes = (Lanes) (Float4::register_type) v;
    return __builtin_shufflevector (lanes, lanes, 2, 3);
}

// Lanes 0 .. count - 1 set, for a step that covers fewer than four samples.
static inline xsimd::batch_bool<float, Float4::arch_type> first (int count) noexcept
{
    return Float4 { 0.0f, 1.0f, 2.0f, 3.0f } < Float4 ((float) count);
}
} // namespace Float4Ops
