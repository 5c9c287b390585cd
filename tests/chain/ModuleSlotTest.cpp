/*
 * Tests one ModuleSlot at a time, then a row of them: when a slot leaves audio alone, how it
 * matches its output level to its input, what a reset touches, and how a block's measured energy
 * passes from slot to slot. The level match compares the energy before and after the module and
 * eases levelGain towards the ratio, ramping from levelGainStart across the block. The last test
 * runs two equal racks side by side, one handing the energy on and one measuring it afresh.
 */
#include "chain/ModuleSlot.h"
#include "dsp/VectorMath.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
juce::AudioBuffer<float> scaled (const juce::AudioBuffer<float>& source, float gain)
{
    juce::AudioBuffer<float> copy (source);
    copy.applyGain (gain);
    return copy;
}

// Sums over both channels in double precision, giving matchLevel the input energy it expects as
// its second argument.
double energyOf (const juce::AudioBuffer<float>& b)
{
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return sum;
}
// The slot's own measure of a block: each channel's sum of squares, added in channel order.
double laneEnergy (const juce::AudioBuffer<float>& b)
{
    // A buffer flagged as cleared counts as exactly zero without its samples being read.
    if (b.hasBeenCleared())
        return 0.0;
    double sum = 0.0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        sum += VectorMath::sumOfSquares (b.getReadPointer (c), b.getNumSamples());
    return sum;
}
} // namespace

// Type 0 and a muted Drive are tried in turn, with settings that would change the sound if the
// module ran. The level gain starts at 0.7 because at 1 a reset to unity would go unnoticed.
TEST (ModuleSlot, EmptyAndMutedSlotsLeaveTheBlockAndLevelUntouched)
{
    for (const bool muteInsteadOfEmpty : { false, true })
    {
        ModuleSlot slot;
        slot.prepare (test::spec());
        slot.type = muteInsteadOfEmpty ? (int) ModuleType::Drive : 0;
        slot.muted = muteInsteadOfEmpty;
        slot.amount = 1.0f;
        slot.p2 = 1.0f;
        slot.levelGain = slot.levelGainStart = 0.7f;

        const auto input = test::noise (2, 512);
        auto buffer = input;
        slot.process (buffer);
        EXPECT_TRUE (test::identical (buffer, input));
        EXPECT_EQ (slot.levelGain, 0.7f);
    }
}

// The target is the inverse of the module's gain, held between 0.25 and 1.4: a gain of 0.5 asks
// for 2 and gets 1.4, a gain of 8 asks for 0.125 and gets 0.25.
TEST (ModuleSlot, LevelMatchTargetsAndTimeConstants)
{
    const struct
    {
        float moduleGain; // output RMS / input RMS
        float target;
        double tau;
    } cases[] = {
        { 2.0f, 0.5f, 0.03 }, // louder: down quickly
        { 0.5f, 1.4f, 0.35 }, // quieter: up slowly, clamped at 1.4
        { 8.0f, 0.25f, 0.03 }, // clamped at 0.25
        { 1.0f, 1.0f, 0.35 },
    };

    for (const auto& c : cases)
    {
        ModuleSlot slot;
        slot.prepare (test::spec (48000.0, 480));
        const auto input = test::noise (2, 480, 0.3f);
        auto output = scaled (input, c.moduleGain);
        slot.matchLevel (output, energyOf (input));

        // The block lasts 10 ms, so with a 30 ms time constant k is about 0.717. For a target of
        // 0.5 the gain moves from 1 to about 0.858 in this block.
        const float k = (float) std::exp (-480.0 / 48000.0 / c.tau);
        const float expected = 1.0f + (c.target - 1.0f) * (1.0f - k);
        EXPECT_NEAR (slot.levelGain, expected, 1e-6f) << c.moduleGain;
        // The start value has caught up with the new gain, so the next block's ramp begins where
        // this one ended.
        EXPECT_EQ (slot.levelGainStart, slot.levelGain);

        // A linear ramp from the previous gain (1) to the new one across the block.
        const int last = 479;
        EXPECT_NEAR (output.getSample (0, 0), input.getSample (0, 0) * c.moduleGain, 1e-6f);
        // Sample 479 has 479/480 of the change; the full new gain falls on the first sample of the
        // following block.
        EXPECT_NEAR (output.getSample (1, last), input.getSample (1, last) * c.moduleGain * (1.0f + (expected - 1.0f) * last / 480.0f), 1e-5f);
    }
}

// Samples of alternating sign and constant size have an RMS equal to that size, which places each
// case precisely. The rows cover too quiet an input, too quiet an output, and silence on both
// sides, where a ratio would be 0 / 0.
TEST (ModuleSlot, LevelMatchHoldsBelowTheDetectionFloors)
{
    const struct
    {
        float inputLevel, outputLevel;
    } cases[] = { { 0.00005f, 0.5f }, { 0.5f, 0.000005f }, { 0.0f, 0.0f } };

    for (const auto& c : cases)
    {
        ModuleSlot slot;
        slot.prepare (test::spec());
        slot.levelGain = slot.levelGainStart = 0.8f;
        juce::AudioBuffer<float> input (2, 512), output (2, 512);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
            {
                const float sign = (i % 2) ? 1.0f : -1.0f;
                input.setSample (ch, i, sign * c.inputLevel);
                output.setSample (ch, i, sign * c.outputLevel);
            }
        slot.matchLevel (output, energyOf (input));
        EXPECT_FLOAT_EQ (slot.levelGain, 0.8f);
    }
}

// Matching would work against the level changes the tremolo is there to make, so the gain must
// stay at exactly 1 over all 20 blocks.
TEST (ModuleSlot, TremoloIsNeverLevelMatched)
{
    ModuleSlot slot;
    slot.prepare (test::spec());
    slot.type = (int) ModuleType::Tremolo;
    slot.amount = 1.0f;
    auto buffer = test::noise (2, 512);
    for (int block = 0; block < 20; ++block)
        slot.process (buffer);
    EXPECT_EQ (slot.levelGain, 1.0f);
}

TEST (ModuleSlot, ResetActiveClearsOnlyTheSelectedModule)
{
    ModuleSlot slot;
    slot.prepare (test::spec());
    slot.type = (int) ModuleType::Drive;
    slot.amount = 0.5f;
    slot.p2 = 1.0f;
    auto buffer = test::noise (2, 512);
    slot.process (buffer);
    // Makes sure the drive has state to lose; without this the last check could pass on a value
    // that was zero all along.
    ASSERT_NE (slot.drive.dcOut[0], 0.0f);

    slot.type = 0;
    slot.resetActive(); // Empty: nothing to reset
    EXPECT_NE (slot.drive.dcOut[0], 0.0f);

    slot.type = (int) ModuleType::Drive;
    slot.resetActive();
    EXPECT_EQ (slot.drive.dcOut[0], 0.0f);
}

TEST (ModuleSlot, EnergyHandedOnEqualsMeasuringTheBlockAgain)
{
    // The chain passes each level match's measurement of its result to the next slot instead of
    // measuring the block again; the sound and the level gains must come out bit for bit the
    // same, through empty, muted and tremolo slots, odd block lengths and a cleared block.
    constexpr int positions = 5;
    const struct
    {
        ModuleType type;
        float amount;
    } rack[positions] = { { ModuleType::Drive, 0.8f }, { ModuleType::Empty, 0.0f }, { ModuleType::Tremolo, 0.7f }, { ModuleType::Digital, 0.6f }, { ModuleType::Drive, 0.4f } };

    std::vector<std::unique_ptr<ModuleSlot>> handed, measured;
    for (auto* slots : { &handed, &measured })
        for (const auto& r : rack)
        {
            auto slot = std::make_unique<ModuleSlot>();
            slot->prepare (test::spec (8000.0, 300, 2));
            slot->type = (int) r.type;
            slot->amount = r.amount;
            slot->resetActive();
            slots->push_back (std::move (slot));
        }

    const auto input = test::noise (2, 6000, 0.4f, 3);
    auto a = input, b = input;
    juce::Random lengths (4);
    // The block counter drives the special cases: block 5 is cleared, and slot 3 is muted on
    // blocks 1, 5, 9 and so on, so block 5 combines both.
    for (int start = 0, block = 0; start < input.getNumSamples(); ++block)
    {
        const int n = std::min (1 + lengths.nextInt (300), input.getNumSamples() - start);
        juce::AudioBuffer<float> viewA (a.getArrayOfWritePointers(), 2, start, n), viewB (b.getArrayOfWritePointers(), 2, start, n);
        if (block == 5)
        {
            // Each rack has its own view and audio, and both must be cleared or the two runs would
            // diverge from here on.
            viewA.clear();
            viewB.clear();
        }
        handed[3]->muted = measured[3]->muted = block % 4 == 1;

        // A negative value means the energy is not known. It is reset for each block, because a
        // measurement holds just for the audio it was taken from.
        double known = -1.0;
        for (auto& slot : handed)
        {
            known = slot->process (viewA, known);
            if (known >= 0.0)
            {
                // Whatever energy a slot hands on must describe the block as it now stands. A slot
                // that changed the audio and returned the old value would mislead the next slot's
                // level match.
                ASSERT_EQ (known, laneEnergy (viewA)) << "block " << block;
            }
        }
        for (auto& slot : measured)
            slot->process (viewB);
        start += n;
    }

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (c, i), b.getSample (c, i)) << "channel " << c << ", sample " << i;
    // The gains are compared as well, since a difference there would carry into later blocks.
    for (int k = 0; k < positions; ++k)
        EXPECT_EQ (handed[(size_t) k]->levelGain, measured[(size_t) k]->levelGain) << "slot " << k;
}
