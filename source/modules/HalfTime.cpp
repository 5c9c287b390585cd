#include "modules/HalfTime.h"

#include <cmath>

namespace
{
constexpr double historySeconds = 8.0;
constexpr int shortestHistory = 1024;

// Where a fractional position of the circular history falls: the two samples around it and the
// weight of the second, found once for both channels.
struct Tap
{
    int first, second;
    double frac;
};

Tap locate (int length, double position)
{
    // Below two lengths the remainder is one exact subtraction away; fmod gives the same.
    const auto size = (double) length;
    double r;
    if (position >= 0.0 && position < 2.0 * size)
        r = position >= size ? position - size : position;
    else
    {
        r = std::fmod (position, size);
        if (r < 0.0)
            r += size;
    }

    // r is not negative, so truncation is the floor.
    auto first = (int) r;
    if (first >= length)
        first -= length;
    const int second = first + 1 < length ? first + 1 : 0;
    return { first, second, r - (double) first };
}

// Linear interpolation in double.
float read (const float* data, const Tap& tap)
{
    const auto a = (double) data[tap.first];
    return (float) (a + ((double) data[tap.second] - a) * tap.frac);
}
} // namespace

void HalfTime::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    historyLength = (int) (historySeconds * sampleRate);
    if (historyLength < shortestHistory + 1)
        historyLength = shortestHistory;

    // Two channels whatever the preparation: channel 1 is processed whenever a block has it.
    history.setSize (2, historyLength);
    reset();
}

void HalfTime::reset()
{
    history.clear();
    writePos = 0;
    xfadeLeft = 0;
    segStart = prevSegStart = 0.0;
    readCount = prevReadCount = 0.0;
    freePpq = 0.0;
    toneState[0] = toneState[1] = 0.0f;
    // Whatever the beat position, the first sample then starts a segment.
    lastSegment = std::numeric_limits<juce::int64>::min();
}

void HalfTime::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    const auto& feel = style >= 0 && style < (int) feels.size() ? feels[(size_t) style] : feels[0];
    const auto fs = (float) sampleRate;
    const int xfadeLength = std::max (1, (int) ((smooth * 0.086f + 0.004f) * fs));
    const auto xfadeSamples = (float) xfadeLength;
    const float pole = std::exp (-juce::MathConstants<float>::twoPi * (500.0f + 17500.0f * tone) / fs);
    const double beatsPerSample = bpm / 60.0 / sampleRate;

    double b = hostPlaying ? blockPpq : freePpq;

    const int channels = std::min (buffer.getNumChannels(), 2);
    float* data[2] {};
    float* stored[2] {};
    for (int c = 0; c < channels; ++c)
    {
        data[c] = buffer.getWritePointer (c);
        stored[c] = history.getWritePointer (c);
    }

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < channels; ++c)
            stored[c][writePos] = data[c][i];

        // The floor of the beat's segment, without a library call for every sample.
        const double segmentPosition = b / feel.segmentBeats;
        auto k = (juce::int64) segmentPosition;
        if ((double) k > segmentPosition)
            --k;
        if (k != lastSegment)
        {
            lastSegment = k;
            prevSegStart = segStart;
            segStart = (double) writePos;
            xfadeLeft = xfadeLength;
            prevReadCount = readCount;
            readCount = 0.0;
        }

        const auto head = locate (historyLength, readCount * feel.speed + segStart);
        const bool fading = xfadeLeft >= 1;
        const auto previousHead = fading ? locate (historyLength, prevReadCount * feel.speed + prevSegStart) : head;
        const float w = fading ? 1.0f - (float) xfadeLeft / xfadeSamples : 1.0f;

        for (int c = 0; c < channels; ++c)
        {
            const float x = data[c][i];
            float sample = read (stored[c], head);
            if (fading)
                sample = sample * w + read (stored[c], previousHead) * (1.0f - w);

            const float y = sample + pole * (toneState[c] - sample);
            toneState[c] = y;
            data[c][i] = (1.0f - mix) * x + y * mix;
        }

        if (xfadeLeft > 0)
            --xfadeLeft;
        if (++writePos == historyLength)
            writePos = 0;
        b += beatsPerSample;
        readCount += 1.0;
        prevReadCount += 1.0;
    }

    // A stopped host leaves the grid running on from here.
    freePpq = b;
    buffer.setNotClear();
}
