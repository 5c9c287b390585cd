/*
 * Writes the input into one of two buffers while reading the other from its end to its start, and
 * blends that reversed signal with the input. Both directions share one position, and the buffers
 * trade roles when it reaches the segment length. Each block works out that length from tempo and
 * the chosen beat value, lines the position up with a playing host, then processes the samples in
 * place. The buffers and the mix ramp get their sizes in prepare, which has to run before process.
 */
#include "modules/Reverse.h"

#include "modules/ModuleHelpers.h"

namespace
{
constexpr double longestSegmentSeconds = 2.5;
constexpr int shortestSegment = 64;
constexpr double mixRampSeconds = 0.02;
} // namespace

void Reverse::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    // Never below the shortest segment, so the 64-sample floor always fits.
    capacity = std::max (shortestSegment, (int) (longestSegmentSeconds * sampleRate) + 4);

    for (auto& buffer : segment)
        buffer.setSize (numChannels, capacity);

    mixRamp.assign (spec.maximumBlockSize, 0.0f);
    mix.reset (sampleRate, mixRampSeconds);
    ModuleHelpers::snap (mix);
    reset();
}

void Reverse::reset()
{
    for (auto& buffer : segment)
        buffer.clear();

    pos = 0;
    recordIndex = 0;
    // Makes the next block with a playing host take its position from the beat grid, however small
    // the difference.
    wasPlaying = false;
}

void Reverse::setMix (float v) { ModuleHelpers::setTarget (mix, juce::jlimit (0.0f, 1.0f, v)); }

void Reverse::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();
    // Rounds to the nearest of six table entries: a len of 0.5 gives index 3, half a beat, which
    // is 11025 samples at 120 bpm and 44100 Hz.
    const int index = juce::jlimit (0, 5, (int) (len * 5.0f + 0.5f));
    const float beats = beatsTable[(size_t) index];

    // Bounded before the conversion so that no tempo can overflow it; the result equals
    // truncating first and then applying the floor and the cap.
    const double exact = 60.0 / bpm * (double) beats * sampleRate + 0.5;
    // Written so that a NaN fails the comparison and gets the shortest segment.
    const int length = exact >= (double) shortestSegment ? (int) std::min (exact, (double) capacity) : shortestSegment;

    // The length may have shrunk since the last block; without this the run below could be zero or
    // negative.
    if (pos >= length)
    {
        pos = 0;
        recordIndex = 1 - recordIndex;
    }

    if (hostPlaying)
    {
        // The fraction of q is the place within the segment: blockPpq 1.125 over 0.5 beats gives
        // 2.25, so 0.25 of 11025 samples, or 2756.
        const double q = blockPpq / (double) beats;
        const int target = juce::jlimit (0, length - 1, (int) ((double) length * (q - std::trunc (q))));

        // Small drift between the host and the sample count is tolerated; a jump is followed.
        if (! wasPlaying || std::abs (target - pos) > length / 6)
            pos = target;
    }
    wasPlaying = hostPlaying;

    int fadeLength = (int) ((float) sampleRate * (fade * 0.058f + 0.002f));
    // At most half the segment, so the fade-in ends before the fade-out begins.
    fadeLength = std::min (fadeLength, std::max (1, length / 2));
    if (fadeLength <= 0)
        fadeLength = 1;
    const auto fadeSamples = (float) fadeLength;

    ModuleHelpers::fillRamp (mixRamp, mix, n);

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    // Runs that stay inside one segment: the fades, writes and reversed reads then vectorise.
    for (int i = 0; i < n;)
    {
        const int run = std::min (n - i, length - pos);
        float* recording[2] {};
        const float* playing[2] {};
        for (int c = 0; c < channels; ++c)
        {
            recording[c] = segment[(size_t) recordIndex].getWritePointer (c);
            playing[c] = segment[(size_t) (1 - recordIndex)].getReadPointer (c);
        }

        constexpr int chunk = 64;
        for (int done = 0; done < run; done += chunk)
        {
            const int m = std::min (chunk, run - done);
            const int first = pos + done;
            float envelope[chunk];
            for (int k = 0; k < m; ++k)
            {
                const int p = first + k;
                // Zero at both segment ends, which hides the jump when the buffers swap.
                envelope[k] = std::min ((float) (length - 1 - p) / fadeSamples, std::min ((float) p / fadeSamples, 1.0f));
            }

            for (int c = 0; c < channels; ++c)
            {
                float* io = data[c] + i + done;
                float* rec = recording[c] + first;
                const float* play = playing[c] + (length - 1 - first);
                const float* mixes = mixRamp.data() + i + done;
                for (int k = 0; k < m; ++k)
                {
                    // Saved first because io is overwritten below; the recording stays dry and
                    // unfaded.
                    const float x = io[k];
                    rec[k] = x;
                    io[k] = x * (1.0f - mixes[k]) + play[-k] * envelope[k] * mixes[k];
                }
            }
        }

        i += run;
        pos += run;
        if (pos >= length)
        {
            pos = 0;
            recordIndex = 1 - recordIndex;
        }
    }

    buffer.setNotClear();
}
