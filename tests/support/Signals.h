/*
 * Builds deterministic signals and measures or compares buffers, so tests can render known input
 * and judge the result. The generators return fresh buffers that depend only on their arguments,
 * which lets two renders start from equal input without sharing a buffer. The comparisons only
 * read what they are given: bit equality, largest deviation, finiteness and level.
 */
#pragma once

// Test signals and buffer comparisons shared by every test layer.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace test
{
// Deterministic white noise in -amplitude ... amplitude.
inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude = 0.5f, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    // One generator fills channel after channel, so equal seed and length give equal leading
    // channels: channel 1 of a three-channel buffer matches channel 1 of a stereo one.
    // Interleaving the draws would break expectChannelLayoutsHandled.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

// Each channel carries the same wave from phase 0. The phase is computed afresh from i in double,
// so long signals gather no rounding drift.
inline juce::AudioBuffer<float> sine (int channels, int samples, double hz, double sampleRate, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate));
    return buffer;
}

// Compares bits, not values: 0.0 and -0.0 differ. The shape check comes first because memcmp reads
// a's length from both buffers.
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// Looks only at the channels and samples both buffers have, so stereo may be compared with three
// channels; no overlap gives 0.
inline float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

inline bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// A negative length means from start to the end of the buffer. An empty range returns 0 instead of
// dividing by zero.
inline double rms (const juce::AudioBuffer<float>& buffer, int channel, int start = 0, int length = -1)
{
    if (length < 0)
        length = buffer.getNumSamples() - start;
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double) buffer.getSample (channel, i) * buffer.getSample (channel, i);
    return length > 0 ? std::sqrt (sum / length) : 0.0;
}

// The buffer shifted later by the given number of samples, silence in front, same length.
inline juce::AudioBuffer<float> delayed (const juce::AudioBuffer<float>& buffer, int samples)
{
    juce::AudioBuffer<float> out (buffer.getNumChannels(), buffer.getNumSamples());
    out.clear();
    // With 1000 samples and a shift of 300, 700 are kept; a shift of 1000 or more leaves pure
    // silence. The shift must not be negative.
    const int kept = std::max (0, buffer.getNumSamples() - samples);
    for (int c = 0; kept > 0 && c < buffer.getNumChannels(); ++c)
        out.copyFrom (c, samples, buffer, c, 0, kept);
    return out;
}

inline juce::dsp::ProcessSpec spec (double sampleRate = 48000.0, int block = 512, int channels = 2)
{
    return { sampleRate, (juce::uint32) block, (juce::uint32) channels };
}
} // namespace test
