#pragma once

// The framework's delay line with linear interpolation (juce::dsp::DelayLine<float, Linear>),
// computed the same way sample for sample and holding the same buffer, but wrapping its
// positions by comparison instead of an integer division on every push and pop.
#include <juce_dsp/juce_dsp.h>

#include <vector>

class LinearDelayLine
{
public:
    LinearDelayLine() { setMaximumDelayInSamples (0); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        channels = (int) spec.numChannels;
        writePos.resize (spec.numChannels);
        readPos.resize (spec.numChannels);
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
        std::fill (writePos.begin(), writePos.end(), 0);
        std::fill (readPos.begin(), readPos.end(), 0);
        std::fill (buffer.begin(), buffer.end(), 0.0f);
    }

    void setDelay (float newDelayInSamples) noexcept
    {
        delay = juce::jlimit (0.0f, (float) getMaximumDelayInSamples(), newDelayInSamples);
        delayInt = static_cast<int> (std::floor (delay));
        delayFrac = delay - (float) delayInt;
    }

    float getDelay() const noexcept { return delay; }

    void pushSample (int channel, float sample) noexcept
    {
        auto& w = writePos[(size_t) channel];
        buffer[(size_t) (channel * totalSize + w)] = sample;
        w = w == 0 ? totalSize - 1 : w - 1;
    }

    float popSample (int channel, float delayInSamples = -1.0f, bool updateReadPointer = true) noexcept
    {
        if (delayInSamples >= 0.0f)
            setDelay (delayInSamples);

        auto& r = readPos[(size_t) channel];
        // Both indices stay below twice the size, so one subtraction wraps them.
        int index1 = r + delayInt;
        int index2 = index1 + 1;
        if (index2 >= totalSize)
        {
            if (index1 >= totalSize)
                index1 -= totalSize;
            index2 -= totalSize;
        }

        const float* data = buffer.data() + channel * totalSize;
        const float value1 = data[index1];
        const float value2 = data[index2];
        const float result = value1 + delayFrac * (value2 - value1);

        if (updateReadPointer)
            r = r == 0 ? totalSize - 1 : r - 1;

        return result;
    }

    // pushSample and then popSample at the set delay, for each sample of one channel in place.
    void pushAndPop (int channel, float* data, int n) noexcept
    {
        int w = writePos[(size_t) channel], r = readPos[(size_t) channel];
        float* line = buffer.data() + channel * totalSize;
        for (int i = 0; i < n; ++i)
        {
            line[w] = data[i];
            w = w == 0 ? totalSize - 1 : w - 1;
            data[i] = interpolate (line, r, delayInt, delayFrac);
            r = r == 0 ? totalSize - 1 : r - 1;
        }
        writePos[(size_t) channel] = w;
        readPos[(size_t) channel] = r;
    }

    // The pops of a run of n samples at the set delay ahead of the run's pushes (push below): the
    // same as pushAndPop while the delay is at least n, as no read then reaches into the run.
    void popAhead (int channel, float* out, int n) const noexcept
    {
        int r = readPos[(size_t) channel];
        const float* line = buffer.data() + channel * totalSize;
        const float f = delayFrac;
        // In stretches where neither the read position nor the two indices wrap, so that the
        // inner loops run without a test; the indices as interpolate finds them.
        for (int i = 0; i < n;)
        {
            const int p = r + delayInt;
            int length = std::min (n - i, r + 1);
            int first = p;
            if (p + 1 >= totalSize)
            {
                if (p < totalSize)
                {
                    out[i] = interpolate (line, r, delayInt, f);
                    length = 1;
                }
                else
                {
                    first = p - totalSize;
                    length = std::min (length, first + 1);
                }
            }
            if (p + 1 < totalSize || p >= totalSize)
                for (int k = 0; k < length; ++k)
                {
                    const float value1 = line[first - k];
                    const float value2 = line[first - k + 1];
                    out[i + k] = value1 + f * (value2 - value1);
                }
            i += length;
            r -= length;
            if (r < 0)
                r += totalSize;
        }
    }

    // The pushes of the run whose pops popAhead gave, moving both positions past it.
    void push (int channel, const float* in, int n) noexcept
    {
        int w = writePos[(size_t) channel];
        float* line = buffer.data() + channel * totalSize;
        for (int i = 0; i < n;)
        {
            const int length = std::min (n - i, w + 1);
            for (int k = 0; k < length; ++k)
                line[w - k] = in[i + k];
            i += length;
            w -= length;
            if (w < 0)
                w += totalSize;
        }
        writePos[(size_t) channel] = w;
        auto& r = readPos[(size_t) channel];
        r = (r - n) % totalSize;
        if (r < 0)
            r += totalSize;
    }

    // A delay for every sample, as setDelay takes it apart, for pushAndPop below; a negative one
    // keeps the delay before it, as in popSample.
    void splitDelays (const float* delays, int* whole, float* frac, int n) const noexcept
    {
        const auto longest = (float) getMaximumDelayInSamples();
        int lastWhole = delayInt;
        float lastFrac = delayFrac;
        for (int i = 0; i < n; ++i)
        {
            if (delays[i] >= 0.0f)
            {
                const float d = juce::jlimit (0.0f, longest, delays[i]);
                // Not negative after the clamp, so truncation is the floor.
                lastWhole = static_cast<int> (d);
                lastFrac = d - (float) lastWhole;
            }
            whole[i] = lastWhole;
            frac[i] = lastFrac;
        }
    }

    // pushSample (in[i]) and then popSample at the i-th of the split delays into out[i]; the
    // last delay set stays set afterwards, as popSample leaves it.
    void pushAndPop (int channel, const float* in, float* out, const float* delays, const int* whole, const float* frac, int n) noexcept
    {
        int w = writePos[(size_t) channel], r = readPos[(size_t) channel];
        float* line = buffer.data() + channel * totalSize;
        for (int i = 0; i < n; ++i)
        {
            line[w] = in[i];
            w = w == 0 ? totalSize - 1 : w - 1;
            out[i] = interpolate (line, r, whole[i], frac[i]);
            r = r == 0 ? totalSize - 1 : r - 1;
        }
        writePos[(size_t) channel] = w;
        readPos[(size_t) channel] = r;

        for (int i = n - 1; i >= 0; --i)
            if (delays[i] >= 0.0f)
            {
                setDelay (delays[i]);
                break;
            }
    }

private:
    float interpolate (const float* line, int r, int whole, float frac) const noexcept
    {
        // Both indices stay below twice the size, so one subtraction wraps them.
        int index1 = r + whole;
        int index2 = index1 + 1;
        if (index2 >= totalSize)
        {
            if (index1 >= totalSize)
                index1 -= totalSize;
            index2 -= totalSize;
        }
        const float value1 = line[index1];
        const float value2 = line[index2];
        return value1 + frac * (value2 - value1);
    }

    void resize()
    {
        buffer.assign ((size_t) channels * (size_t) totalSize, 0.0f);
        reset();
    }

    std::vector<float> buffer;
    std::vector<int> writePos, readPos;
    int channels = 0;
    int totalSize = 4;
    float delay = 0.0f, delayFrac = 0.0f;
    int delayInt = 0;
};
