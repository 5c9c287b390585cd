#pragma once

// A delay line with linear interpolation for a channel pair that shares one delay, both channels
// of a sample side by side so that a push or a read is one two-lane access. Each lane computes
// what the framework's DelayLine<float, Linear> computes for its channel. The line is kept twice,
// one copy after the other, so that a read never wraps.
#include "dsp/FastMath.h"

#include <algorithm>
#include <vector>

class StereoDelayLine
{
public:
    using Pair = FastMath::Pair;

    StereoDelayLine() { setMaximumDelayInSamples (0); }

    void setMaximumDelayInSamples (int maxDelayInSamples)
    {
        totalSize = std::max (4, maxDelayInSamples + 1);
        line.assign (2 * (size_t) totalSize, Pair {});
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void reset() noexcept
    {
        position = 0;
        std::fill (line.begin(), line.end(), Pair {});
    }

    // The last read's delay, clamped. Whole and fraction add back to it exactly: the line is far
    // shorter than 2^24 samples, where a float still holds every fraction of a sample it held.
    float getDelay() const noexcept { return (float) delayInt + delayFrac; }

    // Writes x and reads the line delayInSamples behind it, as pushSample and then popSample do
    // on each channel of the framework's line: the delay clamped to the line's length, and a
    // negative one (or NaN) keeping the one before.
    Pair pushAndPop (Pair x, float delayInSamples) noexcept
    {
        if (delayInSamples >= 0.0f)
            split (&delayInSamples, &delayInt, &delayFrac, 1);
        return pushAndPop (x, delayInt, delayFrac);
    }

    // A run of delays known ahead, none negative or NaN, as the whole samples and fractions that
    // pushAndPop takes; in one pass, which vectorises.
    void split (const float* delays, int* whole, float* fraction, int n) const noexcept
    {
        const auto longest = (float) (totalSize - 1);
        for (int i = 0; i < n; ++i)
        {
            const float d = std::min (delays[i], longest);
            // Not negative, so truncation is the floor.
            whole[i] = (int) d;
            fraction[i] = d - (float) whole[i];
        }
    }

    // pushAndPop with a delay split ahead.
    Pair pushAndPop (Pair x, int whole, float fraction) noexcept
    {
        delayInt = whole;
        delayFrac = fraction;

        line[(size_t) position] = x;
        line[(size_t) (position + totalSize)] = x;
        // Below twice the length, in the copy where the samples after the position continue.
        const int index1 = position + whole;
        position = position == 0 ? totalSize - 1 : position - 1;

        const Pair value1 = line[(size_t) index1], value2 = line[(size_t) index1 + 1];
        return value1 + fraction * (value2 - value1);
    }

private:
    std::vector<Pair> line;
    int totalSize = 4, position = 0;
    float delayFrac = 0.0f;
    int delayInt = 0;
};
