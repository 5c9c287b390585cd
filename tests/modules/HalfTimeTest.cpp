/*
 * Checks an effect that replays its input slowed down, segment by segment. Segment timing is read
 * straight from the module's counters, grid behaviour is tried against a playing, jumping or
 * stopped host, and the whole sound is compared with a second, plain implementation. Controls are
 * public fields, set before the process call they should affect. The counter tests feed silence,
 * since positions alone matter there; the sound comparison feeds noise, so that a misplaced read
 * head shows up as a difference.
 */
#include "modules/HalfTime.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Prepares for two channels in blocks of 512, then sets the controls, with mix at 1 so that the
// output holds the slowed signal without the dry one.
std::unique_ptr<HalfTime> makeHalfTime (double sampleRate, int style, double bpm, float smooth = 0.5f)
{
    auto halfTime = std::make_unique<HalfTime>();
    halfTime->prepare (test::spec (sampleRate, 512, 2));
    halfTime->style = style;
    halfTime->bpm = bpm;
    halfTime->smooth = smooth;
    halfTime->mix = 1.0f;
    return halfTime;
}
} // namespace

// A segment lasts beats × 60 / bpm × sampleRate: style 2 takes one beat, so 173 BPM at 48 kHz
// gives 16647.4 samples. The crossfade is (smooth × 0.086 + 0.004) × sampleRate cut to whole
// samples: smooth 0.5 at 44.1 kHz gives 0.047 × 44100 = 2072.7, hence 2072.
TEST (HalfTime, SegmentAndCrossfadeLengthsFollowStyleTempoAndSmooth)
{
    struct Case
    {
        double sampleRate;
        int style;
        double bpm;
        float smooth;
        int segment, crossfade;
    };
    const Case cases[] = {
        { 44100.0, 0, 120.0, 0.0f, 44100, 176 }, // two beats, 4 ms
        { 44100.0, 1, 120.0, 1.0f, 88200, 3969 }, // a bar, 90 ms
        { 44100.0, 2, 120.0, 0.5f, 22050, 2072 },
        { 44100.0, 3, 120.0, 0.5f, 44100, 2072 },
        { 44100.0, 9, 120.0, 0.5f, 44100, 2072 }, // unknown styles play as the first
        { 48000.0, 0, 90.0, 0.5f, 64000, 2256 },
        { 48000.0, 2, 173.0, 0.0f, 16647, 192 },
    };

    for (const auto& c : cases)
    {
        auto halfTime = makeHalfTime (c.sampleRate, c.style, c.bpm, c.smooth);

        // The first sample after a reset opens a segment and its crossfade.
        juce::AudioBuffer<float> one (1, 1);
        one.clear();
        halfTime->process (one);
        // The opening sample has already used up one step of the fade.
        EXPECT_EQ (halfTime->xfadeLeft, c.crossfade - 1) << "smooth " << c.smooth;

        // Two and a half segments take the clock past exactly two more boundaries and leave the
        // last one well clear of the end.
        juce::AudioBuffer<float> rest (1, 2 * c.segment + c.segment / 2);
        rest.clear();
        test::renderInBlocks (*halfTime, rest, 512);
        // The beat clock is a running sum, so a boundary may land a sample either way.
        EXPECT_NEAR (halfTime->segStart - halfTime->prevSegStart, (double) c.segment, 1.0)
            << "style " << c.style << " at " << c.bpm << " BPM";
        // The lost fractions add up over two boundaries: at 173 BPM the second lies at 33294.8 and
        // opens on sample 33295, against 2 × 16647 = 33294.
        EXPECT_NEAR (halfTime->segStart, 2.0 * c.segment, 2.0);
    }
}

// Playing, the host's position replaces the module's clock at every block; stopped, the grid
// runs on from where the host left it at the last tempo.
TEST (HalfTime, GridFollowsTheHostAndRunsOnWhenItStops)
{
    constexpr double fs = 44100.0;
    // A beat lasts 22050 samples here, so the boundary at 4.0 comes 0.1 × 22050 = 2205 samples
    // after the start at 3.9.
    constexpr double beatsPerSample = 120.0 / 60.0 / fs;
    struct Case
    {
        const char* what;
        bool secondPlaying;
        double secondPpq;
        // Where the current segment should have opened, counted in samples from the start of the
        // first block.
        double segStart;
    };
    // The first block plays from 3.9 quarter notes; style "1/2" starts a segment every 2.
    const Case cases[] = {
        { "host stops: own clock reaches 4.0", false, 0.0, 2205.0 },
        { "host keeps playing", true, 3.9 + 512 * beatsPerSample, 2205.0 },
        { "host jumps back a segment", true, 0.5, 512.0 },
        { "host jumps inside the segment", true, 3.0, 0.0 },
    };

    // The segment number is floor (ppq / 2), so 3.9 lies in segment 1. A jump to 0.5 lands in
    // segment 0 and opens a new one at once, at sample 512. A jump to 3.0 stays in segment 1, and
    // 4096 samples add just 0.19 beats, so the start remains 0.
    for (const auto& c : cases)
    {
        auto halfTime = makeHalfTime (fs, 0, 120.0);
        halfTime->hostPlaying = true;
        halfTime->blockPpq = 3.9;
        juce::AudioBuffer<float> first (2, 512);
        first.clear();
        halfTime->process (first);
        // The first block ends near beat 3.92, short of 4.0, so nothing but the opening at sample
        // 0 has happened yet.
        ASSERT_EQ (halfTime->segStart, 0.0);

        halfTime->hostPlaying = c.secondPlaying;
        halfTime->blockPpq = c.secondPpq;
        juce::AudioBuffer<float> second (2, 4096);
        second.clear();
        halfTime->process (second);
        EXPECT_NEAR (halfTime->segStart, c.segStart, 1.0) << c.what;
    }
}

TEST (HalfTime, AmountZeroPassesTheBlockButKeepsRecording)
{
    constexpr double fs = 44100.0;
    auto halfTime = makeHalfTime (fs, 0, 120.0);
    halfTime->mix = 0.0f;

    // 33075 samples are 1.5 beats of a two-beat segment. With the 4096 that follow the total is
    // 37171, below 44100, so no boundary resets the head.
    const auto input = test::noise (2, 33075, 0.5f, 6);
    auto output = input;
    test::renderInBlocks (*halfTime, output, 512);
    EXPECT_TRUE (test::identical (input, output));

    // Turned up mid-segment, the head plays what was recorded at Amount 0, even into silence.
    halfTime->mix = 1.0f;
    // At half speed the head stands near 16537 and moves on to about 18585, well inside the
    // recorded noise. As the input is silent, any level in the output must come from that
    // recording.
    juce::AudioBuffer<float> silence (2, 4096);
    silence.clear();
    halfTime->process (silence);
    EXPECT_GT (test::rms (silence, 0), 0.05);
}

TEST (HalfTime, ChannelsBeyondTheSecondPassUntouched)
{
    const auto configure = [] (HalfTime& h)
    {
        h.mix = 1.0f;
        h.style = 2;
        h.bpm = 240.0;
    };
    test::expectChannelLayout<HalfTime> (configure, { 2, 3, 2 }, test::Processed::changed, 44100.0);
    test::expectChannelLayout<HalfTime> (configure, { 2, 1, 1 }, test::Processed::asInStereo, 44100.0);
}

// Half-Time written out plainly: an eight-second circular history, a read head per segment at
// the segment's write position moving at the style's speed, a linear crossfade from the old
// head, a one-pole tone and the dry/wet mix.
TEST (HalfTime, RenderMatchesTheHeadAlgorithm)
{
    constexpr double fs = 22050.0;
    constexpr int block = 256;
    // 110250 samples fit in the history of 176400, so the write position does not wrap during this
    // run.
    constexpr int length = 5 * 22050;
    const auto input = test::noise (2, length, 0.5f, 41);

    struct Setting
    {
        // Entries must be in rising order, because the lookup keeps the last match, and on
        // multiples of the 256-sample block, because settings are looked up at block starts.
        int fromSample;
        int style;
        float mix, smooth, tone;
        double bpm;
        bool playing;
        double ppq;
    };
    // Each later entry changes the segment number on its first sample, so a fade never continues
    // with another entry's length. At 66048 the host stops near beat 3.80, and the number goes
    // from floor (3.80 / 2) = 1 to floor (3.80 / 4) = 0. In the last entry the start is 2972 /
    // 4096 of a beat, so beat 1 comes 1124 samples later, 100 samples into a block.
    const Setting settings[] = {
        { 0, 2, 0.8f, 0.3f, 0.6f, 240.0, false, 0.0 },
        { 22016, 3, 1.0f, 1.0f, 0.1f, 240.0, true, 5.7 },
        { 44032, 0, 0.5f, 0.0f, 1.0f, 150.0, true, 1.3 },
        { 66048, 1, 1.0f, 0.5f, 0.5f, 150.0, false, 0.0 },
        // A beat of exactly 2^-12 a sample: the clock lands on the segments' first beats, within
        // blocks.
        { 88064, 2, 1.0f, 0.2f, 0.5f, 322.998046875, true, 0.7255859375 },
    };
    const auto at = [&] (int start)
    {
        const Setting* s = &settings[0];
        for (const auto& candidate : settings)
            if (start >= candidate.fromSample)
                s = &candidate;
        return *s;
    };
    const auto hostPpqAt = [&] (int start)
    {
        const auto s = at (start);
        return s.ppq + (start - s.fromSample) * (s.bpm / 60.0 / fs);
    };

    HalfTime halfTime;
    halfTime.prepare (test::spec (fs, block, 2));
    auto output = input;
    // The block length must equal the model's, since both sides take settings and host position at
    // block starts.
    test::renderInBlocks (halfTime, output, block, [&] (int start)
                          {
                              const auto s = at (start);
                              halfTime.style = s.style;
                              halfTime.mix = s.mix;
                              halfTime.smooth = s.smooth;
                              halfTime.tone = s.tone;
                              halfTime.bpm = s.bpm;
                              halfTime.hostPlaying = s.playing;
                              halfTime.blockPpq = hostPpqAt (start); });

    const int size = (int) (8.0 * fs);
    std::vector<float> history[2] = { std::vector<float> ((size_t) size, 0.0f), std::vector<float> ((size_t) size, 0.0f) };
    const auto read = [&] (int c, double position)
    {
        double r = std::fmod (position, (double) size);
        if (r < 0.0)
            r += size;
        const int i0 = (int) r;
        const double a = history[c][(size_t) i0], b = history[c][(size_t) ((i0 + 1) % size)];
        return (float) (a + (b - a) * (r - i0));
    };
    int write = 0, fadeLeft = 0;
    // No beat in this run gives this number, so the very first sample opens a segment.
    long long segmentIndex = std::numeric_limits<long long>::min();
    // Starts are write positions and counts are samples elapsed since, which puts a head at start
    // + count × speed.
    double start = 0.0, previousStart = 0.0, count = 0.0, previousCount = 0.0, freeBeat = 0.0;
    float toneMemory[2] {};

    juce::AudioBuffer<float> expected (2, length);
    for (int blockStart = 0; blockStart < length; blockStart += block)
    {
        const auto s = at (blockStart);
        const double beats = s.style == 1 ? 4.0 : (s.style == 2 ? 1.0 : 2.0);
        const double speed = s.style == 3 ? 0.75 : 0.5;
        const int fadeLength = std::max (1, (int) ((s.smooth * 0.086f + 0.004f) * (float) fs));
        // A higher tone gives a smaller p and less smoothing: 0.1 means 2250 Hz and p near 0.53,
        // 1.0 means 18 kHz and p near 0.006.
        const float p = std::exp (-2.0f * juce::MathConstants<float>::pi * (500.0f + 17500.0f * s.tone) / (float) fs);
        double beat = s.playing ? hostPpqAt (blockStart) : freeBeat;

        for (int i = blockStart; i < std::min (length, blockStart + block); ++i)
        {
            // Recording comes before reading, because a head that opens on this sample reads the
            // very value written here.
            for (int c = 0; c < 2; ++c)
                history[c][(size_t) write] = input.getSample (c, i);

            const auto k = (long long) std::floor (beat / beats);
            if (k != segmentIndex)
            {
                segmentIndex = k;
                previousStart = start;
                start = write;
                fadeLeft = fadeLength;
                // The old head takes over the running count before it is cleared, so it keeps
                // moving while it fades out.
                previousCount = count;
                count = 0.0;
            }

            for (int c = 0; c < 2; ++c)
            {
                float v = read (c, count * speed + start);
                if (fadeLeft >= 1)
                {
                    // The weight is 0 on the opening sample, which is still all old head, and
                    // reaches 1 - 1 / fadeLength on the last faded one.
                    const float w = 1.0f - (float) fadeLeft / (float) fadeLength;
                    v = v * w + read (c, previousCount * speed + previousStart) * (1.0f - w);
                }
                const float y = v + p * (toneMemory[c] - v);
                toneMemory[c] = y;
                expected.setSample (c, i, (1.0f - s.mix) * input.getSample (c, i) + y * s.mix);
            }

            if (fadeLeft > 0)
                --fadeLeft;
            write = (write + 1) % size;
            beat += s.bpm / 60.0 / fs;
            count += 1.0;
            previousCount += 1.0;
        }
        // Kept after playing blocks too, so that a stopped host leaves the grid running from its
        // last position.
        freeBeat = beat;
    }

    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
    // Rules out agreement by both sides merely passing the input through.
    EXPECT_GT (test::maxAbsDifference (output, input), 0.1f);
}
