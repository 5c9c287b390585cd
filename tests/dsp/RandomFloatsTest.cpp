// The run of random floats stands in for juce::Random::nextFloat drawn one at a time: the same
// values bit for bit and the generator left in the same place, whatever the run's length.
#include "dsp/RandomFloats.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// The seed whose next draw is the given state: the generator run backwards by one step.
std::uint64_t seedBefore (std::uint64_t state)
{
    // The multiplier is odd, so Newton's iteration finds its inverse modulo 2^64.
    std::uint64_t inverse = RandomFloats::one.mul;
    for (int i = 0; i < 6; ++i)
        inverse *= 2 - RandomFloats::one.mul * inverse;
    return ((state - RandomFloats::one.inc) * inverse) & RandomFloats::Step::mask;
}
} // namespace

TEST (RandomFloats, RunsDrawWhatNextFloatDraws)
{
    // The last two seeds first draw 2^32 - 1 and 2^32 - 128 (a tie that rounds up), whose
    // quotients round to 1, which nextFloat moves just below it.
    const std::uint64_t seeds[] = { 0, 1, 91, 0x123456789abcull, RandomFloats::Step::mask, seedBefore (0xffffffff0000ull), seedBefore (0xffffff800000ull) };
    const int lengths[] = { 0, 1, 2, 3, 4, 5, 7, 8, 63, 64, 65, 130, 1000 };

    for (auto seed : seeds)
        for (int n : lengths)
        {
            juce::Random reference ((juce::int64) seed);
            std::uint64_t state = seed;
            std::vector<float> values ((size_t) n);
            RandomFloats::fill (state, values.data(), n);

            for (int i = 0; i < n; ++i)
            {
                const float expected = reference.nextFloat();
                ASSERT_TRUE (sameBits (values[(size_t) i], expected)) << "seed " << seed << ", length " << n << ", draw " << i;
            }
            EXPECT_EQ ((juce::int64) state, reference.getSeed()) << "seed " << seed << ", length " << n;
        }

    std::uint64_t state = seedBefore (0xffffffff0000ull);
    float first = 0.0f;
    RandomFloats::fill (state, &first, 1);
    EXPECT_LT (first, 1.0f);
}

TEST (RandomFloats, ConversionRoundsAsTheWholeNumbersDo)
{
    // Where a float holds every whole number, where halves and ties round to even, and the top,
    // where the quotient rounds to 1.
    std::vector<std::uint32_t> bits;
    for (std::uint32_t b = 0; b < 300; ++b)
    {
        bits.push_back (b);
        bits.push_back ((1u << 24) + b);
        bits.push_back ((1u << 25) - 150 + b);
        bits.push_back (0x7fffff00u + b);
        bits.push_back (0xffffffffu - b);
    }
    juce::Random random (3);
    for (int i = 0; i < 100000; ++i)
        bits.push_back ((std::uint32_t) random.nextInt());

    for (auto b : bits)
    {
        // A seed whose next state has these top 32 bits (the low 16 are not drawn on).
        std::uint64_t seed = seedBefore (((std::uint64_t) b << 16) | 0x5a5au);
        float drawn = 0.0f;
        RandomFloats::fill (seed, &drawn, 1);
        const float quotient = (float) b / 4294967296.0f;
        const float expected = quotient == 1.0f ? 1.0f - std::numeric_limits<float>::epsilon() : quotient;
        ASSERT_TRUE (sameBits (drawn, expected)) << "bits " << b;
    }
}
