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

    // A window never holds more candidates than samples, and a power-of-two ring wraps by a mask.
    const auto slots = (size_t) juce::nextPowerOfTwo (lookaheadSamples);
    candidates.peaks.assign (slots, 0.0f);
    candidates.times.assign (slots, 0);
    candidates.mask = (juce::uint32) slots - 1;
    candidates.head = 0;
    candidates.count = 0;
    sampleClock = 0;
    candidatesCurrent = true;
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
        candidatesCurrent = false;
        sampleClock += (juce::uint32) n;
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
    }
    else
    {
        if (! candidatesCurrent)
            rebuildCandidates();

        float g = gain;
        for (int j = 0; j < n; ++j)
        {
            const float windowMax = pushPeak (peaks[j]);
            const float target = windowMax > ceiling ? ceiling / windowMax : 1.0f;
            g = g > target ? target : target + (g - target) * releaseCoeff;
            gains[j] = g;
        }
        gain = g;
        windowUnderCeiling = candidates.peaks[candidates.head] <= ceiling;
    }

    for (int j = 0; j < n;)
    {
        const int run = std::min (n - j, lookaheadSamples - windowPos);
        std::memcpy (peakWindow.data() + windowPos, peaks + j, sizeof (float) * (size_t) run);
        j += run;
        windowPos += run;
        if (windowPos == lookaheadSamples)
            windowPos = 0;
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

// Adds the newest peak and returns the maximum of the window that ends with it.
float LookAheadLimiter::pushPeak (float peak)
{
    auto& q = candidates;
    const auto window = (juce::uint32) lookaheadSamples;

    // One peak leaves the window per sample, and it can only be the oldest candidate.
    if (q.count > 0 && sampleClock - q.times[q.head] >= window)
    {
        q.head = (q.head + 1) & q.mask;
        --q.count;
    }

    // A candidate no larger than the newest peak can never be the maximum again.
    while (q.count > 0 && q.peaks[(q.head + q.count - 1) & q.mask] <= peak)
        --q.count;

    const auto slot = (q.head + q.count) & q.mask;
    q.peaks[slot] = peak;
    q.times[slot] = sampleClock;
    ++q.count;
    ++sampleClock;
    return q.peaks[q.head];
}

// Refills the candidates from the window's peaks, oldest first, after a stretch in which they
// were not kept up to date.
void LookAheadLimiter::rebuildCandidates()
{
    auto& q = candidates;
    q.head = 0;
    q.count = 0;
    // Each peak goes in at the time it entered the window; the clock ends where it was.
    sampleClock -= (juce::uint32) lookaheadSamples;
    for (int k = 0; k < lookaheadSamples; ++k)
    {
        int index = windowPos + k;
        if (index >= lookaheadSamples)
            index -= lookaheadSamples;
        pushPeak (peakWindow[(size_t) index]);
    }
    candidatesCurrent = true;
}
