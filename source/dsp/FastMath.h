#pragma once

// Two channels' samples as one value, for the stereo recursions of the modules: plain two-lane
// arithmetic that every compiler target runs alike. Block maths go through VectorMath.h; what
// stays here is the one function no library offers.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace FastMath
{
typedef float Pair __attribute__ ((vector_size (8)));

// Sample j of an array of [left, right] pairs, and its store.
inline Pair loadPair (const float* pairs, int j) noexcept
{
    Pair v;
    std::memcpy (&v, pairs + 2 * j, sizeof v);
    return v;
}

inline void storePair (float* pairs, int j, Pair v) noexcept { std::memcpy (pairs + 2 * j, &v, sizeof v); }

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
                    terms[i][k] = (float) (sum / factorial);
                }
            }
        }

        alignas (32) float terms[tanhGridLast + 1][8] {};
    };

    inline const TanhTaylorGrid tanhTaylorGrid;
} // namespace detail

// tanh for both lanes with the shortest chain from argument to result, for recursions that wait
// on their own saturated output (the Wah's ladder, the Filter's drive): the grid point and the
// offset d from it found in float (exactly), then the point's series in d, without a division.
// The library's tanh is a rational function whose division makes the chain about 1.5 times as
// long; outside feedback loops the modules use it (VectorMath::tanh). Within 2 ulps, and NaN,
// infinities and signed zeros come out as std::tanh's do.
inline Pair tanhShortLatency (Pair v) noexcept
{
    typedef std::uint32_t PairBits __attribute__ ((vector_size (8)));
    typedef float Four __attribute__ ((vector_size (16)));
    constexpr float gridBias = 196608.0f; // 1.5 * 2^17: adding it rounds to the nearest 64th
    const Pair limit = { 9.5f, 9.5f };

    const PairBits bits = (PairBits) v;
    const Pair magnitude = (Pair) (bits & 0x7fffffffu);
    // At and beyond 9.5 the result rounds to 1; NaN passes the comparison unchanged.
    const Pair a = limit < magnitude ? limit : magnitude;
    const Pair biased = a + gridBias;
    const Pair d = a - (biased - gridBias);

    // A NaN's index is whatever its payload says; any within the grid does.
    const PairBits index = (PairBits) biased & 1023u;
    const auto row = [] (std::uint32_t i)
    { return detail::tanhTaylorGrid.terms[i <= (std::uint32_t) detail::tanhGridLast ? i : 0]; };
    const float* r0 = row (index[0]);
    const float* r1 = row (index[1]);

    // The two rows' first four terms, one load each, turned into one pair per term.
    Four q0, q1;
    std::memcpy (&q0, r0, sizeof q0);
    std::memcpy (&q1, r1, sizeof q1);
    const Four first = __builtin_shufflevector (q0, q1, 0, 4, 1, 5), second = __builtin_shufflevector (q0, q1, 2, 6, 3, 7);
    const Pair t0 = __builtin_shufflevector (first, first, 0, 1), t1 = __builtin_shufflevector (first, first, 2, 3);
    const Pair t2 = __builtin_shufflevector (second, second, 0, 1), t3 = __builtin_shufflevector (second, second, 2, 3);
    const Pair t4 { r0[4], r1[4] };

    const Pair d2 = d * d;
    const Pair t = (t0 + t1 * d) + d2 * ((t2 + t3 * d) + d2 * t4);
    return (Pair) ((PairBits) t | (bits & 0x80000000u));
}
} // namespace FastMath
