// The short-latency tanh must give, in each lane, the float within 2 ulps of tanh over the range
// the recursions feed it, and keep NaN, infinities and signed zeros as the library does.
#include "dsp/FastMath.h"
#include "dsp/Float4.h"
#include "dsp/ShortTanh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

namespace
{
using FastMath::Pair;

// The plain instruction set's tanh, as the kernels on SSE2 and NEON run it, on both lanes.
Pair shortTanh (Pair v) { return Float4Ops::lowHalf (ShortTanh::tanhShortLatency (Float4Ops::join (v, v))); }

bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b)); }

// How many floats lie between two of the same sign.
std::uint32_t ulpsApart (float a, float b)
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x > y ? x - y : y - x;
}

struct PairSweep
{
    const char* name;
    float from, to;
    std::function<Pair (Pair)> lanes;
    std::function<double (double)> exact;
};

// About two million floats from `from` to `to` (both non-negative), each in lane 0 with its
// negation in lane 1, so that both lanes and both signs are checked.
void expectWithinTwoUlps (const PairSweep& sweep)
{
    std::uint32_t first, last;
    std::memcpy (&first, &sweep.from, sizeof first);
    std::memcpy (&last, &sweep.to, sizeof last);
    const auto step = std::max<std::uint32_t> (1, (last - first) / 2000003);

    for (std::uint64_t bits = first; bits <= last; bits += step)
    {
        float x;
        const auto b = (std::uint32_t) bits;
        std::memcpy (&x, &b, sizeof x);
        const Pair result = sweep.lanes (Pair { x, -x });
        ASSERT_LE (ulpsApart (result[0], (float) sweep.exact ((double) x)), 2u) << sweep.name << " (" << x << ")";
        ASSERT_TRUE (sameBits (result[1], -result[0])) << sweep.name << " (" << -x << ")";
    }
}
} // namespace

TEST (FastMathPair, ResultsLieWithinTwoUlpsOverTheRangesInUse)
{
    const PairSweep sweeps[] = {
        { "tanhShortLatency", 0.0f, 10.5f, [] (Pair v)
          { return shortTanh (v); },
          [] (double x)
          { return std::tanh (x); } },
        { "tanhShortLatency near zero", 0.0f, 1.0e-3f, [] (Pair v)
          { return shortTanh (v); },
          [] (double x)
          { return std::tanh (x); } },
    };

    for (const auto& sweep : sweeps)
        expectWithinTwoUlps (sweep);
}

TEST (FastMathPair, SpecialValuesComeOutAsTheLibrarysDo)
{
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::function<Pair (Pair)> lanes;
        std::function<float (float)> library;
        std::initializer_list<float> inputs;
    };

    const Case cases[] = {
        { "tanhShortLatency", [] (Pair v)
          { return shortTanh (v); },
          [] (float x)
          { return std::tanh (x); },
          { 0.0f, -0.0f, inf, -inf, nan, -nan, 1.0e-40f, 9.4f, 9.6f, -30.0f, 1.0e30f, 196608.0f } },
    };

    for (const auto& c : cases)
        for (float x : c.inputs)
        {
            // The other lane holds an ordinary value, which must not disturb this one.
            const Pair result = c.lanes (Pair { x, 0.25f });
            EXPECT_TRUE (sameBits (result[0], c.library (x))) << c.name << " (" << x << ") = " << result[0];
            EXPECT_EQ (std::signbit (result[0]), std::signbit (c.library (x))) << c.name << " (" << x << ")";
            EXPECT_TRUE (sameBits (result[1], c.library (0.25f))) << c.name << " beside " << x;
        }
}
