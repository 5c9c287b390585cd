#pragma once

// juce::Random's nextFloat for a run of draws at once: the same 48-bit linear congruence and
// the same floats, with four draws in flight instead of one chain of multiplications.
#include <cstdint>

namespace RandomFloats
{
// x -> (mul x + inc) mod 2^48; juce::Random's generator is one step.
struct Step
{
    std::uint64_t mul, inc;

    // This step and then the other one.
    constexpr Step then (Step other) const noexcept { return { (other.mul * mul) & mask, (other.mul * inc + other.inc) & mask }; }

    static constexpr std::uint64_t mask = 0xffffffffffffull;
};

constexpr Step one { 0x5deece66dull, 11 };
constexpr Step two = one.then (one), three = two.then (one), four = two.then (two);

// The next n values of nextFloat from seed (juce::Random::getSeed), which is left where the
// generator would be after them; at the width of the instruction set in use (VectorMath.cpp).
void fill (std::uint64_t& seed, float* out, int n) noexcept;
} // namespace RandomFloats
