#include "modules/HalfTime.h"

#include "dsp/FastMath.h"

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

// The remainder of a head's position in the history.
double wrap (int length, double position)
{
    // Below two lengths the remainder is one exact subtraction away; fmod gives the same.
    const auto size = (double) length;
    if (position >= 0.0 && position < 2.0 * size)
        return position >= size ? position - size : position;

    double r = std::fmod (position, size);
    if (r < 0.0)
        r += size;
    return r;
}

// The segment a beat falls in: the floor of beat / segmentBeats, without a library call.
juce::int64 segmentOf (double beat, double segmentBeats)
{
    const double position = beat / segmentBeats;
    auto k = (juce::int64) position;
    if ((double) k > position)
        --k;
    return k;
}

// The first beat whose segment (as segmentOf finds it) lies after k, so that a beat below it is
// still in k without a division. Minus infinity where that beat is not found in a few steps
// (beats far beyond any song), which has every sample find its segment.
double firstBeatAfter (juce::int64 k, double segmentBeats)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (k >= std::numeric_limits<juce::int64>::max() - 1)
        return -inf;
    const juce::int64 next = k + 1;
    double beat = (double) next * segmentBeats;
    if (! (std::abs (beat) < 0x1p52))
        return -inf;
    // The product rounds, so the first beat of the next segment is at most a few steps away.
    for (int step = 0; segmentOf (beat, segmentBeats) < next; ++step)
    {
        if (step == 4)
            return -inf;
        beat = std::nextafter (beat, inf);
    }
    for (int step = 0; segmentOf (std::nextafter (beat, -inf), segmentBeats) >= next; ++step)
    {
        if (step == 4)
            return -inf;
        beat = std::nextafter (beat, -inf);
    }
    return beat;
}

// The samples around a wrapped position (not negative, below the length).
Tap at (int length, double r)
{
    // r is not negative, so truncation is the floor.
    auto first = (int) r;
    if (first >= length)
        first -= length;
    const int second = first + 1 < length ? first + 1 : 0;
    return { first, second, r - (double) first };
}

// Linear interpolation in double of two channels' histories (the same one twice for mono).
FastMath::Pair read (const float* left, const float* right, const Tap& tap)
{
    const auto a0 = (double) left[tap.first], a1 = (double) right[tap.first];
    return FastMath::Pair { (float) (a0 + ((double) left[tap.second] - a0) * tap.frac), (float) (a1 + ((double) right[tap.second] - a1) * tap.frac) };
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
    const float pole = std::exp (-juce::MathConstants<float>::twoPi * (toneLowHz + toneSpanHz * tone) / fs);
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

    // The heads' positions are whole multiples of a quarter sample, so stepping them by the speed
    // and wrapping them at the end of the history gives exactly the remainders of the counts.
    Heads heads { wrap (historyLength, readCount * feel.speed + segStart), wrap (historyLength, prevReadCount * feel.speed + prevSegStart) };
    const Block block { feel.segmentBeats, feel.speed, beatsPerSample, xfadeLength, xfadeSamples, pole, mix };

    if (channels == 2)
        b = run<2> (data, stored, n, b, block, heads);
    else if (channels == 1)
        b = run<1> (data, stored, n, b, block, heads);
    else
        b = run<0> (data, stored, n, b, block, heads);

    // A stopped host leaves the grid running on from here.
    freePpq = b;
    buffer.setNotClear();
}

template <int channels>
double HalfTime::run (float* const* data, float* const* stored, int n, double b, const Block& block, Heads& heads)
{
    // The state in locals for the block, so that it stays in registers.
    const int length = historyLength;
    const auto size = (double) length;
    int position = writePos, fadeLeft = xfadeLeft;
    auto segment = lastSegment;
    double start = segStart, previousStart = prevSegStart, count = readCount, previousCount = prevReadCount;
    double head = heads.head, previousHead = heads.previous;
    // Both channels as the lanes of a pair; with one channel, the second lane repeats it and is
    // never written back.
    constexpr int last = channels > 0 ? channels - 1 : 0;
    const float* const historyLeft = stored[0];
    const float* const historyRight = stored[last];
    FastMath::Pair state { toneState[0], toneState[1] };
    // Minus infinity has the first sample find its segment.
    double nextSegmentBeat = -std::numeric_limits<double>::infinity();
    // Locals too, so that the stores into the buffer cannot be taken to change them.
    const float pole = block.pole, wet = block.mix, dry = 1.0f - wet, fadeSamples = block.xfadeSamples;

    for (int i = 0; i < n; ++i)
    {
        for (int c = 0; c < channels; ++c)
            stored[c][position] = data[c][i];

        // The beat only rises within a block, so the segment can only change once it reaches
        // the next segment's first beat.
        if (! (b < nextSegmentBeat))
        {
            const auto k = segmentOf (b, block.segmentBeats);
            if (k != segment)
            {
                segment = k;
                previousStart = start;
                start = (double) position;
                fadeLeft = block.xfadeLength;
                previousCount = count;
                count = 0.0;
                previousHead = head;
                head = start;
            }
            nextSegmentBeat = firstBeatAfter (segment, block.segmentBeats);
        }

        const auto now = at (length, head);
        const bool fading = fadeLeft >= 1;
        const auto before = fading ? at (length, previousHead) : now;
        const float w = fading ? 1.0f - (float) fadeLeft / fadeSamples : 1.0f;

        if constexpr (channels > 0)
        {
            const FastMath::Pair x { data[0][i], data[last][i] };
            auto sample = read (historyLeft, historyRight, now);
            if (fading)
                sample = sample * w + read (historyLeft, historyRight, before) * (1.0f - w);

            const auto y = sample + pole * (state - sample);
            state = y;
            const auto out = dry * x + y * wet;
            data[0][i] = out[0];
            data[last][i] = out[last];
        }

        if (fadeLeft > 0)
            --fadeLeft;
        if (++position == length)
            position = 0;
        b += block.beatsPerSample;
        count += 1.0;
        previousCount += 1.0;
        head += block.speed;
        if (head >= size)
            head -= size;
        previousHead += block.speed;
        if (previousHead >= size)
            previousHead -= size;
    }

    writePos = position;
    xfadeLeft = fadeLeft;
    lastSegment = segment;
    segStart = start;
    prevSegStart = previousStart;
    readCount = count;
    prevReadCount = previousCount;
    heads = { head, previousHead };
    for (int c = 0; c < channels; ++c)
        toneState[c] = state[c];
    return b;
}
