/*
 * Compares a five-voice saturation stage with a reference model, then pins its behaviour at zero
 * mix, on silence, at full drive and with surplus channels. prepared sets the parameters before
 * prepare, so a test meets a moving drive ramp only if it changes the drive later. The tests
 * process at most 512 samples per call, the block size given to prepare.
 */
#include "modules/Drive.h"
#include "modules/models/DriveModel.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using models::referenceDrive;

Drive prepared (float drive, float tone, float mix, int style, int channels = 2)
{
    Drive module;
    module.setDrive (drive);
    module.setMix (mix);
    module.tone = tone;
    module.style = style;
    module.prepare (test::spec (48000.0, 512, channels));
    return module;
}
} // namespace

TEST (Drive, MatchesTheAlgorithmForEveryVoice)
{
    // Each voice gets its own drive, tone and mix. Styles 1 and 3 run partly dry to cover the
    // blend, while the others are fully wet.
    const struct
    {
        int style;
        float drive, tone, mix;
    } cases[] = {
        { 0, 0.3f, 0.5f, 1.0f },
        { 1, 0.6f, 0.2f, 0.7f },
        { 2, 0.9f, 0.8f, 1.0f },
        { 3, 0.5f, 0.5f, 0.5f },
        { 4, 1.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto module = prepared (c.drive, c.tone, c.mix, c.style);
        const auto input = test::noise (2, 2048, 0.5f);
        auto buffer = input;
        for (int start = 0; start < 2048; start += 512)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 512);
            module.process (view);
        }

        const auto expected = referenceDrive (input.getReadPointer (0), 2048, 48000.0, c.style, c.tone, c.drive, c.mix);
        for (int i = 0; i < 2048; ++i)
            ASSERT_NEAR (buffer.getSample (0, i), expected[(size_t) i], 2e-5) << "style " << c.style << " sample " << i;
    }
}

TEST (Drive, MixAtZeroLeavesTheBlockUntouchedButKeepsRamping)
{
    auto module = prepared (0.5f, 0.5f, 0.0f, 0);
    // Called after prepare, so the drive ramps from 0.5 towards 1 and does not jump.
    module.setDrive (1.0f);
    const auto input = test::noise (2, 512);
    auto buffer = input;
    module.process (buffer);
    EXPECT_TRUE (test::identical (buffer, input));
    // The drive ramp (960 steps) went on moving while skipped.
    EXPECT_NEAR (module.drive.getCurrentValue(), 0.5f + 0.5f * 512.0f / 960.0f, 1e-5f);
}

TEST (Drive, SilenceStaysSilentForEveryVoice)
{
    for (int style = 0; style < 5; ++style)
    {
        auto module = prepared (0.0f, 0.5f, 1.0f, style);
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        module.process (buffer);
        // The comparison is exact, so a voice whose curve left even a tiny constant offset at zero
        // input would fail.
        EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f) << style;
    }
}

TEST (Drive, PentodeCurveStaysInsideItsLimit)
{
    // With the output filters bypassed in spirit: full drive on a loud signal must not blow up.
    auto module = prepared (1.0f, 1.0f, 1.0f, 4);
    auto buffer = test::noise (2, 512, 1.0f);
    module.process (buffer);
    EXPECT_TRUE (test::allFinite (buffer));
    // The bound works out to 1.97 / 4 = 0.4925, although the noise is asked for at level 1.
    EXPECT_LT (buffer.getMagnitude (0, 512), 2.0f * 0.985f / (1.0f + 3.0f));
}

TEST (Drive, ExtraChannelsPassUnchanged)
{
    auto module = prepared (0.7f, 0.5f, 1.0f, 1, 2);
    const auto input = test::noise (4, 512);
    auto buffer = input;
    module.process (buffer);
    for (int c = 2; c < 4; ++c)
        EXPECT_EQ (0, std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), 512 * sizeof (float)));
    // Channels 2 and 3 are already known to be equal, so this shows that the prepared pair was
    // really processed.
    EXPECT_GT (test::maxAbsDifference (buffer, input), 0.01f);
}
