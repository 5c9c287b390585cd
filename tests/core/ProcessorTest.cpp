/*
 * Drives a whole processor through processBlock and compares its samples, meters and chain fields
 * with values worked out beforehand. A test builds a fixture, sets parameters, prepares and runs
 * blocks, and then looks at the buffer or reaches into the chain's slots. Since a new processor
 * starts with factory program 0 loaded, tests that need a neutral rack call blank() first. Most
 * sample checks are shifted by the reported latency, because the dry signal is delayed too.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
// A play head that reports whatever a test asks for.
struct FixedPlayHead : juce::AudioPlayHead
{
    // An empty info stands for a host that has a play head but no position to give, which is a
    // different case from having no play head at all.
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    juce::Optional<PositionInfo> info;
};
} // namespace

TEST (Processor, StartsOnFactoryProgramZeroAndReportsItself)
{
    test::ProcessorFixture f;
    EXPECT_EQ (f.processor.getCurrentProgram(), 0);
    EXPECT_EQ (f.processor.getName(), "WIMB FX");
    EXPECT_FLOAT_EQ (f.plain ("mod0_type"), (float) ModuleType::Tape);
    EXPECT_FLOAT_EQ (f.plain ("mod3_type"), (float) ModuleType::Tremolo);
    // Type 0 is the empty slot, so program 0 leaves the fifth slot unfilled.
    EXPECT_FLOAT_EQ (f.plain ("mod4_type"), 0.0f);
    EXPECT_EQ (f.processor.getTailLengthSeconds(), 2.0);
    EXPECT_FALSE (f.processor.acceptsMidi());
    EXPECT_FALSE (f.processor.producesMidi());
    EXPECT_TRUE (f.processor.hasEditor());
}

// The expected counts are 3 ms of samples with the fraction dropped: 44100 * 0.003 = 132.3 gives
// 132, and 500 * 0.003 = 1.5 gives 1 rather than 2. One fixture is prepared again at each rate, so
// a new rate must also replace the latency reported before.
TEST (Processor, LatencyIsTheLimiterLookAhead)
{
    const struct
    {
        double rate;
        int latency;
    } cases[] = { { 44100.0, 132 }, { 48000.0, 144 }, { 96000.0, 288 }, { 500.0, 1 } };
    test::ProcessorFixture f;
    for (const auto& c : cases)
    {
        f.prepare (c.rate, 256);
        EXPECT_EQ (f.processor.getLatencySamples(), c.latency) << c.rate;
    }
}

TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    test::ProcessorFixture f;
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool ok;
    } cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& c : cases)
    {
        // One bus is added on each side because the framework compares the bus counts with the
        // processor's own before it asks about the channel sets.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (f.processor.checkBusesLayoutSupported (layout), c.ok);
    }
}

TEST (Processor, BlankRackPassesTheInputDelayedAndMetersIt)
{
    test::ProcessorFixture f;
    // Without this the modules of factory program 0 would colour the signal and the exact
    // comparison below would fail.
    f.blank();
    f.prepare (44100.0, 512);
    const auto input = test::noise (2, 4096, 0.8f);
    auto buffer = input;
    f.run (buffer);

    // The first 132 output samples come from before the input began, so the comparison starts
    // after them. Equality is exact: an empty rack may delay the samples but not round them.
    for (int c = 0; c < 2; ++c)
        for (int i = 132; i < 4096; ++i)
            ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i - 132));

    // The meters hold the peak of the latest block only. 4096 samples make eight blocks of 512, so
    // the last one starts at 3584. The input peak is taken before the delay and the output peak
    // after it, so they cover different stretches of the noise.
    juce::AudioBuffer<float> last (2, 512);
    last.copyFrom (0, 0, input, 0, 4096 - 512, 512);
    last.copyFrom (1, 0, input, 1, 4096 - 512, 512);
    EXPECT_EQ (f.processor.inputLevel.load(), last.getMagnitude (0, 512));
    EXPECT_EQ (f.processor.outputLevel.load(), buffer.getMagnitude (4096 - 512, 512));
    EXPECT_EQ (f.processor.limiterGain.load(), 1.0f);

    juce::AudioBuffer<float> silent (2, 512);
    silent.clear();
    f.processor.processBlock (silent, f.midi);
    // The input meter falls to zero within one block, with no hold or decay. The output is not
    // checked here, as the delay still hands out the end of the noise.
    EXPECT_EQ (f.processor.inputLevel.load(), 0.0f);
}

// The trim is in decibels, so -24 dB gives 10^(-24/20) = 0.0630957. The cut knobs run
// exponentially over three decades, 20 * 1000^x Hz, so 0.5 gives 632.456 Hz. At 0.999 the high cut
// still counts as off, although its target has already moved to 19862.3 Hz.
TEST (Processor, GlobalParametersSetTheChainTargets)
{
    const struct
    {
        float trimDb, mix, lo, hi;
        float trimGain;
        bool lowOn, highOn;
        float lowHz, highHz;
    } cases[] = {
        { 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, false, false, 20.0f, 20000.0f },
        { -24.0f, 0.5f, 0.0011f, 0.5f, 0.0630957f, true, true, 20.1526f, 632.456f },
        { 6.0f, 0.0f, 0.5f, 0.999f, 1.9952623f, true, false, 632.456f, 19862.3f },
    };

    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        f.blank();
        f.prepare();
        f.setPlain ("output_trim", c.trimDb);
        f.setPlain ("chain_mix", c.mix);
        f.setPlain ("cut_lo", c.lo);
        f.setPlain ("cut_hi", c.hi);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        // The parameters were set after prepare, so one block has to run before the chain's fields
        // can be compared with them. Silence will do, as only the targets are read.
        f.processor.processBlock (buffer, f.midi);

        const auto& chain = f.processor.chain;
        // The target is read instead of the current value, which may still be on its way after
        // only 64 samples.
        EXPECT_NEAR (chain.trimGain.getTargetValue(), c.trimGain, 1e-5f);
        EXPECT_FLOAT_EQ (chain.mixAmount.getTargetValue(), c.mix);
        EXPECT_EQ (chain.lowCutOn, c.lowOn);
        EXPECT_EQ (chain.highCutOn, c.highOn);
        // The tolerance scales with the frequency: about 0.002 Hz at 20 Hz and 2 Hz at 20 kHz.
        EXPECT_NEAR (chain.lowCutTarget, c.lowHz, c.lowHz * 1e-4f);
        EXPECT_NEAR (chain.highCutTarget, c.highHz, c.highHz * 1e-4f);
    }
}

TEST (Processor, BypassCrossfadesOverFifteenMillisecondsThenStopsTheChain)
{
    // Two identical racks; only the first is bypassed, so the second shows the processed signal.
    test::ProcessorFixture bypassed, reference;
    const auto warmUp = test::noise (2, 4800, 0.5f, 3);
    // Both racks get the same settings and the same warm-up, so their inner states agree when the
    // bypass begins and the reference gives the exact wet signal of the fade.
    for (auto* f : { &bypassed, &reference })
    {
        f->blank();
        f->setPlain ("mod0_type", (float) ModuleType::Drive);
        f->setPlain ("mod0_amt", 1.0f);
        f->setPlain ("mod0_p2", 1.0f);
        f->prepare (48000.0, 480);
        auto buffer = warmUp;
        f->run (buffer, 480);
    }

    // The dry side is the input delayed by the reported latency, the warm-up's end in front.
    const int latency = bypassed.processor.getLatencySamples();
    ASSERT_EQ (latency, 144);
    const auto input = test::noise (2, 1440, 0.5f, 4);
    auto dry = test::delayed (input, latency);
    // The first 144 dry samples are still warm-up, its samples 4656 to 4799, because the delay
    // line was full when the new input arrived.
    for (int c = 0; c < 2; ++c)
        dry.copyFrom (c, 0, warmUp, c, 4800 - latency, latency);

    bypassed.setPlain ("bypass", 1.0f);
    auto out = input, processed = input;
    bypassed.run (out, 480);
    reference.run (processed, 480);

    // 15 ms at 48 kHz is 720 samples. The wet gain is 719/720 on the first sample and 0 on the
    // last. The fade covers one and a half blocks of 480, so it has to carry on across a block
    // border.
    for (int s = 0; s < 720; ++s)
    {
        const float g = 1.0f - (float) (s + 1) / 720.0f;
        const float d = dry.getSample (1, s);
        ASSERT_NEAR (out.getSample (1, s), d + g * (processed.getSample (1, s) - d), 1e-5f) << s;
    }
    for (int s = 720; s < 1440; ++s)
        ASSERT_EQ (out.getSample (0, s), dry.getSample (0, s)) << s;

    // A copy of a value the drive module keeps between samples. If the chain still ran, the next
    // block of noise would move it.
    const auto frozen = bypassed.processor.chain.slots[0].drive.dcOut[0];
    auto after = test::noise (2, 480, 0.5f, 5);
    const auto afterInput = after;
    bypassed.run (after, 480);
    auto afterDry = test::delayed (afterInput, latency);
    // Here too the delay line first gives out the end of the previous input, samples 1296 to 1439.
    for (int c = 0; c < 2; ++c)
        afterDry.copyFrom (c, 0, input, c, 1440 - latency, latency);
    EXPECT_TRUE (test::identical (after, afterDry));
    EXPECT_EQ (bypassed.processor.chain.slots[0].drive.dcOut[0], frozen); // the chain no longer runs
    EXPECT_EQ (bypassed.processor.outputLevel.load(), afterDry.getMagnitude (0, 480));
    EXPECT_EQ (bypassed.processor.limiterGain.load(), 1.0f);
}

TEST (Processor, PreparedWhileBypassedStartsBypassedWithoutARamp)
{
    test::ProcessorFixture f;
    // Bypass is set before prepare, so there is no earlier wet signal to fade from. The rack is
    // not blanked: any wet sound leaking into the first block would break the comparison.
    f.setPlain ("bypass", 1.0f);
    f.prepare();
    const auto input = test::noise (2, 512);
    auto buffer = input;
    f.run (buffer);
    EXPECT_TRUE (test::identical (buffer, test::delayed (input, f.processor.getLatencySamples())));
}

TEST (Processor, TypeChangeResetsTheNewModuleAndTheLevelMatch)
{
    test::ProcessorFixture f;
    f.blank();
    f.prepare();
    auto& slot = f.processor.chain.slots[2];

    f.setPlain ("mod2_type", (float) ModuleType::Drive);
    f.setPlain ("mod2_amt", 1.0f);
    f.setPlain ("mod2_p2", 1.0f);
    // Eight blocks of quiet noise through a full drive give the level match time to move away from
    // 1, which the later checks rely on.
    auto buffer = test::noise (2, 512 * 8, 0.05f);
    f.run (buffer);
    ASSERT_NE (slot.levelGain, 1.0f);
    const float settled = slot.levelGain;

    juce::AudioBuffer<float> silent (2, 512);
    auto processSilence = [&]
    {
        silent.clear();
        f.processor.processBlock (silent, f.midi);
    };

    // The same index again changes nothing.
    f.setPlain ("mod2_type", (float) ModuleType::Drive);
    // A planted marker: a reset clears it to exactly 0, while a module that just keeps running on
    // silence still holds a remainder after one block.
    slot.drive.dcOut[0] = 0.25f;
    processSilence();
    EXPECT_NE (slot.drive.dcOut[0], 0.0f);
    EXPECT_EQ (slot.levelGain, settled);

    // Away and back: the module restarts from silence with a neutral level match.
    f.setPlain ("mod2_type", (float) ModuleType::Digital);
    // One block has to run with Digital chosen. Without it the chain would find Drive both before
    // and after, with no change to react to.
    processSilence();
    EXPECT_EQ (slot.levelGain, 1.0f);
    slot.drive.dcOut[0] = 0.25f;
    f.setPlain ("mod2_type", (float) ModuleType::Drive);
    processSilence();
    EXPECT_EQ (slot.drive.dcOut[0], 0.0f);
}

TEST (Processor, TransportReachesEverySlot)
{
    // Without a play head, without a position, or with a position that lacks tempo and place, the
    // slots get 120 bpm, position 0 and a stopped transport. The last row shows that reported
    // values arrive unchanged.
    const struct
    {
        bool hasHead, hasInfo;
        std::optional<double> bpm;
        std::optional<double> ppq;
        bool playing;
        double expectBpm, expectPpq;
        bool expectPlaying;
    } cases[] = {
        { false, false, {}, {}, false, 120.0, 0.0, false },
        { true, false, {}, {}, false, 120.0, 0.0, false },
        { true, true, {}, {}, false, 120.0, 0.0, false },
        { true, true, 93.0, 12.5, true, 93.0, 12.5, true },
    };

    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        FixedPlayHead head;
        if (c.hasInfo)
        {
            juce::AudioPlayHead::PositionInfo info;
            if (c.bpm)
                info.setBpm (*c.bpm);
            if (c.ppq)
                info.setPpqPosition (*c.ppq);
            info.setIsPlaying (c.playing);
            head.info = info;
        }
        f.processor.setPlayHead (c.hasHead ? &head : nullptr);
        f.prepare();
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        f.processor.processBlock (buffer, f.midi);
        for (const auto& slot : f.processor.chain.slots)
        {
            EXPECT_EQ (slot.hostBpm, c.expectBpm);
            EXPECT_EQ (slot.hostPpq, c.expectPpq);
            EXPECT_EQ (slot.hostPlaying, c.expectPlaying);
        }
        // The processor keeps a bare pointer to the head, and head is destroyed before f, so the
        // pointer is cleared first.
        f.processor.setPlayHead (nullptr);
    }
}

TEST (Processor, MonoLayoutProcessesOneChannel)
{
    test::ProcessorFixture f;
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    // The layout is changed before prepare, so that the processor is prepared for one channel.
    ASSERT_TRUE (f.processor.setBusesLayout (layout));
    f.blank();
    f.prepare (48000.0, 256);
    const auto input = test::noise (1, 1024, 0.5f);
    auto buffer = input;
    f.run (buffer, 256);
    // 144 is the latency at 48 kHz, and the samples before it hold nothing of the input.
    for (int i = 144; i < 1024; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i - 144));
}
