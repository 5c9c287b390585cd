#pragma once

// Two channels' samples as one value, for the stereo recursions of the modules: plain two-lane
// arithmetic that every compiler target runs alike. Block maths go through VectorMath.h, and
// the recursions' tanh is ShortTanh.h's.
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

} // namespace FastMath
