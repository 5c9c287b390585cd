// The limiter's window maximum is kept without scanning the window; these tests hold it to the
// plain algorithm, which takes the maximum over the whole window for every sample, bit for bit.
#include "chain/LookAheadLimiter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

namespace
{
// The limiter written out plainly, one sample at a time, with the direct window maximum.
struct DirectLimiter
{
    // Takes sizes and coefficients from a limiter that has already been prepared, but none of its
    // running state. It must therefore be built after prepare and before the first process call,
    // when silent delay lines and a gain of 1 are the right start for both.
    explicit DirectLimiter (const LookAheadLimiter& prepared)
        : channels (prepared.numChannels), lookahead (prepared.lookaheadSamples), lineLength ((int) prepared.delayLines[0].size()), ceiling (prepared.ceiling), releaseCoeff (prepared.releaseCoeff)
    {
        for (int c = 0; c < channels; ++c)
            lines[c].assign ((size_t) lineLength, 0.0f);
        window.assign ((size_t) lookahead, 0.0f);
    }

    // For each sample it stores the peak across channels, derives a gain from the window's
    // maximum, and outputs the sample from one look-ahead ago times that gain. The buffer is
    // overwritten in place.
    void process (juce::AudioBuffer<float>& buffer)
    {
        // A buffer may have fewer channels than were prepared, as in the layout with two prepared
        // and one supplied. The missing channel then adds nothing to the peak.
        const int n = std::min (channels, buffer.getNumChannels());
        for (int j = 0; j < buffer.getNumSamples(); ++j)
        {
            float peak = 0.0f;
            for (int c = 0; c < n; ++c)
            {
                // The argument order matters for NaN: std::max returns its first argument when the
                // comparison is false, so a NaN sample leaves the peak unchanged. It still enters
                // the delay line and comes out later.
                peak = std::max (peak, std::abs (buffer.getSample (c, j)));
                lines[c][(size_t) writePos] = buffer.getSample (c, j);
            }
            // The new peak is stored before the scan, so the window covers the current sample and
            // the lookahead - 1 before it.
            window[(size_t) windowPos] = peak;

            float windowMax = 0.0f;
            for (float p : window)
                windowMax = std::max (windowMax, p);

            // A window maximum of 2.0 gives a target of about 0.483, and an infinite one gives 0.
            // A maximum exactly at the ceiling leaves the target at 1.
            const float target = windowMax > ceiling ? ceiling / windowMax : 1.0f;
            // The gain drops to a lower target at once, but rises towards a higher one by closing
            // a fixed fraction of the gap per sample. The expression must keep this form, since
            // regrouping it could change the rounding and break the bit comparison.
            gain = gain > target ? target : target + (gain - target) * releaseCoeff;

            // With a look-ahead of 144 and a line of 656 samples, write position 100 gives -44,
            // which wraps to 612.
            int readPos = writePos - lookahead;
            if (readPos < 0)
                readPos += lineLength;
            for (int c = 0; c < n; ++c)
                buffer.setSample (c, j, lines[c][(size_t) readPos] * gain);

            // The two positions wrap at different lengths, so they drift apart and neither can be
            // derived from the other.
            writePos = (writePos + 1) % lineLength;
            windowPos = (windowPos + 1) % lookahead;
        }
    }

    int channels, lookahead, lineLength;
    float ceiling, releaseCoeff, gain = 1.0f;
    std::vector<float> lines[2], window;
    int writePos = 0, windowPos = 0;
};

// Used just for the signal that sits on the threshold; DirectLimiter reads its ceiling from the
// prepared limiter.
constexpr float ceiling = 0.96605086f;
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using Generator = std::function<float (int channel, int index, juce::Random&)>;

// The index counts from the start of the run rather than of the block, so a shape continues
// unbroken across block borders. The random source is shared by the channels and drawn from in
// call order.
struct Signal
{
    const char* name;
    Generator sample;
};

// Shapes that stress the candidate queue: long falling runs keep every peak a candidate, rising
// runs and ties empty it, spikes a window length apart leave it exactly as the window slides,
// and quiet stretches with lone loud samples move it in and out of the under-ceiling shortcut.
const Signal signals[] = {
    { "noise under the ceiling", [] (int, int, juce::Random& r)
      { return 0.9f * (2.0f * r.nextFloat() - 1.0f); } },
    { "loud noise", [] (int, int, juce::Random& r)
      { return 3.0f * (2.0f * r.nextFloat() - 1.0f); } },
    { "noise bursts", [] (int, int i, juce::Random& r)
      { return ((i / 300) % 3 == 0 ? 2.5f : 0.4f) * (2.0f * r.nextFloat() - 1.0f); } },
    { "falling ramps", [] (int, int i, juce::Random&)
      { return 4.0f - 3.0f * (float) (i % 997) / 997.0f; } },
    { "rising ramps", [] (int c, int i, juce::Random&)
      { return (c == 0 ? 1.0f : -1.0f) * (1.0f + 3.0f * (float) (i % 613) / 613.0f); } },
    { "constant over the ceiling", [] (int, int, juce::Random&)
      { return -1.5f; } },
    { "exactly at the ceiling and one step over", [] (int, int i, juce::Random&)
      { return i % 5 == 0 ? std::nextafter (ceiling, 2.0f) : ceiling; } },
    { "spikes one window apart (48 kHz)", [] (int, int i, juce::Random&)
      { return i % 144 == 0 ? 2.0f : (i % 144 == 143 ? 1.9f : 0.1f); } },
    { "spikes a window less one apart", [] (int c, int i, juce::Random&)
      { return c == 1 && i % 143 == 7 ? 3.0f : 0.2f; } },
    { "spikes a window plus one apart", [] (int, int i, juce::Random&)
      { return i % 145 == 0 ? 1.2f + 0.001f * (float) (i % 7) : 0.0f; } },
    { "lone loud samples in quiet", [] (int, int, juce::Random& r)
      { return r.nextInt (700) == 0 ? 5.0f : 0.3f * r.nextFloat(); } },
    { "sawtooth falling over a window", [] (int, int i, juce::Random&)
      { return 1.0f + (float) (143 - i % 144); } },
    { "non-finite and tiny values", [] (int c, int i, juce::Random& r)
      {
          // Five of the sixty draws give a special value, about one sample in twelve. The rest
          // alternates every 2000 samples between values up to 0.5 and values up to 1, which can
          // pass the ceiling.
          switch (r.nextInt (60))
          {
              case 0:
                  return inf;
              case 1:
                  return -inf;
              case 2:
                  return nan;
              case 3:
                  return std::numeric_limits<float>::denorm_min();
              case 4:
                  return c == 0 ? -0.0f : 0.0f;
              default:
                  return (i / 2000) % 2 == 0 ? 0.5f * r.nextFloat() : 2.0f * r.nextFloat() - 1.0f;
          }
      } },
};

struct Layout
{
    double rate;
    int preparedChannels, bufferChannels, maxBlock;
};

// The look-ahead here runs from 576 samples at 192 kHz down to a single one at 500 Hz, where the
// window holds just the current peak. The 44.1 kHz layout has blocks shorter than its window of
// 132.
const Layout layouts[] = {
    { 48000.0, 2, 2, 512 },
    { 44100.0, 2, 2, 64 },
    { 192000.0, 2, 2, 1024 },
    { 48000.0, 1, 1, 256 },
    { 48000.0, 2, 1, 512 },
    { 8000.0, 2, 2, 37 },
    { 500.0, 2, 2, 16 },
};

// Block lengths up to the layout's maximum, fixed or drawn at random.
std::vector<int> blockLengths (int maxBlock, juce::Random& random)
{
    // The fixed lengths 143, 144 and 145 straddle the 48 kHz window, and those above maxBlock are
    // dropped: a maximum of 16 keeps 16, 1 and 7, then adds the 24 random ones.
    std::vector<int> lengths;
    for (int fixed : { maxBlock, 1, 7, 143, 144, 145 })
        if (fixed <= maxBlock)
            lengths.push_back (fixed);
    for (int k = 0; k < 24; ++k)
        lengths.push_back (1 + random.nextInt (maxBlock));
    return lengths;
}

// Comparing bytes rather than values lets two identical NaNs match and tells -0.0 from 0.0,
// neither of which == would do.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

// Each layout and signal pair starts with a fresh limiter and fixed seeds, so a failure repeats
// exactly. The block lengths are cycled until 12000 samples are done, with the last block cut to
// fit.
TEST (LimiterWindow, MatchesTheDirectWindowMaximumBitForBit)
{
    constexpr int totalSamples = 12000;

    for (const auto& layout : layouts)
        for (const auto& signal : signals)
        {
            juce::Random random (42);
            const auto lengths = blockLengths (layout.maxBlock, random);

            LookAheadLimiter limiter;
            limiter.prepare (layout.rate, layout.preparedChannels, layout.maxBlock);
            DirectLimiter direct (limiter);

            juce::Random source (7);
            int done = 0;
            for (size_t b = 0; done < totalSamples; ++b)
            {
                const int n = std::min (lengths[b % lengths.size()], totalSamples - done);
                juce::AudioBuffer<float> block (layout.bufferChannels, n);
                for (int c = 0; c < layout.bufferChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        block.setSample (c, i, signal.sample (c, done + i, source));

                // Both limiters work in place, so the reference needs its own copy, taken before
                // either runs.
                auto expected = block;
                direct.process (expected);
                limiter.process (block, n);

                for (int c = 0; c < layout.bufferChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (block.getSample (c, i), expected.getSample (c, i)))
                            << signal.name << " at " << layout.rate << " Hz, " << layout.bufferChannels << " of "
                            << layout.preparedChannels << " channels, sample " << done + i << " channel " << c << ": "
                            << block.getSample (c, i) << " instead of " << expected.getSample (c, i);
                // The gain carries into the next block, so a mismatch is caught here even if this
                // block's output happened to agree, for example on silent samples.
                ASSERT_TRUE (sameBits (limiter.gain, direct.gain)) << signal.name << " gain after sample " << done + n;
                done += n;
            }
        }
}

TEST (LimiterWindow, KeepsTheWindowOfRecentPeaks)
{
    // The peak window stays the record of the last look-ahead's peaks, as the plain algorithm
    // keeps it, including across stretches where the maximum is not needed.
    LookAheadLimiter limiter;
    limiter.prepare (48000.0, 2, 512);
    DirectLimiter direct (limiter);

    juce::Random random (3);
    for (int b = 0; b < 40; ++b)
    {
        const int n = 1 + random.nextInt (512);
        // One block in four is loud enough to pass the ceiling and the other three stay below it,
        // so loud peaks slide out of the window during quiet blocks.
        const float level = b % 4 == 0 ? 3.0f : 0.5f;
        juce::AudioBuffer<float> block (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                block.setSample (c, i, level * (2.0f * random.nextFloat() - 1.0f));

        auto expected = block;
        direct.process (expected);
        limiter.process (block, n);

        // The positions are compared first because the byte comparison below pairs the two windows
        // slot by slot, which means something only if both write to the same slot.
        ASSERT_EQ (limiter.windowPos, direct.windowPos);
        ASSERT_EQ (limiter.writePos, direct.writePos);
        ASSERT_EQ (0, std::memcmp (limiter.peakWindow.data(), direct.window.data(), sizeof (float) * direct.window.size())) << "block " << b;
    }
}
