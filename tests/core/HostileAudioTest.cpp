/*
 * Drives the processor with what a badly behaved host might send: non-finite samples, blocks
 * longer than prepared, and calls before preparation. The comparisons run one signal two ways and
 * demand bit-identical output, so both runs need equal parameters, equal preparation and the same
 * tape hiss seed. The rack is set first, prepare follows, and seedTapeHiss comes after that and
 * before the first block. Level checks beside the comparisons catch a chain that has merely fallen
 * silent.
 */
#include "ProcessorFixture.h"

#include "support/RackAutomation.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// NaN, both infinities, one channel at a time and both together.
void addBurst (juce::AudioBuffer<float>& buffer, int at)
{
    // Three channel choices against five values repeat after 15 samples, so in a stereo buffer the
    // 40 samples pair each value with left alone, right alone and both at least twice. Samples at
    // to at + 39 must lie inside the buffer.
    const float values[] = { nan, inf, -inf, nan, std::numeric_limits<float>::signaling_NaN() };
    for (int i = 0; i < 40; ++i)
    {
        const int channel = i % 3;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            if (channel == 2 || channel == c)
                buffer.setSample (c, at + i, values[i % 5]);
    }
}

void zeroNonFinite (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            if (! std::isfinite (buffer.getSample (c, s)))
                buffer.setSample (c, s, 0.0f);
}

// Tape's hiss is seeded at random per instance; two runs compare only with the same seed.
void seedTapeHiss (QuillonFxAudioProcessor& processor)
{
    for (auto& slot : processor.chain.slots)
        slot.tape.noise.setSeed (1);
}

// Gives six slots of one type different settings: _p1 climbs from 0.3 in the first slot to 0.8 in
// the sixth, and the style index runs from 0 to 4 and then returns to 0.
void fillSlots (test::ProcessorFixture& f, int type)
{
    f.blank();
    for (int s = 0; s < ParameterIds::numSlots; ++s)
    {
        f.setPlain (ParameterIds::slot (s, "_type"), (float) type);
        f.setPlain (ParameterIds::slot (s, "_amt"), 0.8f);
        f.setPlain (ParameterIds::slot (s, "_p1"), 0.3f + 0.1f * (float) s);
        f.setPlain (ParameterIds::slot (s, "_p2"), 0.7f);
        f.setPlain (ParameterIds::slot (s, "_style"), (float) (s % 5));
    }
    f.setPlain ("chain_mix", 0.8f);
}
} // namespace

class NonFiniteInput : public testing::TestWithParam<int>
{
};

// Six slots of one type, so every module of the catalogue meets the burst and its tail.
TEST_P (NonFiniteInput, CountsAsSilenceAndNeverReachesAModule)
{
    auto input = test::noise (2, 48000, 0.3f, GetParam());
    addBurst (input, 12000);
    auto zeroed = input;
    zeroNonFinite (zeroed);

    juce::AudioBuffer<float> outputs[2];
    for (auto* output : { &outputs[0], &outputs[1] })
    {
        // A new fixture per run, so no delay line or envelope carries over from the first run into
        // the second.
        test::ProcessorFixture f;
        fillSlots (f, GetParam());
        f.prepare (48000.0, 256);
        seedTapeHiss (f.processor);
        *output = output == &outputs[0] ? input : zeroed;
        f.run (*output, 256);
    }

    const auto name = moduleTypeNames[GetParam()];
    ASSERT_TRUE (test::allFinite (outputs[0])) << name;
    EXPECT_TRUE (test::identical (outputs[0], outputs[1])) << name;
    // Two silent outputs would also be identical; this shows that sound still comes through after
    // the burst.
    EXPECT_GT (test::rms (outputs[0], 0, 36000, 12000), 1e-3) << name;
}

// Range excludes its end and starts at 1, which leaves out the empty type 0. GoogleTest accepts no
// spaces or hyphens in test names, so Half-Time becomes HalfTime.
INSTANTIATE_TEST_SUITE_P (Catalogue, NonFiniteInput, testing::Range (1, numModuleTypes), [] (const testing::TestParamInfo<int>& param)
                          { return juce::String (moduleTypeNames[param.param]).removeCharacters ("- ").toStdString(); });

TEST (NonFiniteInput, BypassedPathPassesItAsItCameAndTheChainStaysClean)
{
    test::ProcessorFixture f;
    fillSlots (f, (int) ModuleType::Delay);
    f.setPlain ("bypass", 1.0f);
    f.prepare (48000.0, 256);

    auto input = test::noise (2, 4800, 0.3f);
    addBurst (input, 1000);
    auto buffer = input;
    f.run (buffer, 256);
    // The burst must come out unaltered, NaN included, and late by exactly the reported latency,
    // which is what a host compensates for.
    EXPECT_TRUE (test::identical (buffer, test::delayed (input, f.processor.getLatencySamples())));

    // Back on: the crossfade still mixes in the burst-free input, the chain never saw the burst.
    f.setPlain ("bypass", 0.0f);
    auto after = test::noise (2, 48000, 0.3f, 2);
    f.run (after, 256);
    EXPECT_TRUE (test::allFinite (after));
    EXPECT_GT (test::rms (after, 0, 24000, 24000), 1e-3);
}

// A host block longer than prepared runs as the prepared-size blocks a well-behaved host
// would have sent, bit for bit, through bypass ramps and parameter changes.
TEST (OverLongBlocks, RunExactlyAsPreparedSizeBlocks)
{
    constexpr int prepared = 256;
    // 257 leaves a piece of one sample, 8195 is 32 full pieces and 3 samples, 256 needs no split
    // and 3 is shorter than a piece.
    const int hostBlocks[] = { 4096, 1000, 257, 8195, 256, 3 };

    for (const int channels : { 2, 1 })
    {
        test::ProcessorFixture whole, pieces;
        const auto input = test::noise (channels, 48000 * 3, 0.6f, 7);
        auto wholeOut = input;
        auto piecesOut = input;

        for (auto* f : { &whole, &pieces })
        {
            ASSERT_TRUE (test::setChannels (f->processor, channels));
            f->processor.setCurrentProgram (6);
            f->prepare (48000.0, prepared);
            seedTapeHiss (f->processor);
        }

        int start = 0;
        for (int b = 0; start < input.getNumSamples(); ++b)
        {
            const int n = std::min (hostBlocks[b % 6], input.getNumSamples() - start);
            for (auto* f : { &whole, &pieces })
            {
                // Both processors get the new values before the host block and keep them through
                // its pieces, so changes fall on the same sample. Bypass flips every 5 blocks. The
                // third slot's type moves on every 3, and the 64 blocks of the run take it through
                // all 17 values.
                f->setPlain ("bypass", (b / 5) % 2 == 1 ? 1.0f : 0.0f);
                f->setPlain ("mod0_amt", (float) (b % 7) / 7.0f);
                f->setPlain ("mod2_type", (float) (b / 3 % 17));
            }

            juce::AudioBuffer<float> view (wholeOut.getArrayOfWritePointers(), channels, start, n);
            whole.processor.processBlock (view, whole.midi);
            // The published level is the peak of the whole host block, not of its last piece.
            EXPECT_EQ (whole.processor.outputLevel.load(), view.getMagnitude (0, n));

            for (int p = 0; p < n; p += prepared)
            {
                juce::AudioBuffer<float> piece (piecesOut.getArrayOfWritePointers(), channels, start + p, std::min (prepared, n - p));
                pieces.processor.processBlock (piece, pieces.midi);
            }
            EXPECT_EQ (whole.processor.limiterGain.load(), pieces.processor.limiterGain.load());
            start += n;
        }

        EXPECT_TRUE (test::allFinite (wholeOut));
        EXPECT_TRUE (test::identical (wholeOut, piecesOut)) << channels << " channels";
        EXPECT_GT (test::rms (wholeOut, 0), 0.01);
    }
}

// Tempo-synced modules see the position move on from piece to piece, as from block to block.
TEST (OverLongBlocks, PiecesFollowAPlayingTransport)
{
    // Reports beat 8 at every call, so any movement seen in a slot was worked out by the processor
    // from the tempo and the sample offset.
    struct PlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override
        {
            PositionInfo info;
            info.setBpm (90.0);
            info.setPpqPosition (8.0);
            info.setIsPlaying (playing);
            return info;
        }
        bool playing = true;
    } head;

    for (const bool playing : { true, false })
    {
        test::ProcessorFixture f;
        f.processor.setPlayHead (&head);
        head.playing = playing;
        f.prepare (48000.0, 256);
        // Three full pieces of 256 and one of 232. At 90 bpm, or 1.5 beats a second, the last one
        // begins at beat 8 + 0.016 * 1.5 = 8.024; with the transport stopped it stays at 8.
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        f.processor.processBlock (buffer, f.midi);

        // The last piece starts 768 samples, 768 / 48000 * 1.5 beats, into the block.
        const double expected = playing ? 8.0 + 768.0 / 48000.0 * 1.5 : 8.0;
        for (const auto& slot : f.processor.chain.slots)
            EXPECT_NEAR (slot.hostPpq, expected, 1e-12) << playing;
        f.processor.setPlayHead (nullptr);
    }
}

TEST (Unprepared, ProcessBeforePrepareToPlayPassesTheInputUnchanged)
{
    test::ProcessorFixture f;
    auto input = test::noise (2, 8192, 0.5f);
    addBurst (input, 100);
    auto buffer = input;
    // Each view starts at sample 0 again, so the first samples go through repeatedly and must
    // still equal the input, burst included and with no latency added.
    for (const int block : { 512, 8192, 1 })
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, block);
        f.processor.processBlock (view, f.midi);
    }
    EXPECT_TRUE (test::identical (buffer, input));
    EXPECT_EQ (f.processor.limiterGain.load(), 1.0f);

    // Preparing afterwards starts the rack normally.
    f.prepare (44100.0, 512);
    auto later = test::noise (2, 44100, 0.5f);
    f.run (later);
    EXPECT_TRUE (test::allFinite (later));
    EXPECT_GT (test::rms (later, 0, 22050), 0.01);
}
