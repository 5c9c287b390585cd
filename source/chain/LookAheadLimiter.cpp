#include "chain/LookAheadLimiter.h"

#include <algorithm>
#include <cmath>

void LookAheadLimiter::prepare (double newSampleRate, int totalChannels, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (totalChannels, 1, 2);
    lookaheadSamples = std::max (1, (int) std::floor (0.003 * sampleRate));

    const auto lineLength = (size_t) (lookaheadSamples + std::max (1, maximumBlockSize));
    for (auto& line : delayLines)
        line.clear();
    for (int c = 0; c < numChannels; ++c)
        delayLines[(size_t) c].assign (lineLength, 0.0f);

    peakWindow.assign ((size_t) lookaheadSamples, 0.0f);
    writePos = 0;
    windowPos = 0;
    ceiling = 0.96605086f;
    releaseCoeff = std::exp (-1.0f / ((float) sampleRate * 0.08f));
    gain = 1.0f;
}

void LookAheadLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int channels = std::min (numChannels, buffer.getNumChannels());
    if (delayLines[0].empty())
        return;

    const int lineLength = (int) delayLines[0].size();
    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    for (int j = 0; j < numSamples; ++j)
    {
        float peak = 0.0f;
        for (int c = 0; c < channels; ++c)
        {
            peak = std::max (peak, std::abs (data[c][j]));
            delayLines[(size_t) c][(size_t) writePos] = data[c][j];
        }

        peakWindow[(size_t) windowPos] = peak;

        float windowMax = 0.0f;
        for (float p : peakWindow)
            windowMax = std::max (windowMax, p);

        const float target = windowMax > ceiling ? ceiling / windowMax : 1.0f;
        gain = gain > target ? target : target + (gain - target) * releaseCoeff;

        int readPos = writePos - lookaheadSamples;
        if (readPos < 0)
            readPos += lineLength;

        for (int c = 0; c < channels; ++c)
            data[c][j] = delayLines[(size_t) c][(size_t) readPos] * gain;

        writePos = (writePos + 1) % lineLength;
        windowPos = (windowPos + 1) % lookaheadSamples;
    }
}
