/*
 * Sends impulses, tone bursts and noise through a feedback delay and compares the result with echo
 * times in samples, with a decay ratio per repeat, and with a second implementation written out
 * sample by sample. openDelay serves the impulse and burst tests, which need the send open at
 * once, while the harness-based tests start from configureDelay and leave the send to a separate
 * setter. Time, feedback and damping are plain fields that can change between blocks; the send
 * goes through setSend because it ramps.
 */
#include "modules/DelaySlot.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A delay with the send fully open from the first sample.
std::unique_ptr<DelaySlot> openDelay (double sampleRate, float timeMs, float feedback, int block = 512)
{
    auto delay = std::make_unique<DelaySlot>();
    // The order matters: a send set before prepare is where the ramp starts, as the reference in
    // RenderMatchesTheEchoAlgorithm also assumes. Set afterwards, it would be approached
    // gradually.
    delay->setSend (1.0f);
    delay->prepare (test::spec (sampleRate, block, 2));
    delay->timeMs = timeMs;
    delay->feedback = feedback;
    delay->dampHz = 6400.0f;
    return delay;
}

void configureDelay (DelaySlot& d)
{
    d.timeMs = 200.0f;
    d.feedback = 0.5f;
    d.dampHz = 6400.0f;
}
} // namespace

TEST (DelaySlot, FirstEchoArrivesAfterTheDelayTime)
{
    // echoAt is sampleRate * timeMs / 1000, so 44100 * 0.06 gives 2646. The last row would give
    // 88200, but the line holds 2 * 44100 + 1 = 88201 samples and the longest delay is 3 less,
    // 88198.
    struct Case
    {
        double sampleRate;
        float timeMs;
        int echoAt;
    };
    // The last row asks for more than the two-second line holds and is clamped to its end.
    const Case cases[] = {
        { 44100.0, 60.0f, 2646 },
        { 44100.0, 800.0f, 35280 },
        { 48000.0, 60.0f, 2880 },
        { 48000.0, 800.0f, 38400 },
        { 44100.0, 2000.0f, 88198 },
    };

    for (const auto& c : cases)
    {
        auto delay = openDelay (c.sampleRate, c.timeMs, 0.0f);
        // Twice the echo time plus 1000 samples leaves room for a second repeat, so its absence
        // can be checked.
        juce::AudioBuffer<float> signal (2, 2 * c.echoAt + 1000);
        signal.clear();
        signal.setSample (0, 0, 1.0f);
        signal.setSample (1, 0, 1.0f);
        test::renderInBlocks (*delay, signal, 512);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* out = signal.getReadPointer (ch);
            // The dry signal passes at exactly unity even with the send fully open, as the echo is
            // added to it and not crossfaded.
            EXPECT_EQ (out[0], 1.0f);
            // The scan starts after the dry impulse. Comparing with exact zero works because an
            // empty line and a filter at rest give true zeros; with no echo at all, first ends at
            // the buffer length and the check fails.
            int first = 1;
            while (first < signal.getNumSamples() && out[first] == 0.0f)
                ++first;
            EXPECT_EQ (first, c.echoAt) << c.timeMs << " ms at " << c.sampleRate;

            // No feedback: the one repeat has died away long before a second would come.
            float late = 0.0f;
            for (int i = 2 * c.echoAt - 100; i < signal.getNumSamples(); ++i)
                late = std::max (late, std::abs (out[i]));
            EXPECT_LT (late, 1.0e-6f);
        }
    }
}

TEST (DelaySlot, RepeatsDecayByTheFeedback)
{
    constexpr double fs = 44100.0;
    constexpr int delaySamples = 4410;
    const float feedbacks[] = { 0.0f, 0.45f, 0.9f };

    for (const float feedback : feedbacks)
    {
        auto delay = openDelay (fs, 100.0f, feedback);

        // A 200 Hz burst sits far below the 6.4 kHz damping, so the repeats keep their level.
        juce::AudioBuffer<float> signal (1, 6 * delaySamples);
        signal.clear();
        // 441 samples are 10 ms, two cycles of 200 Hz. The half-sine envelope starts and ends at
        // zero, since an abrupt edge would hold high frequencies that the damping removes, and the
        // peaks would then fall by more than the feedback.
        for (int i = 0; i < 441; ++i)
            signal.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 200.0 * i / fs) * (float) std::sin (juce::MathConstants<double>::pi * i / 441.0));
        const float burstPeak = signal.getMagnitude (0, 0, 441);
        test::renderInBlocks (*delay, signal, 512);

        float previous = 0.0f;
        for (int k = 1; k <= 4; ++k)
        {
            // Repeat k starts at k * 4410, and 1000 samples cover the 441-sample burst and its
            // filter tail while ending well before the next repeat.
            const float peak = signal.getMagnitude (0, k * delaySamples, 1000);
            // The first repeat has not yet been through the feedback, so it keeps the burst's
            // level; each later one is the previous times the feedback. Zero feedback needs its
            // own branch, because the ratio would divide by a peak of about zero from the third
            // repeat on.
            if (k == 1)
                EXPECT_NEAR (peak, burstPeak, 0.005f);
            else if (feedback == 0.0f)
                EXPECT_LT (peak, 1.0e-6f) << "repeat " << k;
            else
                EXPECT_NEAR (peak / previous, feedback, 0.005f) << "repeat " << k << ", feedback " << feedback;
            previous = peak;
        }
    }
}

TEST (DelaySlot, IdleSendLeavesBlocksAndFreezesTheLine)
{
    test::expectIdleBlocksLeaveNoTrace<DelaySlot> (
        configureDelay, [] (DelaySlot& m, float level)
        { m.setSend (level); },
        48000.0);
}

TEST (DelaySlot, ChannelsBeyondThePreparedOnesPassUntouched)
{
    const auto configure = [] (DelaySlot& d)
    {
        configureDelay (d);
        // Replaces the 200 ms from configureDelay, so the echo returns after 2880 samples at 48
        // kHz and not after 9600.
        d.timeMs = 60.0f;
        d.setSend (1.0f);
    };
    test::expectChannelLayout<DelaySlot> (configure, { 2, 3, 2 }, test::Processed::changed, 48000.0);
    test::expectChannelLayout<DelaySlot> (configure, { 1, 2, 1 }, test::Processed::changed, 48000.0);
    test::expectChannelLayout<DelaySlot> (configure, { 2, 1, 1 }, test::Processed::asInStereo, 48000.0);
}

// The echo written out plainly: a history of what went into the line, read the delay time back
// with linear interpolation, damped, fed back and added to the dry signal under the send ramp.
TEST (DelaySlot, RenderMatchesTheEchoAlgorithm)
{
    constexpr double fs = 48000.0;
    constexpr int block = 256;
    constexpr int length = 48000;
    const auto input = test::noise (2, length, 0.5f, 21);

    struct Setting
    {
        int fromSample;
        float send, timeMs, feedback;
    };
    // Each fromSample is a multiple of the 256-sample block, as settings are looked up only at
    // block starts. 137.31 ms is 6590.88 samples, which exercises the interpolation; 0.01 ms is
    // 0.48 samples and is raised to 1.
    const Setting settings[] = {
        { 0, 0.3f, 60.0f, 0.7f },
        { 12288, 1.0f, 137.31f, 0.7f },
        { 24576, 0.6f, 91.7f, 0.9f },
        // Delays shorter than a run of samples, down to the one-sample floor.
        { 30720, 0.8f, 0.5f, 0.6f },
        { 36864, 1.0f, 0.01f, 0.5f },
    };
    // Returns the last row whose start has been reached, which relies on the rows being in
    // ascending order.
    const auto settingAt = [&] (int start)
    {
        const Setting* s = &settings[0];
        for (const auto& candidate : settings)
            if (start >= candidate.fromSample)
                s = &candidate;
        return *s;
    };

    DelaySlot delay;
    delay.setSend (settings[0].send);
    delay.prepare (test::spec (fs, block, 2));
    auto output = input;
    test::renderInBlocks (delay, output, block, [&] (int start)
                          {
                              const auto s = settingAt (start);
                              delay.setSend (s.send);
                              delay.timeMs = s.timeMs;
                              delay.feedback = s.feedback;
                              delay.dampHz = 6400.0f; });

    juce::dsp::StateVariableTPTFilter<float> damping;
    damping.prepare (test::spec (fs, block, 2));
    damping.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    damping.setCutoffFrequency (6400.0f);
    juce::SmoothedValue<float> send { settings[0].send };
    send.reset (fs, 0.02);
    std::vector<float> written[2] = { std::vector<float> ((size_t) length, 0.0f), std::vector<float> ((size_t) length, 0.0f) };
    const auto pastWrite = [&] (int ch, int t)
    { return t >= 0 ? written[ch][(size_t) t] : 0.0f; };
    const float lineEnd = (float) ((int) (2.0 * fs) + 1 - 3);

    juce::AudioBuffer<float> expected (2, length);
    for (int t = 0; t < length; ++t)
    {
        // t - t % block is the start of the block holding t, for example 256 for t = 300, so the
        // reference changes settings on the same samples as the render callback.
        const auto s = settingAt (t - t % block);
        // Setting an unchanged target does not restart a JUCE ramp, so this may run for every
        // sample.
        send.setTargetValue (s.send);
        const float g = send.getNextValue();
        const float d = juce::jlimit (1.0f, lineEnd, (float) fs * (s.timeMs * 0.001f));
        const int whole = (int) std::floor (d);
        const float frac = d - (float) whole;

        for (int ch = 0; ch < 2; ++ch)
        {
            const float x = input.getSample (ch, t);
            const float a = pastWrite (ch, t - whole);
            // For d = 6590.88 this mixes 0.12 of the sample 6590 back with 0.88 of the one 6591
            // back. The delay is at least 1, so both were written in earlier iterations.
            const float delayed = a + frac * (pastWrite (ch, t - whole - 1) - a);
            const float y = damping.processSample (ch, delayed);
            // The line takes the input and the damped feedback but not the send, which scales only
            // what is heard; moving the send therefore leaves the line's content alone.
            written[ch][(size_t) t] = x + s.feedback * y;
            expected.setSample (ch, t, x + y * g);
        }
    }

    EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
    // Guards against a pass in which neither side does anything to the input.
    EXPECT_GT (test::maxAbsDifference (output, input), 0.1f);
}
