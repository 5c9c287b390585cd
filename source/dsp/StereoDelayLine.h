#pragma once

// A delay line with linear interpolation for one or two channels that share a delay, each
// sample's channels stored side by side so that a stereo push or read is one two-lane access.
// Its arithmetic and buffer are LinearDelayLine's (the framework's DelayLine<float, Linear>).
#include "dsp/FastMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__GNUC__)
class StereoDelayLine
{
public:
    using Pair = FastMath::Pair;

    StereoDelayLine() { setMaximumDelayInSamples (0); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        stride = juce::jlimit (1, 2, (int) spec.numChannels);
        resize();
    }

    void setMaximumDelayInSamples (int maxDelayInSamples)
    {
        totalSize = std::max (4, maxDelayInSamples + 1);
        resize();
    }

    int getMaximumDelayInSamples() const noexcept { return totalSize - 1; }

    void reset()
    {
        position[0] = position[1] = 0;
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    }

    void setDelay (float newDelayInSamples) noexcept
    {
        delay = juce::jlimit (0.0f, (float) getMaximumDelayInSamples(), newDelayInSamples);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    // A delay for every sample, as setDelay takes it apart; a negative one keeps the delay
    // before it. The last one stays set.
    void splitDelays (const float* delays, int* whole, float* frac, int n) noexcept
    {
        typedef float Quad __attribute__ ((vector_size (16)));
        typedef std::int32_t Whole __attribute__ ((vector_size (16)));
        const auto longest = (float) getMaximumDelayInSamples();
        const Quad zero {}, top = Quad {} + longest;
        Whole negative {};
        // Four at a time, the same operations as one at a time; not negative after the clamp,
        // so truncation is the floor.
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            Quad v;
            std::memcpy (&v, delays + i, sizeof v);
            negative |= v < zero;
            const Quad d = v < zero ? zero : (top < v ? top : v);
            const Whole w = __builtin_convertvector(d, Whole);
            const Quad f = d - __builtin_convertvector(w, Quad);
            std::memcpy (whole + i, &w, sizeof w);
            std::memcpy (frac + i, &f, sizeof f);
        }
        bool anyNegative = (negative[0] | negative[1] | negative[2] | negative[3]) != 0;
        for (; i < n; ++i)
        {
            const float v = delays[i];
            anyNegative = anyNegative || v < 0.0f;
            const float d = v < 0.0f ? 0.0f : (longest < v ? longest : v);
            whole[i] = static_cast<int> (d);
            frac[i] = d - (float) whole[i];
        }

        if (anyNegative)
            for (int k = 0; k < n; ++k)
                if (delays[k] < 0.0f)
                {
                    whole[k] = k > 0 ? whole[k - 1] : delayInt;
                    frac[k] = k > 0 ? frac[k - 1] : delayFrac;
                }

        for (int k = n - 1; k >= 0; --k)
            if (delays[k] >= 0.0f)
            {
                setDelay (delays[k]);
                break;
            }
    }

    // For each of n samples, every one of the first `channels` channels pushes its input and
    // then reads at that sample's split delay, as pushSample and popSample would; in and out
    // hold `channels` values per sample side by side.
    void pushAndPop (int channels, const float* in, float* out, const int* whole, const float* frac, int n) noexcept
    {
        if (channels == 2 && stride == 2 && position[0] == position[1])
        {
            run<2> (0, in, out, whole, frac, n);
            position[1] = position[0];
            return;
        }

        if (channels == 1)
        {
            run<1> (0, in, out, whole, frac, n);
            return;
        }

        // Channels that went apart (after mono blocks on a stereo line) run one at a time.
        for (int c = 0; c < std::min (channels, stride); ++c)
            for (int start = 0; start < n; start += runLength)
            {
                const int m = std::min (runLength, n - start);
                float x[runLength], y[runLength];
                for (int i = 0; i < m; ++i)
                    x[i] = in[(start + i) * channels + c];
                run<1> (c, x, y, whole + start, frac + start, m);
                for (int i = 0; i < m; ++i)
                    out[(start + i) * channels + c] = y[i];
            }
    }

    // Whether a run's reads can all go ahead of its pushes, as readAhead and then push: every
    // read reaches behind the samples the run has pushed so far (sample i's whole delay above
    // i, and its second index short of the line's length, which would wrap onto the sample
    // itself), and the channels share one position.
    bool canReadAhead (int channels, const int* whole, int n) const noexcept
    {
        return (channels == 1 || (channels == 2 && stride == 2 && position[0] == position[1])) && readsAhead (whole, n);
    }

    // The pops of a run that canReadAhead allows, before its pushes.
    void readAhead (int channels, float* out, const int* whole, const float* frac, int n) const noexcept
    {
        if (channels == 2)
            readRun<2> (0, out, whole, frac, n);
        else
            readRun<1> (0, out, whole, frac, n);
    }

    // The pushes of the run whose pops readAhead gave.
    void push (int channels, const float* in, int n) noexcept
    {
        if (channels == 2)
        {
            pushRun<2> (0, in, n);
            position[1] = position[0];
        }
        else
            pushRun<1> (0, in, n);
    }

private:
    static constexpr int runLength = 64;

    // The line's value at a position: both channels as the two lanes, or, with one lane, the
    // channel the line pointer starts at in both.
    template <int lanes>
    Pair load (const float* line, int index) const noexcept
    {
        const float* p = line + (size_t) index * (size_t) (lanes == 2 ? 2 : stride);
        if constexpr (lanes == 2)
        {
            Pair v;
            std::memcpy (&v, p, sizeof v);
            return v;
        }
        else
            return Pair { p[0], p[0] };
    }

    template <int lanes>
    void store (float* line, int index, Pair v) noexcept
    {
        float* p = line + (size_t) index * (size_t) (lanes == 2 ? 2 : stride);
        if constexpr (lanes == 2)
            std::memcpy (p, &v, sizeof v);
        else
            p[0] = v[0];
    }

    template <int lanes>
    static Pair get (const float* values, int i) noexcept
    {
        if constexpr (lanes == 2)
        {
            Pair v;
            std::memcpy (&v, values + 2 * i, sizeof v);
            return v;
        }
        else
            return Pair { values[i], values[i] };
    }

    template <int lanes>
    static void put (float* values, int i, Pair v) noexcept
    {
        if constexpr (lanes == 2)
            std::memcpy (values + 2 * i, &v, sizeof v);
        else
            values[i] = v[0];
    }

    // The interpolated read at write position p, whole and frac; both indices stay below twice
    // the size, so one subtraction wraps each.
    template <int lanes>
    Pair read (const float* line, int p, int w, float f) const noexcept
    {
        int index1 = p + w;
        index1 = index1 >= totalSize ? index1 - totalSize : index1;
        int index2 = index1 + 1;
        index2 = index2 >= totalSize ? index2 - totalSize : index2;
        const Pair value1 = load<lanes> (line, index1);
        const Pair value2 = load<lanes> (line, index2);
        return value1 + f * (value2 - value1);
    }

    // Whether sample i's whole delay is above i and its second index short of the line's end
    // for every sample of the run; four at a time.
    bool readsAhead (const int* whole, int n) const noexcept
    {
        typedef std::int32_t Whole __attribute__ ((vector_size (16)));
        const Whole last = Whole {} + (totalSize - 2);
        Whole index { 0, 1, 2, 3 }, fails {};
        int i = 0;
        for (; i + 4 <= n; i += 4, index += 4)
        {
            Whole w;
            std::memcpy (&w, whole + i, sizeof w);
            fails |= (w <= index) | (w > last);
        }
        bool ahead = (fails[0] | fails[1] | fails[2] | fails[3]) == 0;
        for (; i < n; ++i)
            ahead = ahead && whole[i] > i && whole[i] <= totalSize - 2;
        return ahead;
    }

    // The reads of a stretch whose indices all lie on one side of the line's end: position p
    // already moved back by the line's length when they lie past it. Both values of a stereo
    // read are next to each other, so one load fetches them.
    template <int lanes>
    void readStretch (const float* line, int p, float* out, const int* whole, const float* frac, int n) const noexcept
    {
        for (int k = 0; k < n; ++k)
        {
            const int index = p - k + whole[k];
            const float f = frac[k];
            if constexpr (lanes == 2)
            {
                typedef float Quad __attribute__ ((vector_size (16)));
                Quad values;
                std::memcpy (&values, line + 2 * (size_t) index, sizeof values);
                const Pair value1 = __builtin_shufflevector (values, values, 0, 1);
                const Pair value2 = __builtin_shufflevector (values, values, 2, 3);
                put<lanes> (out, k, value1 + f * (value2 - value1));
            }
            else
            {
                const Pair value1 = load<lanes> (line, index);
                const Pair value2 = load<lanes> (line, index + 1);
                put<lanes> (out, k, value1 + f * (value2 - value1));
            }
        }
    }

    // The reads of a run at the position, in stretches where the position does not wrap; within
    // a stretch, where no read index crosses the line's end either (as with a delay that moves
    // slowly), without a wrap test per read.
    template <int lanes>
    void readRun (int first, float* out, const int* whole, const float* frac, int n) const noexcept
    {
        const float* const line = buffer.data() + first;
        for (int i = 0, p = position[first]; i < n;)
        {
            const int length = std::min (n - i, p + 1);
            int shortest = whole[i], longest = whole[i];
            for (int k = 1; k < length; ++k)
            {
                shortest = std::min (shortest, whole[i + k]);
                longest = std::max (longest, whole[i + k]);
            }
            float* const stretchOut = out + (size_t) (lanes == 2 ? 2 : 1) * (size_t) i;
            // Read k's indices are p - k + whole and one more.
            if (p + longest + 1 < totalSize)
                readStretch<lanes> (line, p, stretchOut, whole + i, frac + i, length);
            else if (p - (length - 1) + shortest >= totalSize)
                readStretch<lanes> (line, p - totalSize, stretchOut, whole + i, frac + i, length);
            else
                for (int k = 0; k < length; ++k)
                    put<lanes> (out, i + k, read<lanes> (line, p - k, whole[i + k], frac[i + k]));
            i += length;
            p = p - length < 0 ? totalSize - 1 : p - length;
        }
    }

    // The pushes of a run, moving the position past it; n stays below the line's length.
    template <int lanes>
    void pushRun (int first, const float* in, int n) noexcept
    {
        float* const line = buffer.data() + first;
        int& head = position[first];
        for (int i = 0, p = head; i < n;)
        {
            const int length = std::min (n - i, p + 1);
            for (int k = 0; k < length; ++k)
                store<lanes> (line, p - k, get<lanes> (in, i + k));
            i += length;
            p = p - length < 0 ? totalSize - 1 : p - length;
        }
        head -= n;
        if (head < 0)
            head += totalSize;
    }

    template <int lanes>
    void run (int first, const float* in, float* out, const int* whole, const float* frac, int n) noexcept
    {
        float* const line = buffer.data() + first;
        int& head = position[first];

        if (readsAhead (whole, n))
        {
            readRun<lanes> (first, out, whole, frac, n);
            pushRun<lanes> (first, in, n);
            return;
        }

        int p = head;
        for (int i = 0; i < n; ++i)
        {
            store<lanes> (line, p, get<lanes> (in, i));
            put<lanes> (out, i, read<lanes> (line, p, whole[i], frac[i]));
            p = p == 0 ? totalSize - 1 : p - 1;
        }
        head = p;
    }

    void resize()
    {
        buffer.assign ((size_t) stride * (size_t) totalSize, 0.0f);
        reset();
    }

    std::vector<float> buffer;
    int position[2] {};
    int stride = 1;
    int totalSize = 4;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
#endif
