/*
 * Checks a bit-depth and sample-rate reducer against a reference model, at its mildest setting, on
 * exact rounding points and around the path it takes when its amount is zero. prepared sets the
 * parameters before prepare, so tests start on settled values, and run cuts long signals into
 * blocks no larger than the 512 samples announced to prepare. Two tests also read or set the
 * module's internal filter, ramp and priming state directly.
 */
#include "modules/Digital.h"
#include "modules/models/DigitalModel.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using models::referenceDigital;

Digital prepared (float amount, float bits, float rate, double fs = 48000.0, int channels = 2)
{
    Digital module;
    module.setAmount (amount);
    module.setBits (bits);
    module.setRate (rate);
    module.prepare (test::spec (fs, 512, channels));
    return module;
}

void run (Digital& module, juce::AudioBuffer<float>& buffer)
{
    for (int start = 0; start < buffer.getNumSamples(); start += 512)
    {
        // The view refers to the caller's samples without copying them, so processing it changes
        // buffer in place. The last block may be shorter than 512.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, std::min (512, buffer.getNumSamples() - start));
        module.process (view);
    }
}
} // namespace

TEST (Digital, MatchesTheAlgorithm)
{
    const struct
    {
        float p2;
        double fs;
    } cases[] = { { 0.0f, 48000.0 }, { 0.5f, 48000.0 }, { 1.0f, 48000.0 }, { 1.0f, 8000.0 } };

    for (const auto& c : cases)
    {
        auto module = prepared (0.8f, 0.0f, c.p2, c.fs);
        const auto input = test::sine (2, 4096, 310.0, c.fs, 0.6f);
        auto buffer = input;
        run (module, buffer);

        // Maps the rate setting to a reduction factor: 0 gives 1, 0.5 gives 20.5 and 1 gives 40.
        // The bits setting of 0 corresponds to the 16 bits handed to the reference.
        const double factor = 1.0 + 39.0 * c.p2;
        const auto expected = referenceDigital (input.getReadPointer (0), 4096, c.fs, 16.0, factor, 0.8);
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (buffer.getSample (0, i), expected[(size_t) i], 1e-4) << "P2 " << c.p2 << " sample " << i;
    }
}

TEST (Digital, SixteenBitsAtFullRateIsNearlyTransparent)
{
    auto module = prepared (1.0f, 0.0f, 0.0f);
    const auto input = test::sine (2, 4096, 1000.0, 48000.0, 0.5f);
    auto buffer = input;
    run (module, buffer);
    // Two gentle low-passes at 23.5 kHz: a 1 kHz tone keeps its level.
    EXPECT_NEAR (test::rms (buffer, 0, 1024, 3072), test::rms (input, 0, 1024, 3072), 0.002);
}

TEST (Digital, QuantiserRoundsHalfStepsAwayFromZero)
{
    // Two bits give steps of 0.5: ±0.25 lies halfway between 0 and ±0.5, ±0.75 halfway between
    // ±0.5 and ±1. The anti-alias low-pass starts in its steady state for the level, where it
    // gives the level exactly, so every held value is a half step.
    const float levels[] = { 0.25f, -0.25f, 0.75f, -0.75f };
    const float rounded[] = { 0.5f, -0.5f, 1.0f, -1.0f };
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (levels[i]);
        auto module = prepared (1.0f, 1.0f, 0.0f);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        // A silent block gets the priming done, so that it does not overwrite the filter state set
        // by hand below.
        module.process (buffer);
        for (int c = 0; c < 2; ++c)
        {
            // For a constant input this filter rests with s1 at zero and s2 at the level: the
            // high-pass and band-pass parts are then zero and the low-pass output equals s2.
            module.antiAlias.s1[(size_t) c] = 0.0f;
            module.antiAlias.s2[(size_t) c] = levels[i];
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), levels[i], 512);
        }
        module.process (buffer);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR (buffer.getSample (c, 511), rounded[i], 1e-6);
    }
}

TEST (Digital, AmountZeroSkipsAndThenReprimesFromTheCurrentInput)
{
    auto module = prepared (1.0f, 0.5f, 0.5f);
    auto buffer = test::noise (2, 512);
    module.process (buffer);
    ASSERT_TRUE (module.primed);

    module.setAmount (0.0f);
    // setAmount alone would begin a ramp down from 1 and the block would still be audible. Moving
    // the current value as well makes the amount zero from the first sample.
    module.amount.setCurrentAndTargetValue (0.0f);
    const auto input = test::noise (2, 512, 0.5f, 7);
    buffer = input;
    module.process (buffer);
    EXPECT_TRUE (test::identical (buffer, input));
    // Dropping the flag makes the next audible block start from its own input and not from values
    // held before the pause.
    EXPECT_FALSE (module.primed);

    module.setAmount (1.0f);
    buffer = input;
    module.process (buffer);
    EXPECT_TRUE (module.primed);
    EXPECT_EQ (module.held[1], module.held[1]); // finite
    EXPECT_TRUE (test::allFinite (buffer));
}

TEST (Digital, ExtraChannelsPassUnchanged)
{
    auto module = prepared (1.0f, 1.0f, 1.0f);
    const auto input = test::noise (3, 512);
    auto buffer = input;
    module.process (buffer);
    EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (2), input.getReadPointer (2), 512 * sizeof (float)));
    // Channel 2 was just shown to be unchanged, so this difference must come from the two prepared
    // channels.
    EXPECT_GT (test::maxAbsDifference (buffer, input), 0.01f);
}
