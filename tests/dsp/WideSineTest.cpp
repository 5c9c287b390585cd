// The four-lane block sine must give exactly what FastMath::sin gives, sample for sample: over
// the whole float range, with special values anywhere in a group of four, at any block length
// and in place.
#include "dsp/WideSine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b)); }

void expectSameAsScalar (const std::vector<float>& in, const char* what)
{
    std::vector<float> expected (in.size()), actual (in.size());
    FastMath::sin (in.data(), expected.data(), (int) in.size());
    WideSine::sin (in.data(), actual.data(), (int) in.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_TRUE (sameBits (actual[i], expected[i])) << what << ": sin (" << in[i] << ") at " << i << " gave " << actual[i] << ", not " << expected[i];

    auto inPlace = in;
    WideSine::sin (inPlace.data(), inPlace.data(), (int) inPlace.size());
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_TRUE (sameBits (inPlace[i], expected[i])) << what << ", in place, at " << i;
}
} // namespace

TEST (WideSine, MatchesTheScalarSineEverywhere)
{
    // Every 997th float pattern, both signs: the phases the modules use, the reduction's edge
    // at 2^16, huge values, subnormals, infinities and NaNs, in lanes of every position.
    std::vector<float> sweep;
    for (std::uint64_t bits = 0; bits <= 0xffffffffull; bits += 997)
    {
        const auto b = (std::uint32_t) bits;
        float x;
        std::memcpy (&x, &b, sizeof x);
        sweep.push_back (x);
    }
    expectSameAsScalar (sweep, "sweep");

    constexpr float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> specials { 0.0f, -0.0f, 1.0e-40f, -1.0e-40f, 65536.0f, 65536.01f, -65536.01f, inf, -inf, nan, 1.0e30f, 6.2831855f, 3.1415927f };
    expectSameAsScalar (specials, "specials");
}

TEST (WideSine, EveryBlockLengthAndSpecialValuePosition)
{
    // A value the wide path must hand back to the scalar one, at each position of a group of
    // four, in blocks of every length around a few groups.
    for (int n = 0; n <= 13; ++n)
        for (int at = 0; at <= n; ++at)
        {
            std::vector<float> in ((size_t) n);
            for (int i = 0; i < n; ++i)
                in[(size_t) i] = 0.37f * (float) i - 1.0f;
            if (at < n)
                in[(size_t) at] = (at / 4) % 2 == 0 ? 1.0e30f : std::numeric_limits<float>::quiet_NaN();
            expectSameAsScalar (in, "block");
        }
}
