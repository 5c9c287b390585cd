#pragma once

// tanh with the shortest chain from argument to result, for the recursions that wait on their own
// saturated output (the Wah's ladder, the Filter's integrator): the grid point and the offset d
// from it found in float (exactly), then the point's series in d, without a division. The
// library's tanh is a rational function whose division makes the chain about 1.5 times as long;
// outside feedback loops the modules use it (VectorMath::tanh). Within 2 ulps, and NaN,
// infinities and signed zeros come out as std::tanh's do.
//
// The recursions carry two channels (TwoLanes.h), so only lanes 0 and 1 are worked out; the
// others take lane 0's grid point and are to be dropped. A template on the instruction set: the kernels' copies
// fuse the series' multiply-adds where theirs can (xsimd::fma), which rounds once instead of twice.
#include "dsp/TwoLanes.h"

#include <xsimd/xsimd.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace ShortTanh
{
namespace detail
{
    // The grid of the short-latency tanh: every 64th from 0 to 9.5.
    constexpr int tanhGridSteps = 64;
    constexpr int tanhGridLast = 608;

    // The Taylor series of tanh to d^4 at every 64th from 0 to 9.5, for the short-latency tanh
    // below: the derivatives are polynomials in tanh itself (D' = D'(y) (1 - y^2)), evaluated in
    // long double so that each coefficient rounds once. Within a 128th of a grid point the next
    // term is below 4e-12. Rows of eight, the last three unused, so a row never straddles a line.
    constexpr int tanhTaylorTerms = 5;

    struct TanhTaylorGrid
    {
        TanhTaylorGrid();

        alignas (32) float terms[tanhGridLast + 1][8] {};
    };

    // Built once, in ShortTanh.cpp, which the build compiles for the plain instruction set: an
    // inline constructor here would also be compiled into the AVX2 kernels' file, and the linker
    // could keep that copy for every processor.
    extern const TanhTaylorGrid tanhTaylorGrid;
} // namespace detail

template <class Arch>
inline xsimd::batch<float, Arch> tanhShortLatency (xsimd::batch<float, Arch> v) noexcept
{
    using Batch = xsimd::batch<float, Arch>;
    using Bits = xsimd::batch<std::uint32_t, Arch>;
    using Register = typename Batch::register_type;
    constexpr float gridBias = 196608.0f; // 1.5 * 2^17: adding it rounds to the nearest 64th

    const Bits bits = xsimd::bitwise_cast<Bits> (v);
    const Batch magnitude = xsimd::bitwise_cast<Batch> (bits & Bits (0x7fffffffu));
    // At and beyond 9.5 the result rounds to 1; NaN passes the comparison unchanged.
    const Batch limit (9.5f);
    const Batch a = xsimd::select (limit < magnitude, limit, magnitude);
    const Batch biased = a + Batch (gridBias);
    const Batch d = a - (biased - Batch (gridBias));

    // A NaN's index is whatever its payload says; any within the grid does.
    const auto row = [] (float lane)
    {
        std::uint32_t i;
        std::memcpy (&i, &lane, sizeof i);
        i &= 1023u;
        return detail::tanhTaylorGrid.terms[i <= (std::uint32_t) detail::tanhGridLast ? i : 0];
    };
    const Register lanes = biased;
    const float* r0 = row (lanes[0]);
    const float* r1 = row (lanes[1]);
    const auto one = TwoLanes<Arch>::laneOne();
    const auto term = [&] (int k)
    { return TwoLanes<Arch>::pair (r0[k], r1[k], one); };

    const Batch d2 = d * d;
    // (t0 + t1 d) + d2 ((t2 + t3 d) + d2 t4), each a * b + c as one step.
    const Batch t = xsimd::fma (d2, xsimd::fma (d2, term (4), xsimd::fma (term (3), d, term (2))), xsimd::fma (term (1), d, term (0)));
    return xsimd::bitwise_cast<Batch> (xsimd::bitwise_cast<Bits> (t) | (bits & Bits (0x80000000u)));
}
} // namespace ShortTanh
