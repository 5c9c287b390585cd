#pragma once

// A delay line with linear interpolation for a channel pair that shares one delay, both channels
// of a sample side by side so that a push or a read is one two-lane access. Each lane computes
// what the framework's DelayLine<float, Linear> computes for its channel.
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
        line.assign ((size_t) totalSize, Pair {});
        reset();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void reset() noexcept
    {
        position = 0;
        std::fill (line.begin(), line.end(), Pair {});
    }

    float getDelay() const noexcept { return delay; }

    // Writes x and reads the line delayInSamples behind it, as pushSample and then popSample do
    // on each channel of the framework's line: the delay clamped to the line's length, and a
    // negative one (or NaN) keeping the one before.
    Pair pushAndPop (Pair x, float delayInSamples) noexcept
    {
        if (delayInSamples >= 0.0f)
        {
            delay = std::min (delayInSamples, (float) (totalSize - 1));
            // Not negative, so truncation is the floor.
            delayInt = (int) delay;
            delayFrac = delay - (float) delayInt;
        }

        line[(size_t) position] = x;
        // Both indices stay below twice the length, so one subtraction wraps each.
        int index1 = position + delayInt;
        index1 = index1 >= totalSize ? index1 - totalSize : index1;
        int index2 = index1 + 1;
        index2 = index2 >= totalSize ? index2 - totalSize : index2;
        position = position == 0 ? totalSize - 1 : position - 1;

        const Pair value1 = line[(size_t) index1], value2 = line[(size_t) index2];
        return value1 + delayFrac * (value2 - value1);
    }

private:
    std::vector<Pair> line;
    int totalSize = 4, position = 0;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
