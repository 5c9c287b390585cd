/*
 * Tests the reverb slot mostly through its wet signal: a render with the send open, minus its
 * input, leaves what the reverb added. One helper builds the function that sets style, size and
 * tone, the next renders with it and subtracts, and the last finds where the result first leaves
 * silence. The tests compare such wet signals for pre-delay, tail length, saturation and mono
 * handling, and hand the idle-send and channel-count rules to the shared harness.
 */
#include "modules/ReverbSlot.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

// Writes what a slot writes before every block.
std::function<void (ReverbSlot&)> voice (int style, float size = 0.5f, float tone = 0.5f)
{
    return [=] (ReverbSlot& r)
    {
        r.setStyle (style);
        r.setSize (size);
        r.setTone (tone);
    };
}

// Renders `input` through a reverb with its send open from the first sample; returns the
// wet part (output minus input).
juce::AudioBuffer<float> wetOf (const std::function<void (ReverbSlot&)>& configure, const juce::AudioBuffer<float>& input, float send = 1.0f)
{
    auto reverb = std::make_unique<ReverbSlot>();
    configure (*reverb);
    // Set before prepare so that the send starts at this level instead of moving to it during the
    // render.
    reverb->setSend (send);
    reverb->prepare (test::spec (fs, 512, input.getNumChannels()));
    auto output = input;
    test::renderInBlocks (*reverb, output, 512, [&] (int)
                          { configure (*reverb); });
    // Subtracting the input leaves the wet part because the slot adds its reverb to an unscaled
    // dry signal.
    for (int c = 0; c < output.getNumChannels(); ++c)
        output.addFrom (c, 0, input, c, 0, input.getNumSamples(), -1.0f);
    return output;
}

int onset (const juce::AudioBuffer<float>& wet)
{
    for (int i = 0; i < wet.getNumSamples(); ++i)
        if (std::abs (wet.getSample (0, i)) > 1.0e-9f)
            return i;
    // Reached when channel 0 stays silent; the pre-delay test stops on it, since its expected
    // onsets are all relative to the room's.
    return -1;
}
} // namespace

TEST (ReverbSlot, VoicesSetTheirPreDelay)
{
    struct Case
    {
        int style;
        float preDelayMs;
    };
    // Styles beyond the table play the last voice.
    const Case cases[] = { { 0, 15.0f }, { 1, 10.0f }, { 2, 35.0f }, { 7, 35.0f } };

    juce::AudioBuffer<float> impulse (2, 8192);
    impulse.clear();
    impulse.setSample (0, 0, 1.0f);
    impulse.setSample (1, 0, 1.0f);
    const int roomOnset = onset (wetOf (voice (0), impulse));
    ASSERT_GT (roomOnset, 0);

    for (const auto& c : cases)
    {
        ReverbSlot reverb;
        voice (c.style) (reverb);
        reverb.prepare (test::spec (fs, 512, 2));
        EXPECT_EQ (reverb.preDelayMs, c.preDelayMs) << "style " << c.style;

        // The framework reverb adds the same delay to every voice; only the pre-delay differs.
        const int expected = roomOnset + (int) std::lround ((c.preDelayMs - 15.0f) * 0.001 * fs);
        // Against the room's 15 ms, style 1 starts 5 ms or 240 samples earlier, and style 2 starts
        // 20 ms or 960 samples later.
        EXPECT_EQ (onset (wetOf (voice (c.style), impulse)), expected) << "style " << c.style;
    }

    // Compares the full render, so style 7 has to sound like style 2 throughout and not just share
    // its pre-delay.
    EXPECT_TRUE (test::identical (wetOf (voice (7), impulse), wetOf (voice (2), impulse)));
}

TEST (ReverbSlot, BiggerRoomsRingLonger)
{
    struct Case
    {
        int shortStyle;
        float shortSize;
        int longStyle;
        float longSize;
    };
    // The first row changes the style at equal size, the others change the size within one style.
    const Case cases[] = {
        { 0, 0.5f, 2, 0.5f },
        { 0, 0.0f, 0, 1.0f },
        { 2, 0.0f, 2, 1.0f },
    };

    juce::AudioBuffer<float> burst (2, (int) (2.0 * fs));
    burst.clear();
    const auto noise = test::noise (2, 2400, 0.5f, 5);
    for (int c = 0; c < 2; ++c)
        burst.copyFrom (c, 0, noise, c, 0, noise.getNumSamples());

    for (const auto& c : cases)
    {
        const auto shortTail = wetOf (voice (c.shortStyle, c.shortSize), burst);
        const auto longTail = wetOf (voice (c.longStyle, c.longSize), burst);
        // The burst ends after 2400 samples (50 ms), so the window from 0.6 to 1.0 s holds tail
        // alone. Twice the level there is about 6 dB more.
        const int from = (int) (0.6 * fs), count = (int) (0.4 * fs);
        EXPECT_GT (test::rms (longTail, 0, from, count), 2.0 * test::rms (shortTail, 0, from, count))
            << "style " << c.longStyle << " size " << c.longSize << " against style " << c.shortStyle << " size " << c.shortSize;
    }
}

TEST (ReverbSlot, SpringSaturationBoundsTheWetSignal)
{
    struct Case
    {
        float send, amplitude;
    };
    const Case cases[] = { { 1.0f, 1.0f }, { 1.0f, 8.0f }, { 0.5f, 8.0f }, { 0.2f, 8.0f } };

    for (const auto& c : cases)
    {
        const auto input = test::noise (2, (int) fs, c.amplitude, 9);
        const auto wet = wetOf (voice (1), input, c.send);
        const float peak = std::max (wet.getMagnitude (0, 0, wet.getNumSamples()), wet.getMagnitude (1, 0, wet.getNumSamples()));
        // The bound shrinks with the send, so the send scales the signal after the saturation: at
        // 0.5 the peak stays within 0.425. The small factor allows for rounding when a much louder
        // dry signal is subtracted.
        EXPECT_LE (peak, 0.85f * c.send * (1.0f + 1.0e-5f)) << "send " << c.send << ", amplitude " << c.amplitude;
        // Driven hard, the wet signal does reach into the saturation.
        if (c.amplitude > 1.0f)
        {
            EXPECT_GT (peak, 0.7f * c.send);
        }
    }

    // The room voice has no such stage: the same drive goes past the bound.
    const auto loud = test::noise (2, (int) fs, 8.0f, 9);
    EXPECT_GT (wetOf (voice (0), loud).getMagnitude (0, 0, loud.getNumSamples()), 0.85f);
}

TEST (ReverbSlot, IdleSendLeavesBlocksAndFreezesTheTail)
{
    for (int style = 0; style < 3; ++style)
        test::expectIdleBlocksLeaveNoTrace<ReverbSlot> (
            voice (style), [] (ReverbSlot& m, float level)
            { m.setSend (level); },
            fs);
}

TEST (ReverbSlot, ChannelsBeyondThePreparedOnesPassUntouched)
{
    const auto open = [] (ReverbSlot& r)
    {
        voice (1) (r);
        r.setSend (1.0f);
    };
    // Prepared for two channels and given three, the slot processes two; the next line prepares
    // one, gives two and expects one processed.
    test::expectChannelLayout<ReverbSlot> (open, { 2, 3, 2 }, test::Processed::changed, fs);
    test::expectChannelLayout<ReverbSlot> (open, { 1, 2, 1 }, test::Processed::changed, fs);
}

TEST (ReverbSlot, MonoBlockRunsTheReverbInMono)
{
    for (int style = 0; style < 3; ++style)
    {
        // A stereo-prepared reverb given one channel renders it as a mono-prepared one does.
        const auto input = test::noise (1, (int) fs, 0.5f, 13);
        // wetOf prepares for as many channels as its input has, here one.
        const auto monoPrepared = wetOf (voice (style), input);

        ReverbSlot reverb;
        voice (style) (reverb);
        reverb.setSend (1.0f);
        reverb.prepare (test::spec (fs, 512, 2));
        auto output = input;
        test::renderInBlocks (reverb, output, 512, [&] (int)
                              { voice (style) (reverb); });
        output.addFrom (0, 0, input, 0, 0, input.getNumSamples(), -1.0f);

        EXPECT_TRUE (test::identical (output, monoPrepared)) << "style " << style;
        // Two silent renders would also be identical, so the level is checked too.
        EXPECT_GT (test::rms (output, 0), 0.01);
        EXPECT_TRUE (test::allFinite (output));
    }
}
