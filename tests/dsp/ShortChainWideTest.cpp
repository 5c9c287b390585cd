// The four-lane short-chain functions must give, lane for lane and bit for bit, the doubles of
// the two-lane ones, so that a loop may take either: over the ranges the modules use, at the grid
// edges and limits, and for NaN, infinities and signed zeros.
#include "dsp/ShortChainWide.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#if defined(FASTMATH_HAS_WIDE)
namespace
{
using FastMath::detail::Lanes;

enum class Function
{
    tanh,
    tan,
    exp
};

// Through memory: four-lane vectors do not cross calls into code built without AVX.
__attribute__ ((target ("avx2"))) void wide (Function function, const double* in, double* out)
{
    ShortChainWide::Lanes x, y;
    std::memcpy (&x, in, sizeof x);
    if (function == Function::tanh)
        y = ShortChainWide::tanh (x);
    else if (function == Function::tan)
        y = ShortChainWide::tan (x);
    else
        y = ShortChainWide::exp (x);
    std::memcpy (out, &y, sizeof y);
}

Lanes pair (Function function, Lanes x)
{
    if (function == Function::tanh)
        return FastMath::detail::tanhShortChain (x);
    if (function == Function::tan)
        return FastMath::detail::tanShortChain (x);
    return FastMath::detail::expShortChain (x);
}

__attribute__ ((target ("avx2"))) bool within (float a, float b, float c, float d)
{
    return ShortChainWide::withinTanGrid (ShortChainWide::Floats { a, b, c, d });
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b)); }

// Values from -limit to limit in uneven steps, the special values the function takes, and
// each one's neighbours in the order they are put in lanes, so every lane sees every value.
std::vector<double> inputs (double limit, const std::vector<double>& specials)
{
    std::vector<double> values (specials);
    for (double x = -limit; x <= limit; x += limit * 0.000731)
        values.push_back ((double) (float) x);
    return values;
}
} // namespace

TEST (ShortChainWide, EveryLaneGivesTheTwoLaneResultBitForBit)
{
    if (! FastMath::wide::available)
        GTEST_SKIP() << "no AVX2";

    constexpr double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        Function function;
        std::vector<double> values;
    } cases[] = {
        { "tanh", Function::tanh, inputs (12.0, { 0.0, -0.0, 9.5, -9.5, 9.4999, 1.0 / 128, 1.0 / 64, 0.0078125001, 1.0e-30, inf, -inf, nan }) },
        // tan is only ever asked within its grid, |x| <= 1.5.
        { "tan", Function::tan, inputs (1.5, { 0.0, -0.0, 1.5, -1.5, 1.4921875, 1.0 / 128, 1.0e-30 }) },
        { "exp", Function::exp, inputs (250.0, { 0.0, -0.0, 200.0, -200.0, 88.7, -103.9, 1.0e-30, 3.0 * 0.6931471805599453, inf, -inf, nan }) },
    };

    for (const auto& c : cases)
    {
        const auto& v = c.values;
        for (size_t i = 0; i < v.size(); ++i)
        {
            const double x[4] { v[i], v[(i + 1) % v.size()], v[(i + 2) % v.size()], v[(i + 3) % v.size()] };
            double w[4];
            wide (c.function, x, w);
            const auto low = pair (c.function, Lanes { x[0], x[1] }), high = pair (c.function, Lanes { x[2], x[3] });
            const double expected[4] { low[0], low[1], high[0], high[1] };
            for (int lane = 0; lane < 4; ++lane)
                ASSERT_TRUE (sameBits (w[lane], expected[lane])) << c.name << " (" << x[lane] << ") in lane " << lane << ": " << w[lane] << " against " << expected[lane];
        }
    }
}

TEST (ShortChainWide, TanGridTestRejectsAnyLaneOutsideIt)
{
    if (! FastMath::wide::available)
        GTEST_SKIP() << "no AVX2";

    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const struct
    {
        float lanes[4];
        bool within;
    } cases[] = {
        { { 0.0f, -1.5f, 1.5f, 0.3f }, true },
        { { 1.5000001f, 0.1f, 0.1f, 0.1f }, false },
        { { 0.1f, -1.6f, 0.1f, 0.1f }, false },
        { { 0.1f, 0.1f, nan, 0.1f }, false },
        { { 0.1f, 0.1f, 0.1f, inf }, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (within (c.lanes[0], c.lanes[1], c.lanes[2], c.lanes[3]), c.within) << c.lanes[0] << ", " << c.lanes[1] << ", " << c.lanes[2] << ", " << c.lanes[3];
}
#endif
