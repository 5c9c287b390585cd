#include "modules/Reverse.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr double fs = 44100.0;

std::unique_ptr<Reverse> openReverse (double bpm, float len, float fade, int channels = 1)
{
    auto reverse = std::make_unique<Reverse>();
    reverse->setMix (1.0f);
    reverse->prepare (test::spec (fs, 512, channels));
    reverse->bpm = bpm;
    reverse->len = len;
    reverse->fade = fade;
    return reverse;
}
} // namespace

// With a constant input and the mix fully wet, each reversed segment is its fade envelope,
// rising from 0 at both ends. The first segment plays the empty buffer.
TEST (Reverse, SegmentAndFadeLengthsFollowTempoAndControls)
{
    struct Case
    {
        double bpm;
        float len, fade;
        int segment, fadeLength;
    };
    const Case cases[] = {
        { 120.0, 1.0f, 0.0f, 44100, 88 }, // two beats at 120 BPM, 2 ms fades
        { 120.0, 1.0f, 1.0f, 44100, 2646 }, // 60 ms fades
        { 120.0, 1.0f, 0.5f, 44100, 1367 },
        { 40.0, 1.0f, 0.0f, 110254, 88 }, // 3 s capped to the buffer capacity
        { 120.0, 0.0f, 0.0f, 1378, 88 }, // a sixteenth note
        { 300.0, 0.0f, 1.0f, 551, 275 }, // fades limited to half a segment
        { 3000.0, 0.0f, 1.0f, 64, 32 }, // never shorter than 64 samples
        { 120.0, 0.3f, 0.0f, 5513, 88 }, // LEN rounds to the nearest table entry
        { 90.0, 0.6f, 0.0f, 14700, 88 },
    };

    for (const auto& c : cases)
    {
        auto reverse = openReverse (c.bpm, c.len, c.fade);
        juce::AudioBuffer<float> signal (1, 3 * c.segment);
        for (int i = 0; i < signal.getNumSamples(); ++i)
            signal.setSample (0, i, 1.0f);
        test::renderInBlocks (*reverse, signal, 512);

        const auto* out = signal.getReadPointer (0);
        int first = 0;
        while (first < signal.getNumSamples() && out[first] == 0.0f)
            ++first;
        EXPECT_EQ (first - 1, c.segment) << c.bpm << " BPM, len " << c.len;

        // The fade-in climbs by 1 / F per sample.
        EXPECT_EQ (std::lround (1.0 / out[c.segment + 1]), c.fadeLength) << c.bpm << " BPM, len " << c.len << ", fade " << c.fade;

        // Both ends of every reversed segment are silent.
        EXPECT_EQ (out[2 * c.segment - 1], 0.0f);
        EXPECT_EQ (out[2 * c.segment], 0.0f);
        EXPECT_GT (out[2 * c.segment + 1], 0.0f);
    }
}

TEST (Reverse, HostPositionResyncsOnlyOnStartOrAJump)
{
    // 120 BPM, one-beat segments: L = 22050, so drift up to L / 6 = 3675 samples is tolerated.
    struct Case
    {
        bool wasPlaying, playing;
        int posBefore;
        double ppq;
        int posAfter;
    };
    const Case cases[] = {
        { false, true, 1000, 0.25, 5512 }, // the host starts: lock to its grid at once
        { true, true, 5000, 0.25, 5000 }, // small drift kept
        { true, true, 1837, 0.25, 1837 }, // exactly a sixth: kept
        { true, true, 1836, 0.25, 5512 }, // beyond a sixth: resync
        { true, true, 1000, 7.25, 5512 }, // only the position inside the beat counts
        { false, true, 1000, -0.25, 0 }, // before the song start the grid clamps to 0
        { true, false, 1000, 0.25, 1000 }, // a stopped host is not followed
    };

    for (const auto& c : cases)
    {
        auto reverse = openReverse (120.0, 0.8f, 0.0f);
        reverse->pos = c.posBefore;
        reverse->wasPlaying = c.wasPlaying;
        reverse->hostPlaying = c.playing;
        reverse->blockPpq = c.ppq;

        juce::AudioBuffer<float> block (1, 64);
        block.clear();
        reverse->process (block);
        EXPECT_EQ (reverse->pos, c.posAfter + 64) << "from " << c.posBefore << " at ppq " << c.ppq;
        EXPECT_EQ (reverse->wasPlaying, c.playing);
    }
}

TEST (Reverse, AmountZeroPassesTheBlockButKeepsRecording)
{
    auto reverse = std::make_unique<Reverse>();
    reverse->prepare (test::spec (fs, 512, 2));
    reverse->bpm = 120.0;
    reverse->len = 0.8f;
    reverse->fade = 0.0f;

    const auto input = test::noise (2, 22050, 0.5f, 4);
    auto output = input;
    test::renderInBlocks (*reverse, output, 512);
    EXPECT_TRUE (test::identical (input, output));

    // The segment recorded at Amount 0 now plays backwards into silence.
    reverse->setMix (1.0f);
    juce::AudioBuffer<float> silence (2, 22050);
    silence.clear();
    test::renderInBlocks (*reverse, silence, 512);
    const float expected = input.getSample (0, 22050 - 1 - 11025);
    EXPECT_FLOAT_EQ (silence.getSample (0, 11025), expected);
}

TEST (Reverse, ChannelsBeyondThePreparedOnesPassUntouched)
{
    const auto configure = [] (Reverse& r)
    {
        r.setMix (1.0f);
        r.len = 0.0f;
    };
    test::expectChannelLayout<Reverse> (configure, { 2, 3, 2 }, test::Processed::changed, fs);
    test::expectChannelLayout<Reverse> (configure, { 1, 2, 1 }, test::Processed::changed, fs);
    test::expectChannelLayout<Reverse> (configure, { 2, 1, 1 }, test::Processed::asInStereo, fs);
}

// Reverse written out plainly from its description: two segment buffers that swap at every
// wrap, the grid lock at block starts, fades at both ends, and the dry/wet crossfade.
TEST (Reverse, RenderMatchesTheSegmentAlgorithm)
{
    constexpr int block = 256;
    constexpr int length = 5 * 44100;
    const auto input = test::noise (2, length, 0.5f, 31);

    struct Setting
    {
        int fromSample;
        float mix, len, fade;
        double bpm;
        bool playing;
        double ppqAtStart;
    };
    // Stopped, then the host starts, the segment shrinks, the tempo changes and the host jumps.
    const Setting settings[] = {
        { 0, 0.4f, 0.8f, 0.3f, 120.0, false, 0.0 },
        { 44032, 1.0f, 0.8f, 0.3f, 120.0, true, 10.3 },
        { 88064, 1.0f, 0.6f, 1.0f, 120.0, true, 11.8 },
        { 132096, 0.7f, 0.6f, 0.0f, 97.0, true, 3.1 },
    };
    const auto at = [&] (int start)
    {
        const Setting* s = &settings[0];
        for (const auto& candidate : settings)
            if (start >= candidate.fromSample)
                s = &candidate;
        return *s;
    };
    const auto ppqAt = [&] (int start)
    {
        const auto s = at (start);
        return s.ppqAtStart + (start - s.fromSample) / fs * s.bpm / 60.0;
    };

    Reverse reverse;
    reverse.setMix (settings[0].mix);
    reverse.prepare (test::spec (fs, block, 2));
    auto output = input;
    test::renderInBlocks (reverse, output, block, [&] (int start)
                          {
                              const auto s = at (start);
                              reverse.setMix (s.mix);
                              reverse.len = s.len;
                              reverse.fade = s.fade;
                              reverse.bpm = s.bpm;
                              reverse.hostPlaying = s.playing;
                              reverse.blockPpq = ppqAt (start); });

    const float beatsTable[] = { 0.0625f, 0.125f, 0.25f, 0.5f, 1.0f, 2.0f };
    const int capacity = (int) (2.5 * fs) + 4;
    std::vector<float> buffers[2][2];
    for (auto& pair : buffers)
        for (auto& b : pair)
            b.assign ((size_t) capacity, 0.0f);
    int pos = 0, recording = 0;
    bool wasPlaying = false;
    juce::SmoothedValue<float> mix { settings[0].mix };
    mix.reset (fs, 0.02);

    juce::AudioBuffer<float> expected (2, length);
    for (int start = 0; start < length; start += block)
    {
        const auto s = at (start);
        const float beats = beatsTable[std::min (5, (int) (s.len * 5.0f + 0.5f))];
        int segment = (int) (60.0 / s.bpm * beats * fs + 0.5);
        segment = segment < 64 ? 64 : std::min (segment, capacity);
        if (pos >= segment)
        {
            pos = 0;
            recording = 1 - recording;
        }
        if (s.playing)
        {
            const double q = ppqAt (start) / beats;
            const int target = juce::jlimit (0, segment - 1, (int) (segment * (q - (double) (long long) q)));
            if (! wasPlaying || std::abs (target - pos) > segment / 6)
                pos = target;
        }
        wasPlaying = s.playing;

        int fade = (int) ((float) fs * (s.fade * 0.058f + 0.002f));
        fade = std::max (1, std::min (fade, std::max (1, segment / 2)));
        mix.setTargetValue (s.mix);

        for (int i = start; i < std::min (length, start + block); ++i)
        {
            const float m = mix.getNextValue();
            const float e = std::min ((float) (segment - 1 - pos) / (float) fade, std::min ((float) pos / (float) fade, 1.0f));
            for (int c = 0; c < 2; ++c)
            {
                const float x = input.getSample (c, i);
                buffers[recording][c][(size_t) pos] = x;
                expected.setSample (c, i, x * (1.0f - m) + buffers[1 - recording][c][(size_t) (segment - 1 - pos)] * e * m);
            }
            if (++pos == segment)
            {
                pos = 0;
                recording = 1 - recording;
            }
        }
    }

    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-6f);
    EXPECT_GT (test::maxAbsDifference (output, input), 0.1f);
}
