#include "modules/Phaser.h"
#include "chain/ModuleSlot.h"
#include "modules/models/PhaserModel.h"
#include "support/ModuleHarness.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
using models::PhaserModel;

constexpr double rate = 48000.0;

void deepestAtFullFeedback (Phaser& p)
{
    p.mix = 1.0f;
    p.feedback = 1.0f;
    p.stages = 8;
}

void sixStagesWithFeedback (Phaser& p)
{
    p.mix = 1.0f;
    p.rate = 0.7f;
    p.feedback = 0.8f;
    p.stages = 6;
}
} // namespace

TEST (Phaser, RenderMatchesTheAllPassCascade)
{
    struct Case
    {
        int stages, modelStages;
        float mix, rateKnob, feedback;
    };
    // The state holds eight stages; a larger request runs all eight and no more.
    const Case cases[] = {
        { 2, 2, 1.0f, 0.2f, 0.0f },
        { 4, 4, 0.6f, 0.5f, 0.5f },
        { 6, 6, 1.0f, 0.8f, 0.9f },
        { 8, 8, 0.8f, 1.0f, 1.0f },
        { 12, 8, 1.0f, 0.4f, 0.7f },
    };
    constexpr int block = 400, blocks = 60;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.stages);
        Phaser phaser;
        phaser.prepare (test::spec (rate, 512, 2));
        phaser.stages = tc.stages;
        PhaserModel model;

        const auto input = test::noise (2, block * blocks, 0.5f, 17);
        auto out = input, expected = input;
        for (int b = 0; b < blocks; ++b)
        {
            // The controls are plain fields read once per block: move them halfway through.
            const bool late = b >= blocks / 2;
            phaser.mix = late ? 0.5f * tc.mix : tc.mix;
            phaser.rate = late ? 1.0f - tc.rateKnob : tc.rateKnob;
            phaser.feedback = tc.feedback;
            auto piece = test::part (out, b * block, block);
            test::renderInBlocks (phaser, piece, block);
            model.render (expected, b * block, block, tc.modelStages, phaser.mix, phaser.rate, tc.feedback);
        }

        EXPECT_LT (test::maxAbsDifference (out, expected), 1.0e-5f);
        EXPECT_GT (test::maxAbsDifference (out, input), 0.05f);
    }
}

// The coefficients are worked out in chunks ahead of the chains: every block length (single
// samples, odd ones, chunk edges), both layouts and every stage count must give the output of
// one long block bit for bit, with the LFO, the stages and the feedback carried from block to
// block, and stay on the algorithm. A low sample rate takes the sweep's top next to Nyquist and
// a phase set far out gives the sine large angles.
TEST (Phaser, EveryBlockLengthGivesTheOutputOfOneLongBlock)
{
    struct Case
    {
        double fs;
        int channels, stages;
        float startPhase;
    };
    const Case cases[] = {
        { 48000.0, 2, 8, 0.0f },
        { 48000.0, 2, 2, 0.0f },
        { 44100.0, 2, 4, 0.0f },
        { 96000.0, 2, 6, 0.0f },
        { 48000.0, 2, 3, 0.0f },
        { 48000.0, 1, 8, 0.0f },
        { 4700.0, 2, 8, 0.0f },
        { 48000.0, 2, 8, 40.0f },
    };
    const std::initializer_list<int> blocks { 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 17, 64, 511, 512, 37, 200, 63, 65 };
    constexpr int samples = 6000;

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (testing::Message() << tc.fs << " Hz, " << tc.channels << " channels, " << tc.stages << " stages, phase " << tc.startPhase);
        const auto make = [&]
        {
            Phaser phaser;
            phaser.prepare (test::spec (tc.fs, samples, tc.channels));
            phaser.stages = tc.stages;
            phaser.mix = 0.9f;
            phaser.rate = 1.0f;
            phaser.feedback = 0.9f;
            phaser.lfoPhase = tc.startPhase;
            return phaser;
        };
        auto split = make(), whole = make();
        PhaserModel model;
        model.sampleRate = tc.fs;
        model.phase = tc.startPhase;

        const auto input = test::noise (tc.channels, samples, 0.5f, 29);
        auto out = input, once = input, expected = input;
        test::renderInBlocks (split, out, blocks);
        whole.process (once);
        model.render (expected, 0, samples, tc.stages, 0.9f, 1.0f, 0.9f);

        for (int c = 0; c < tc.channels; ++c)
            for (int i = 0; i < samples; ++i)
                ASSERT_EQ (out.getSample (c, i), once.getSample (c, i)) << "channel " << c << ", sample " << i;
        EXPECT_EQ (split.lfoPhase, model.phase);
        EXPECT_LT (test::maxAbsDifference (out, expected), 1.0e-5f);
        EXPECT_GT (test::maxAbsDifference (out, input), 0.05f);
    }
}

TEST (Phaser, ResetClearsStagesAndFeedback)
{
    test::expectResetClearsNonFinite<Phaser> (deepestAtFullFeedback);
}

TEST (Phaser, AmountZeroPassesTheBlock)
{
    Phaser phaser;
    phaser.prepare (test::spec (rate, 512, 2));
    phaser.mix = 0.0f;
    phaser.feedback = 1.0f;
    phaser.stages = 8;
    const auto input = test::noise (2, 4096, 0.5f, 19);
    auto out = input;
    test::renderInBlocks (phaser, out);
    EXPECT_TRUE (test::identical (input, out));
}

TEST (Phaser, EachSlotStyleSelectsItsStageCount)
{
    struct Case
    {
        int style, stages;
    };
    // Styles past the last named one, and below the first, fall to the deepest setting.
    const Case cases[] = { { 0, 2 }, { 1, 4 }, { 2, 6 }, { 3, 8 }, { 4, 8 }, { 9, 8 }, { -1, 8 } };

    for (const auto& tc : cases)
    {
        SCOPED_TRACE (tc.style);
        ModuleSlot slot;
        slot.prepare (test::spec (rate, 512, 2));
        slot.type = (int) ModuleType::Phaser;
        slot.style = tc.style;
        slot.amount = 1.0f;
        slot.p1 = 0.3f;
        slot.p2 = 0.6f;
        auto viaSlot = test::noise (2, 2048, 0.5f, 23);
        test::renderInBlocks (slot, viaSlot);

        // The slot's own phaser must hold exactly the state of a cascade of that many stages.
        Phaser direct;
        direct.prepare (test::spec (rate, 512, 2));
        direct.stages = tc.stages;
        direct.mix = 1.0f;
        direct.rate = 0.3f;
        direct.feedback = 0.6f;
        auto alone = test::noise (2, 2048, 0.5f, 23);
        test::renderInBlocks (direct, alone);

        EXPECT_EQ (tc.stages, slot.phaser.stages);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (direct.lastOut[c], slot.phaser.lastOut[c]) << "channel " << c;
    }
}

TEST (Phaser, ProcessesTheFirstTwoChannelsOfAnyBuffer)
{
    // The phaser keeps no channel count of its own: channel 1 is processed whenever it exists.
    const test::ChannelLayout layouts[] = { { 2, 1, 1 }, { 1, 2, 2 }, { 2, 4, 2 } };
    for (const auto& layout : layouts)
        test::expectChannelLayout<Phaser> (sixStagesWithFeedback, layout, test::Processed::asInStereo);
}

// A one-channel block runs through the two-lane chains with the second lane discarded: channel
// 0 must come out as in a stereo block, over several chunks and for every stage count, and
// channel 1's stages and feedback must stay as they were.
TEST (Phaser, OneChannelBlockLeavesTheSecondChainAlone)
{
    for (int stages : { 2, 4, 6, 8, 3 })
    {
        Phaser phaser;
        phaser.prepare (test::spec (rate, 512, 2));
        phaser.stages = stages;
        phaser.mix = 0.9f;
        phaser.rate = 0.7f;
        phaser.feedback = 0.8f;
        auto warmUp = test::noise (2, 200, 0.5f, 3);
        phaser.process (warmUp);

        Phaser stereo = phaser;
        auto both = test::noise (2, 301, 0.5f, 4);
        stereo.process (both);

        juce::AudioBuffer<float> mono (1, 301);
        mono.copyFrom (0, 0, test::noise (2, 301, 0.5f, 4), 0, 0, 301);
        float kept[Phaser::maxStages + 1];
        std::copy (std::begin (phaser.allpassState[1]), std::end (phaser.allpassState[1]), kept);
        kept[Phaser::maxStages] = phaser.lastOut[1];
        phaser.process (mono);

        EXPECT_EQ (std::memcmp (mono.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 301), 0) << stages << " stages";
        EXPECT_TRUE (std::equal (std::begin (phaser.allpassState[1]), std::end (phaser.allpassState[1]), kept)) << stages << " stages";
        EXPECT_EQ (phaser.lastOut[1], kept[Phaser::maxStages]) << stages << " stages";
        EXPECT_EQ (phaser.lastOut[0], stereo.lastOut[0]) << stages << " stages";
    }
}
