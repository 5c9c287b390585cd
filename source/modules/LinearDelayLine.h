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

private:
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
