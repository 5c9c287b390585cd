// The four-lane short-chain sine must give, lane for lane and bit for bit, the doubles of the
// two-lane one over its grid, and its grid test must send any lane outside it, or NaN, to the
// two-lane form.
#include "dsp/ShortChainSinWide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#if defined(FASTMATH_HAS_WIDE)
namespace
{
// Through memory: four-lane vectors do not cross calls into code built without AVX.
__attribute__ ((target ("avx2"))) void wideSin (const double* in, double* out)
{
    ShortChainWide::Lanes x;
    std::memcpy (&x, in, sizeof x);
    const ShortChainWide::Lanes y = ShortChainSinWide::sin (x);
    std::memcpy (out, &y, sizeof y);
}

__attribute__ ((target ("avx2"))) bool within (float a, float b, float c, float d)
{
    return ShortChainSinWide::withinSinGrid (ShortChainWide::Floats { a, b, c, d });
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }
} // namespace

TEST (ShortChainSinWide, EveryLaneGivesTheTwoLaneResultBitForBit)
{
    if (! FastMath::wide::available)
        GTEST_SKIP() << "no AVX2";

    // The grid's ends, points on it and halfway between (where the nearest point flips), signed
    // zeros and tiny values, then floats across the whole grid in uneven steps; each value
    // meets its neighbours in every lane.
    std::vector<double> v { 0.0, -0.0, 8.0, -8.0, 7.9921875, 1.0 / 128, -1.0 / 128, 1.0 / 64, 0.0078125001, 1.0e-30, -1.0e-30, 3.1415927410125732, 6.2831854820251465, 7.853981852531433 };
    for (double x = -8.0; x <= 8.0; x += 8.0 * 0.000731)
        v.push_back ((double) (float) x);

    for (size_t i = 0; i < v.size(); ++i)
    {
        const double x[4] { v[i], v[(i + 1) % v.size()], v[(i + 2) % v.size()], v[(i + 3) % v.size()] };
        double w[4];
        wideSin (x, w);
        const auto low = FastMath::detail::sinShortChain (FastMath::detail::Lanes { x[0], x[1] });
        const auto high = FastMath::detail::sinShortChain (FastMath::detail::Lanes { x[2], x[3] });
        const double expected[4] { low[0], low[1], high[0], high[1] };
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_TRUE (sameBits (w[lane], expected[lane])) << "sin (" << x[lane] << ") in lane " << lane << ": " << w[lane] << " against " << expected[lane];
    }
}

TEST (ShortChainSinWide, GridTestRejectsAnyLaneOutsideIt)
{
    if (! FastMath::wide::available)
        GTEST_SKIP() << "no AVX2";

    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float lanes[4];
        bool within;
    } cases[] = {
        { { 0.0f, -8.0f, 8.0f, 7.85f }, true },
        { { 8.0000005f, 0.1f, 0.1f, 0.1f }, false },
        { { 0.1f, -9.0f, 0.1f, 0.1f }, false },
        { { 0.1f, 0.1f, nan, 0.1f }, false },
        { { 0.1f, 0.1f, 0.1f, -inf }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (within (c.lanes[0], c.lanes[1], c.lanes[2], c.lanes[3]), c.within) << c.lanes[0] << ", " << c.lanes[1] << ", " << c.lanes[2] << ", " << c.lanes[3];
}
#endif
