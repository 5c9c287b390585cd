#include "chain/LookAheadLimiter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

void LookAheadLimiter::prepare (double newSampleRate, int totalChannels, int maximumBlockSize)
{
    sampleRate = newSampleRate;
    numChannels = std::clamp (totalChannels, 1, 2);
    lookaheadSamples = std::max (1, (int) std::floor (0.003 * sampleRate));

    const int longestChunk = std::max (1, maximumBlockSize);
    const auto lineLength = (size_t) (lookaheadSamples + longestChunk);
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

    suffixMax.assign ((size_t) lookaheadSamples + 1, 0.0f);
    rotationMax = 0.0f;
    windowCurrent = true;
    windowUnderCeiling = true;

    chunkPeaks.assign ((size_t) longestChunk, 0.0f);
    chunkGains.assign ((size_t) longestChunk, 0.0f);
}

void LookAheadLimiter::process (juce::AudioBuffer<float>& buffer, int numSamples)
{
    const int channels = std::min (numChannels, buffer.getNumChannels());
    if (delayLines[0].empty())
        return;

    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    // A chunk's input all goes into the delay line before its output is read; chunks no longer
    // than the prepared block never overwrite a sample that is still to be read.
    const int longestChunk = (int) chunkPeaks.size();
    for (int start = 0; start < numSamples; start += longestChunk)
    {
        const int n = std::min (longestChunk, numSamples - start);
        if (channels == 2)
            processChunk<2> (data, start, n);
        else if (channels == 1)
            processChunk<1> (data, start, n);
        else
            processChunk<0> (data, start, n);
    }
}

template <int channels>
void LookAheadLimiter::processChunk (float* const* data, int start, int n)
{
    const int lineLength = (int) delayLines[0].size();
    float* const peaks = chunkPeaks.data();
    float* const gains = chunkGains.data();

    // Peaks never hold a NaN: std::max keeps its first argument when the second is one.
    if constexpr (channels == 0)
        std::fill (peaks, peaks + n, 0.0f);
    else
    {
        const float* const left = data[0] + start;
        const float* const right = data[channels - 1] + start;
        for (int j = 0; j < n; ++j)
        {
            float peak = std::max (0.0f, std::abs (left[j]));
            if constexpr (channels == 2)
                peak = std::max (peak, std::abs (right[j]));
            peaks[j] = peak;
        }
    }

    float chunkMax = 0.0f;
    for (int j = 0; j < n; ++j)
        chunkMax = std::max (chunkMax, peaks[j]);

    if (windowUnderCeiling && chunkMax <= ceiling)
    {
        // Every window of this chunk stays under the ceiling, so the target is 1 throughout;
        // once the release stops moving the gain, it stays where it is.
        windowCurrent = false;
        float g = gain;
        int j = 0;
        for (; j < n; ++j)
        {
            const float next = g > 1.0f ? 1.0f : 1.0f + (g - 1.0f) * releaseCoeff;
            gains[j] = next;
            const bool settled = next == g;
            g = next;
            if (settled)
                break;
        }
        std::fill (gains + std::min (j + 1, n), gains + n, g);
        gain = g;

        for (j = 0; j < n;)
        {
            const int run = std::min (n - j, lookaheadSamples - windowPos);
            std::memcpy (peakWindow.data() + windowPos, peaks + j, sizeof (float) * (size_t) run);
            j += run;
            windowPos += run;
            if (windowPos == lookaheadSamples)
                windowPos = 0;
        }
    }
    else
    {
        if (! windowCurrent)
            rebuildWindow();

        // The window maxima go into gains[] first, then the targets, then the gains: only the
        // last step has to wait from one sample to the next.
        float* const window = peakWindow.data();
        const float* const suffix = suffixMax.data();
        float running = rotationMax;
        for (int j = 0; j < n;)
        {
            const int run = std::min (n - j, lookaheadSamples - windowPos);
            for (int k = 0; k < run; ++k)
            {
                const float peak = peaks[j + k];
                window[windowPos + k] = peak;
                running = std::max (running, peak);
                gains[j + k] = std::max (running, suffix[windowPos + k + 1]);
            }
            j += run;
            windowPos += run;
            if (windowPos == lookaheadSamples)
            {
                windowPos = 0;
                finishRotation();
                running = 0.0f;
            }
        }
        rotationMax = running;
        windowUnderCeiling = gains[n - 1] <= ceiling;

        // Under the ceiling the quotient is the ceiling over itself, 1. A division always taken
        // rather than chosen, and the ceiling in a local that the stores cannot alter, let the
        // loop run in vector registers.
        const float limit = ceiling;
        for (int j = 0; j < n; ++j)
            gains[j] = limit / std::max (gains[j], limit);

        float g = gain;
        for (int j = 0; j < n; ++j)
        {
            const float target = gains[j];
            g = g > target ? target : target + (g - target) * releaseCoeff;
            gains[j] = g;
        }
        gain = g;
    }

    int readPos = writePos - lookaheadSamples;
    if (readPos < 0)
        readPos += lineLength;

    for (int c = 0; c < channels; ++c)
    {
        float* const line = delayLines[(size_t) c].data();
        float* const io = data[c] + start;

        const int first = std::min (n, lineLength - writePos);
        std::memcpy (line + writePos, io, sizeof (float) * (size_t) first);
        std::memcpy (line, io + first, sizeof (float) * (size_t) (n - first));

        for (int j = 0, from = readPos; j < n;)
        {
            const int run = std::min (n - j, lineLength - from);
            const float* const delayed = line + from;
            float* const out = io + j;
            const float* const g = gains + j;
            for (int k = 0; k < run; ++k)
                out[k] = delayed[k] * g[k];
            j += run;
            from += run;
            if (from == lineLength)
                from = 0;
        }
    }

    writePos = (writePos + n) % lineLength;
}

void LookAheadLimiter::refill (const LatencyDelay& recent)
{
    if (delayLines[0].empty() || recent.delaySamples != lookaheadSamples)
        return;

    // The line's last lookaheadSamples writes end just before writePos, the peak ring's just
    // before windowPos; both oldest first.
    const int lineLength = (int) delayLines[0].size();
    float windowMax = 0.0f;
    for (int k = 0; k < lookaheadSamples; ++k)
    {
        const int pos = (writePos - lookaheadSamples + k + lineLength) % lineLength;
        float peak = 0.0f;
        for (int c = 0; c < numChannels; ++c)
        {
            const float v = recent.past (c, k);
            const float x = std::isfinite (v) ? v : 0.0f;
            delayLines[(size_t) c][(size_t) pos] = x;
            peak = std::max (peak, std::abs (x));
        }
        peakWindow[(size_t) ((windowPos + k) % lookaheadSamples)] = peak;
        windowMax = std::max (windowMax, peak);
    }

    windowCurrent = false;
    windowUnderCeiling = windowMax <= ceiling;
}

// The ring has just been filled: from now on its contents are the previous rotation.
void LookAheadLimiter::finishRotation()
{
    float m = 0.0f;
    for (int k = lookaheadSamples - 1; k >= 0; --k)
    {
        m = std::max (m, peakWindow[(size_t) k]);
        suffixMax[(size_t) k] = m;
    }
}

// Brings the window maxima up to date from the ring after a stretch in which they were not kept:
// the ring before windowPos is the current rotation, from windowPos on the previous one.
void LookAheadLimiter::rebuildWindow()
{
    float m = 0.0f;
    for (int k = lookaheadSamples - 1; k >= windowPos; --k)
    {
        m = std::max (m, peakWindow[(size_t) k]);
        suffixMax[(size_t) k] = m;
    }

    rotationMax = 0.0f;
    for (int k = 0; k < windowPos; ++k)
        rotationMax = std::max (rotationMax, peakWindow[(size_t) k]);
    windowCurrent = true;
}
