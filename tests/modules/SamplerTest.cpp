/*
 * Checks the Sampler effect twice over: its per-block settings against a table of expected
 * numbers, and its audio against the same signal path written out sample by sample. That path is a
 * tanh drive, logarithmic compression, rounding to even steps, expansion and a one-pole low-pass,
 * crossfaded with the input by Amount. Controls go in through apply, called from the render
 * callback, so a test can change them from block to block.
 */
#include "modules/Sampler.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    int style = 0;
    float amount = 1.0f, grit = 0.5f, tone = 0.5f;
};

void apply (Sampler& sampler, const Settings& s)
{
    sampler.style = s.style;
    sampler.setAmount (s.amount);
    sampler.setGrit (s.grit);
    sampler.setTone (s.tone);
}

// Returns 0 for 0, so a silent sample stays exactly 0 through the compress and expand steps.
float sign (float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
} // namespace

TEST (Sampler, AmountZeroLeavesBlockUnchanged)
{
    const auto input = test::noise (2, 4096);
    // The voicings are styles 0 to 3, so -1 and 4 also run the fallback for styles outside the
    // table.
    for (int style = -1; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        Sampler sampler;
        sampler.prepare (test::spec (fs, 256, 2));
        auto buffer = input;
        test::renderInBlocks (sampler, buffer, 256, [&] (int)
                              { apply (sampler, { style, 0.0f, 0.9f, 0.1f }); });
        EXPECT_TRUE (test::identical (buffer, input));
    }
}

TEST (Sampler, VoicingGritAndToneSetCompanderQuantiserAndLowPass)
{
    struct Case
    {
        int style;
        float grit, tone;
        float mu, levels, toneHz;
    };

    constexpr Case cases[] {
        { 2, 1.0f, 0.0f, 400.0f, 64.0f, 2500.0f },
        { 3, 0.0f, 1.0f, 12.0f, 16384.0f, 18000.0f },
        { 0, 0.0f, 1.0f, 72.0f, 4096.0f, 9000.0f },
        { 0, 1.0f, 0.5f, 360.0f, 128.0f, 5750.0f },
        { 1, 0.5f, 1.0f, 72.0f, 1448.1547f, 15000.0f },
        { 1, 0.0f, 0.0f, 24.0f, 8192.0f, 2500.0f },
        // Styles outside the table fall back to the first voicing.
        { 7, 0.0f, 1.0f, 72.0f, 4096.0f, 9000.0f },
        { -1, 1.0f, 0.0f, 360.0f, 128.0f, 2500.0f },
    };

    Sampler sampler;
    sampler.prepare (test::spec (fs, 256, 2));

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("style " + juce::String (c.style) + ", grit " + juce::String (c.grit) + ", tone " + juce::String (c.tone));
        sampler.style = c.style;
        // For style 1, grit 0.5 and tone 1, mu is 60 * (0.4 + 1.6 * 0.5) = 72, levels is 2^(13 - 5
        // * 0.5) = 1448.15 and the cutoff is 2500 + 12500 = 15000 Hz.
        const auto b = sampler.blockSettings (c.grit, c.tone);
        EXPECT_NEAR (b.mu, c.mu, 1.0e-4f * c.mu);
        EXPECT_NEAR (b.norm, std::log (1.0f + c.mu), 1.0e-5f);
        EXPECT_NEAR (b.levels, c.levels, 1.0e-5f * c.levels);
        // The quantiser divides the range from -1 to 1, which is 2 wide, into steps.
        EXPECT_NEAR (b.step * b.levels, 2.0f, 1.0e-6f);
        EXPECT_NEAR (b.pole, std::exp (-juce::MathConstants<double>::twoPi * c.toneHz / fs), 1.0e-6);
    }
}

TEST (Sampler, ProcessesOnlyThePreparedChannels)
{
    test::expectStereoLayouts<Sampler> ([] (Sampler& s)
                                        { apply (s, { 2, 0.8f, 0.6f, 0.3f }); });
}

TEST (Sampler, RenderMatchesTheAlgorithm)
{
    struct Row
    {
        float span, muBase, bitBase;
    };

    constexpr Row rows[] { { 6500.0f, 180.0f, 12.0f }, { 12500.0f, 60.0f, 13.0f }, { 14500.0f, 200.0f, 11.0f }, { 15500.0f, 30.0f, 14.0f } };

    // Amount ramps in and drops back; grit and tone jump, so their per-block stepping shows.
    const auto settingsFor = [] (int style, int block)
    {
        return Settings { style, block < 10 ? 0.9f : (block < 20 ? 0.4f : 0.0f), block < 15 ? 0.1f : 1.0f, block < 5 ? 0.8f : 0.2f };
    };

    constexpr int blockSize = 256, blocks = 30;
    const auto input = test::noise (2, blockSize * blocks, 0.8f, 21);

    for (int style = 0; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        auto output = input;
        Sampler sampler;
        sampler.prepare (test::spec (fs, blockSize, 2));
        test::renderInBlocks (sampler, output, blockSize, [&] (int start)
                              { apply (sampler, settingsFor (style, start / blockSize)); });

        auto expected = input;
        const auto& row = rows[style <= 3 ? style : 0];
        // These start at 0, so the first block already ramps: about 960 samples for amount and
        // 1440 for grit and tone.
        juce::SmoothedValue<float> amount (0.0f), grit (0.0f), tone (0.0f);
        amount.reset (fs, 0.02);
        grit.reset (fs, 0.03);
        tone.reset (fs, 0.03);
        float toneState[2] {};

        for (int block = 0; block < blocks; ++block)
        {
            const auto s = settingsFor (style, block);
            amount.setTargetValue (s.amount);
            grit.setTargetValue (s.grit);
            tone.setTargetValue (s.tone);

            // Takes the ramp's value at the block's first sample, then skips the other 255, so one
            // grit value holds for the whole block while the ramp keeps real time.
            const float g = grit.getNextValue();
            grit.skip (blockSize - 1);
            const float t = tone.getNextValue();
            tone.skip (blockSize - 1);
            const float mu = row.muBase * (0.4f + 1.6f * g);
            const float norm = std::log (1.0f + mu);
            // The 4-bit floor is not reached by these rows: the lowest is 11 - 5 = 6 bits, a step
            // of 2 / 64.
            const float q = 2.0f / std::pow (2.0f, std::max (row.bitBase - 5.0f * g, 4.0f));
            const float p = std::exp (-2.0f * juce::MathConstants<float>::pi * (2500.0f + t * row.span) / (float) fs);

            for (int i = block * blockSize; i < (block + 1) * blockSize; ++i)
            {
                const float a = amount.getNextValue();
                for (int c = 0; c < 2; ++c)
                {
                    const float x = input.getSample (c, i);
                    // The drive grows from 1 to 6 with amount, and tanh keeps k within -1 to 1,
                    // the range the compander expects.
                    const float k = std::tanh ((1.0f + 5.0f * a) * x);
                    float y = sign (k) * std::log (1.0f + mu * std::abs (k)) / norm;
                    y = q * std::round (y / q);
                    // Undoes the logarithmic curve after the rounding, so the steps end up fine
                    // near zero and coarse near full scale.
                    const float z = sign (y) * (std::pow (1.0f + mu, std::abs (y)) - 1.0f) / mu;
                    toneState[c] = z + p * (toneState[c] - z);
                    expected.setSample (c, i, x * (1.0f - a) + toneState[c] * a);
                }
            }
        }

        EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
        // Rules out a match in which both sides merely return the input.
        EXPECT_GT (test::maxAbsDifference (output, input), 0.05f);
    }
}
