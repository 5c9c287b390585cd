// Modules whose loops work in chunks, lanes and per-channel passes must not care how the host
// cuts the audio into blocks: with steady controls, one long block and the same audio in blocks
// of odd lengths (single samples, chunk edges, lane tails) give the same output bit for bit.
#include "modules/DelaySlot.h"
#include "modules/Digital.h"
#include "modules/Drive.h"
#include "modules/Exciter.h"
#include "modules/Tape.h"
#include "modules/Wobble.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Serves both as the block size announced to prepare() and as the length of the long blocks. The
// input holds exactly four of them, 8192 samples, so the long render never ends on a short block.
constexpr int longestBlock = 2048;

// One module under test. It holds a factory rather than an instance, because the test needs two
// modules with separate state for each channel count.
struct SplitCase
{
    const char* name;
    // Builds a module with steady controls; the same call twice gives two identical modules.
    std::function<std::unique_ptr<IEffect> (int channels)> make;
};

// Applies the controls before prepare() and leaves them alone afterwards, so both renders of a
// case run with the same settings from the first sample to the last.
template <typename Module, typename Setup>
std::unique_ptr<IEffect> build (int channels, Setup&& setup)
{
    auto module = std::make_unique<Module>();
    setup (*module);
    module->prepare (test::spec (48000.0, longestBlock, channels));
    return module;
}

const SplitCase cases[] = {
    { "Tape", [] (int channels)
      { return build<Tape> (channels, [] (Tape& t)
                            {
                                t.setAmount (0.8f);
                                t.flutter = 0.7f;
                                // Both instances must draw the same noise sequence, or their
                                // outputs would differ for a reason that has nothing to do with
                                // block lengths.
                                t.noise.setSeed (12); }); } },
    { "Drive style E", [] (int channels)
      { return build<Drive> (channels, [] (Drive& d)
                             {
                                 d.style = 4;
                                 d.setDrive (0.9f);
                                 d.setMix (0.8f); }); } },
    { "Drive style B", [] (int channels)
      { return build<Drive> (channels, [] (Drive& d)
                             {
                                 d.style = 1;
                                 d.setDrive (0.6f);
                                 d.setMix (1.0f); }); } },
    { "Exciter style C", [] (int channels)
      { return build<Exciter> (channels, [] (Exciter& e)
                               {
                                   e.style = Exciter::both;
                                   e.setAmount (0.9f);
                                   e.setFreq (0.3f);
                                   e.setDrive (0.8f); }); } },
    { "Digital", [] (int channels)
      { return build<Digital> (channels, [] (Digital& d)
                               {
                                   d.setAmount (0.9f);
                                   d.setBits (0.7f);
                                   d.setRate (0.3f); }); } },
    { "Tremolo (pan)", [] (int channels)
      { return build<Wobble> (channels, [] (Wobble& w)
                              {
                                  w.style = Wobble::pan;
                                  w.setDepth (0.8f);
                                  w.rateHz = 7.0f;
                                  w.shape = 0.3f; }); } },
    { "Delay", [] (int channels)
      { return build<DelaySlot> (channels, [] (DelaySlot& d)
                                 {
                                     d.setSend (0.7f);
                                     d.timeMs = 60.0f;
                                     d.feedback = 0.8f; }); } },
};

// Processes n samples from start in place: the view points into the audio's own channels, so no
// copy back is needed. start + n must not pass the end of the buffer.
void process (IEffect& module, juce::AudioBuffer<float>& audio, int start, int n)
{
    juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
    module.process (view);
}
} // namespace

TEST (BlockSplit, OddBlockLengthsGiveTheOutputOfLongBlocks)
{
    // The lengths add up to 1081, an odd number, so each pass through the list begins at a
    // different offset from the 64-sample grid than the one before.
    const int splits[] = { 1, 37, 64, 65, 3, 511, 128, 7, 200, 2, 63 };

    for (const auto& c : cases)
        for (int channels : { 2, 1 })
        {
            // Module state carries over from block to block, so each render needs an instance of
            // its own, built with the same setup.
            auto whole = c.make (channels), pieces = c.make (channels);
            const auto input = test::noise (channels, 4 * longestBlock, 0.6f, 21);
            auto expected = input, actual = input;

            for (int start = 0; start < input.getNumSamples(); start += longestBlock)
                process (*whole, expected, start, longestBlock);

            for (int start = 0, k = 0; start < input.getNumSamples(); ++k)
            {
                // Seven passes through the list cover 7567 of the 8192 samples. The eighth reaches
                // 7737 after five pieces, and its 511 is cut to the 455 samples that remain.
                const int n = std::min (splits[k % (int) std::size (splits)], input.getNumSamples() - start);
                process (*pieces, actual, start, n);
                start += n;
            }

            // A module that passes its input through would satisfy the comparison below whatever
            // its block handling, so the case must first show that it changes the audio.
            ASSERT_FALSE (test::identical (expected, input)) << c.name << " left the audio alone";
            // Exact equality, without a tolerance. The first mismatch ends the whole test, so the
            // message names the earliest differing sample of that channel.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (actual.getSample (ch, i), expected.getSample (ch, i)) << c.name << ", " << channels << " channels, channel " << ch << ", sample " << i;
        }
}
