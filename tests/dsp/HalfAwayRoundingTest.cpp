// The select-based rounding must give what ModuleHelpers::roundHalfAway gives, bit for bit, in
// every lane of the four-lane form and in the quantiser's leftover values.
#include "dsp/HalfAwayRounding.h"
#include "modules/ModuleHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b)); }

// Halves on both sides, their neighbours, signed zeros, the edge where every float is whole,
// infinities and NaN.
std::vector<float> edgeValues()
{
    std::vector<float> values;
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : { 0.0f, 0.5f, 1.5f, 2.5f, 0.49999997f, 1.0f, 3.0f, 8388607.5f, 8388608.0f, 8388609.0f, 4194303.5f,
                     1.0e-30f, 1.0e30f, inf, std::numeric_limits<float>::quiet_NaN() })
        for (float w : { v, std::nextafter (v, 0.0f), std::nextafter (v, inf) })
        {
            values.push_back (w);
            values.push_back (-w);
        }
    return values;
}

TEST (HalfAwayRounding, MatchesTheBranchingFormInEveryLane)
{
    auto values = edgeValues();
    juce::Random random (3);
    for (int i = 0; i < 100000; ++i)
        values.push_back ((random.nextFloat() * 2.0f - 1.0f) * std::ldexp (1.0f, random.nextInt (26)));

    for (size_t i = 0; i < values.size(); ++i)
    {
        const float expected = ModuleHelpers::roundHalfAway (values[i]);
        ASSERT_TRUE (sameBits (HalfAwayRounding::round (values[i]), expected)) << values[i];

        // The value in each lane in turn, beside others, so that lanes cannot leak into each other.
        for (int lane = 0; lane < 4; ++lane)
        {
            HalfAwayRounding::Four x { 0.5f, -2.5f, 7.25f, -0.0f };
            x[lane] = values[i];
            const HalfAwayRounding::Four y = HalfAwayRounding::round (x);
            ASSERT_TRUE (sameBits (y[lane], expected)) << values[i] << " in lane " << lane;
        }
    }
}

TEST (HalfAwayRounding, QuantisesEveryValueOfOddLengths)
{
    juce::Random random (5);
    for (int n : { 0, 1, 3, 4, 5, 63, 64 })
        for (float step : { 2.0f / 65536.0f, 0.5f, 3.0f })
        {
            std::vector<float> v ((size_t) n);
            for (auto& x : v)
                x = random.nextFloat() * 2.0f - 1.0f;
            const auto original = v;
            HalfAwayRounding::quantise (v.data(), n, step);
            for (int j = 0; j < n; ++j)
                ASSERT_TRUE (sameBits (v[(size_t) j], ModuleHelpers::roundHalfAway (original[(size_t) j] / step) * step))
                    << "n " << n << " step " << step << " at " << j;
        }
}
} // namespace
