/*
 * Checks the Wah effect, a swept four-stage ladder filter, against a plain reference written here,
 * then tests its sweep and channel handling separately. The sweep has two sources: while the host
 * plays it follows the beat position handed in with each block, and otherwise it runs from a phase
 * kept in the module. WahSetup holds one fixed configuration; makeWah turns it into a prepared
 * module, and render and reference play the same input through the module and the written-out
 * algorithm.
 */
#include "modules/Wah.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace
{
struct WahSetup
{
    int style;
    float mix, reso, range;
    bool playing;
    double bpm, startPpq, sampleRate;
};

constexpr int blockSize = 256;

// Beat position of a sample: at 120 BPM and 48 kHz, sample 24000 lies one beat after startPpq.
double ppqAt (const WahSetup& s, int sample) { return s.startPpq + sample * s.bpm / 60.0 / s.sampleRate; }

// Leaves blockPpq alone, so a caller that needs a given host position must set it before
// processing.
Wah makeWah (const WahSetup& s)
{
    Wah wah;
    wah.prepare (test::spec (s.sampleRate, blockSize, 2));
    wah.style = s.style;
    wah.mix = s.mix;
    wah.reso = s.reso;
    wah.range = s.range;
    wah.bpm = s.bpm;
    wah.hostPlaying = s.playing;
    return wah;
}

// Runs in host-sized blocks, each told the beat position at its first sample.
juce::AudioBuffer<float> render (const WahSetup& s, const juce::AudioBuffer<float>& input, int block = blockSize)
{
    auto wah = makeWah (s);
    auto out = input;
    const int total = out.getNumSamples();
    for (int start = 0; start < total; start += block)
    {
        wah.blockPpq = ppqAt (s, start);
        // A view into out rather than a copy, so processing writes the result there. The last
        // block shrinks to the samples that remain.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, std::min (block, total - start));
        wah.process (view);
    }
    return out;
}

// Straight from the algorithm: sine LFO (host position or free phase), cutoff to ladder
// coefficients, four one-pole stages with tanh feedback, wet/dry mix.
juce::AudioBuffer<float> reference (const WahSetup& s, const juce::AudioBuffer<float>& input)
{
    // Sweep cycles per beat. Styles other than 0, 2 and 3, including ones out of range, get 2.
    const double rate = s.style == 0 ? 1.0 : s.style == 2 ? 4.0
                                         : s.style == 3   ? 3.0
                                                          : 2.0;
    const auto fs = (float) s.sampleRate;
    const double twoPi = juce::MathConstants<double>::twoPi;
    float phase = 0.0f;
    float prevIn[2][4] {}, stageOut[2][4] {};

    auto out = input;
    for (int i = 0; i < out.getNumSamples(); ++i)
    {
        float sn;
        if (s.playing)
        {
            // Finds the start of the block this sample belongs to and counts on from there, as the
            // module is told a position only once per block. This assumes render's default block
            // size.
            const int start = i - i % blockSize;
            sn = (float) std::sin (twoPi * rate * (ppqAt (s, start) + (i - start) * s.bpm / 60.0 / s.sampleRate));
        }
        else
        {
            // Advances before the sine is taken, so the first sample already sits one step into
            // the cycle. The sum is kept in float, so rounding builds up over time.
            phase += (float) (rate * (s.bpm / 60.0) * twoPi / s.sampleRate);
            if (phase > juce::MathConstants<float>::twoPi)
                phase -= juce::MathConstants<float>::twoPi;
            sn = std::sin (phase);
        }

        // For range 0.5 and a sine of 0 this gives 90 + 305 + 2300 = 2695 Hz. Ranges from 0 to 1
        // span 90 to 5300 Hz, so neither limit is reached here.
        const float cutoff = juce::jlimit (80.0f, 7000.0f, 90.0f + 610.0f * s.range + 4600.0f * (0.5f + 0.5f * sn));
        const float f = 1.16f * juce::jlimit (0.0f, 0.99f, 2.0f * cutoff / fs);
        // Each stage below has a DC gain of 1.3 / f, and 1.3^4 * 0.35013 is about 1, so without
        // feedback the ladder passes DC at unity whatever the cutoff.
        const float gain = 0.35013f * f * f * f * f;
        const float fb = 0.985f * s.reso * (1.0f - 0.15f * f * f);

        for (int c = 0; c < out.getNumChannels(); ++c)
        {
            const float x = input.getSample (c, i);
            // The feedback is the last stage's output from the previous sample; tanh bounds it,
            // however large that output gets.
            float u = (x - fb * std::tanh (stageOut[c][3])) * gain;
            for (int st = 0; st < 4; ++st)
            {
                // Needs the stage's previous input, so prevIn may be overwritten only after this
                // line. The stage's output then becomes the input of the next one.
                stageOut[c][st] = u + 0.3f * prevIn[c][st] + (1.0f - f) * stageOut[c][st];
                prevIn[c][st] = u;
                u = stageOut[c][st];
            }
            out.setSample (c, i, (1.0f - s.mix) * x + s.mix * u);
        }
    }
    return out;
}
} // namespace

TEST (Wah, RendersNoiseAsTheAlgorithmDescribes)
{
    const WahSetup setups[] = {
        { 0, 1.0f, 0.5f, 0.5f, false, 120.0, 0.0, 48000.0 },
        { 2, 0.7f, 0.9f, 0.0f, false, 174.0, 0.0, 44100.0 },
        { 3, 1.0f, 0.2f, 1.0f, true, 96.0, 7.25, 48000.0 },
        { 9, 0.4f, 1.0f, 0.3f, true, 140.0, 0.0, 96000.0 },
    };

    const auto input = test::noise (2, 16384, 0.5f, 4);
    for (const auto& s : setups)
    {
        SCOPED_TRACE ("style " + std::to_string (s.style) + (s.playing ? ", playing" : ", stopped"));
        EXPECT_LE (test::maxAbsDifference (render (s, input), reference (s, input)), 1.0e-5f);
    }
}

TEST (Wah, FreeRunningRateFollowsStyleAndTempo)
{
    // 1000 samples at 48 kHz; no case reaches a full cycle, so the phase has not wrapped.
    const struct
    {
        int style;
        double bpm, hz;
    } cases[] = { { 0, 120.0, 2.0 }, { 1, 120.0, 4.0 }, { 2, 120.0, 8.0 }, { 3, 120.0, 6.0 }, { 4, 120.0, 4.0 }, { -1, 120.0, 4.0 }, { 0, 90.0, 1.5 } };

    for (const auto& c : cases)
    {
        auto wah = makeWah ({ c.style, 1.0f, 0.0f, 0.5f, false, c.bpm, 0.0, 48000.0 });
        juce::AudioBuffer<float> block (2, 1000);
        block.clear();
        wah.process (block);
        // Expected cycles per second are BPM / 60 times the style's cycles per beat: 90 BPM with
        // style 0 gives 1.5 Hz.
        EXPECT_NEAR (wah.lfoPhase, juce::MathConstants<double>::twoPi * c.hz * 1000.0 / 48000.0, 1.0e-3)
            << "style " << c.style << " at " << c.bpm << " BPM";
    }
}

TEST (Wah, SweepIsLockedToTheHostPosition)
{
    // Two instances with different free-running histories and different block sizes: while the
    // host plays, only its beat position decides the sweep.
    const WahSetup s { 1, 1.0f, 0.6f, 0.4f, true, 128.0, 3.5, 48000.0 };
    const auto input = test::noise (2, 4096, 0.5f, 6);

    auto wah = makeWah (s);
    // An arbitrary phase that must neither affect the output nor move while the host plays.
    wah.lfoPhase = 2.5f;
    auto out = input;
    wah.blockPpq = s.startPpq;
    wah.process (out);
    EXPECT_EQ (wah.lfoPhase, 2.5f);

    // Not compared bit for bit, because 64-sample blocks reach the same beat position from
    // different starting points and may round differently.
    EXPECT_LE (test::maxAbsDifference (out, render (s, input, 64)), 1.0e-6f);

    auto shifted = s;
    // Style 1 makes two cycles per beat, so a quarter beat is half a cycle and turns the sweep
    // upside down.
    shifted.startPpq += 0.25;
    EXPECT_GT (test::maxAbsDifference (out, render (shifted, input)), 1.0e-3f);
}

TEST (Wah, ZeroMixPassesInputWhileTheLadderRuns)
{
    auto wah = makeWah ({ 0, 0.0f, 0.7f, 0.5f, false, 120.0, 0.0, 48000.0 });
    const auto input = test::noise (2, 2048, 0.5f, 8);
    auto out = input;
    wah.process (out);

    EXPECT_TRUE (test::identical (out, input));
    // The filter state must move even though none of it is heard, so raising the mix later does
    // not start from an empty ladder.
    EXPECT_NE (wah.ladder[0].y4, 0.0f);
    EXPECT_NE (wah.ladder[1].y4, 0.0f);
}

TEST (Wah, FullResonanceStaysBounded)
{
    const auto loud = test::noise (2, 96000, 1.0f, 12);
    for (float range : { 0.0f, 1.0f })
        for (int style : { 0, 2 })
        {
            const auto out = render ({ style, 1.0f, 1.0f, range, false, 120.0, 0.0, 48000.0 }, loud);
            // Checked before the peak, since comparisons with NaN are false and could hide one
            // from the maximum.
            ASSERT_TRUE (test::allFinite (out));
            EXPECT_LT (out.getMagnitude (0, out.getNumSamples()), 2.0f) << "range " << range << ", style " << style;
        }
}

TEST (Wah, ProcessesTheFirstTwoBufferChannels)
{
    // The ladder keeps two channels whatever the preparation said.
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 2 }, { 2, 4, 2 }, { 4, 4, 2 } };
    for (const auto& layout : layouts)
    {
        SCOPED_TRACE ("prepared " + std::to_string (layout.prepared) + ", buffer " + std::to_string (layout.buffer));
        Wah wah;
        // Fully wet, so a processed channel carries the filter's output with no dry signal.
        wah.mix = 1.0f;
        wah.prepare (test::spec (48000.0, 512, layout.prepared));
        test::expectChannelLayout (wah, layout);
        if (layout.buffer < 2)
        {
            EXPECT_EQ (wah.ladder[1].y4, 0.0f);
        }
    }
}

// A one-channel block runs through the two-lane ladder with its second lane discarded: channel
// 0 must come out as in a stereo block and channel 1's ladder must stay as it was.
TEST (Wah, OneChannelBlockLeavesTheSecondLadderAlone)
{
    for (bool playing : { false, true })
    {
        auto wah = makeWah ({ 2, 0.8f, 0.9f, 0.4f, playing, 120.0, 0.25, 48000.0 });
        auto warmUp = test::noise (2, 200, 0.5f, 3);
        // Gives both ladders nonzero state, so a change to the second one, even a clear, can be
        // seen.
        wah.process (warmUp);

        // Copied after the warm-up, so both instances continue from the same filter state, phase
        // and host position.
        Wah stereo = wah;
        auto both = test::noise (2, 251, 0.5f, 4);
        stereo.process (both);

        juce::AudioBuffer<float> mono (1, 251);
        // Generates the same noise again, because the stereo block has already been overwritten by
        // its result.
        mono.copyFrom (0, 0, test::noise (2, 251, 0.5f, 4), 0, 0, 251);
        // A copy by value, since the ladder itself must be compared with its earlier contents.
        const Wah::Ladder kept = wah.ladder[1];
        wah.process (mono);

        // Compares bytes, which is stricter than comparing floats: even 0 and -0 count as
        // different.
        EXPECT_EQ (std::memcmp (mono.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 251), 0) << "playing " << playing;
        EXPECT_EQ (std::memcmp (&kept, &wah.ladder[1], sizeof kept), 0) << "playing " << playing;
        EXPECT_EQ (std::memcmp (&stereo.ladder[0], &wah.ladder[0], sizeof kept), 0) << "playing " << playing;
    }
}
