#pragma once

// Rounding to the nearest whole number with halves away from zero, written with selects instead of
// branches, one value or four at a time. On noise the branches go either way at random and cost
// more than the arithmetic; the four-lane form lets a buffer of values round in vector registers.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace HalfAwayRounding
{
// The same result as ModuleHelpers::roundHalfAway: values of 2^23 and beyond, infinities and NaNs
// come back unchanged.
inline float round (float v)
{
    const bool whole = ! (std::abs (v) < 8388608.0f);
    const float t = whole ? 0.0f : v;
    const float truncated = std::copysign ((float) (int) t, t);
    const float rest = t - truncated;
    const float up = truncated + 1.0f, down = truncated - 1.0f;
    const float rounded = rest >= 0.5f ? up : (rest <= -0.5f ? down : truncated);
    return whole ? v : rounded;
}

#if defined(__GNUC__)
typedef float Four __attribute__ ((vector_size (16)));
typedef std::int32_t FourInts __attribute__ ((vector_size (16)));

// round() lane for lane. The compiler will not turn the scalar form's selects into vector code
// (the additions they choose between could raise exceptions it must not invent), so the lanes
// are spelled out.
inline Four round (Four v)
{
    const FourInts signBit = FourInts {} + (std::int32_t) 0x80000000u;
    const FourInts bits = (FourInts) v;
    const Four magnitude = (Four) (bits & ~signBit);
    const FourInts whole = ! (magnitude < 8388608.0f);
    const Four t = (Four) (bits & ~whole);
    const Four cut = __builtin_convertvector(__builtin_convertvector(t, FourInts), Four);
    const Four truncated = (Four) (((FourInts) cut & ~signBit) | ((FourInts) t & signBit));
    const Four rest = t - truncated;
    const Four up = truncated + 1.0f, down = truncated - 1.0f;
    const Four rounded = rest >= 0.5f ? up : (rest <= -0.5f ? down : truncated);
    return whole ? v : rounded;
}

// v[j] = round (v[j] / step) * step for n values in place.
inline void quantise (float* v, int n, float step)
{
    int j = 0;
    for (; j + 4 <= n; j += 4)
    {
        Four x;
        std::memcpy (&x, v + j, sizeof (x));
        x = round (x / step) * step;
        std::memcpy (v + j, &x, sizeof (x));
    }
    for (; j < n; ++j)
        v[j] = round (v[j] / step) * step;
}
#endif
} // namespace HalfAwayRounding
