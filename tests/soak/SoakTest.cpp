// Long seeded runs of the whole processor with every parameter automated every block and random
// block sizes. WIMBFX_SOAK_MINUTES sets the minutes of audio per configuration (default 10); set
// it high by hand for an overnight run.
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "support/RackAutomation.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
struct Configuration
{
    double rate;
    int channels;
};

double minutesPerConfiguration()
{
    if (const char* text = std::getenv ("WIMBFX_SOAK_MINUTES"))
        if (const double minutes = std::atof (text); minutes > 0.0)
            return minutes;
    return 10.0;
}

constexpr int maximumBlock = 2048;
} // namespace

class Soak : public testing::TestWithParam<Configuration>
{
};

TEST_P (Soak, EveryParameterAutomatedEveryBlockStaysFiniteAndUnderTheCeiling)
{
    const auto [rate, channels] = GetParam();
    const auto seed = (juce::int64) rate * 10 + channels;

    test::TempFolder presets;
    QuillonFxAudioProcessor processor (presets.folder);
    ASSERT_TRUE (test::setChannels (processor, channels));
    processor.setRateAndBufferSizeDetails (rate, maximumBlock);
    processor.prepareToPlay (rate, maximumBlock);

    const float releaseStep = 1.0f - processor.chain.limiter.releaseCoeff;
    const auto total = (juce::int64) (minutesPerConfiguration() * 60.0 * rate);

    test::RackAutomation automation (seed);
    test::RestlessSource source (seed);
    juce::Random blockSizes (seed);
    juce::AudioBuffer<float> buffer (channels, maximumBlock);
    juce::MidiBuffer midi;

    juce::int64 done = 0, blocks = 0, limitedSamples = 0;
    float worstLimited = 0.0f;
    while (done < total)
    {
        automation.step (processor);

        const int n = 1 + blockSizes.nextInt (maximumBlock);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, 0, n);
        source.fill (block, rate);

        // Only blocks that are wholly processed: a bypass ramp or the bypass itself passes the
        // unlimited input.
        const bool wasProcessed = ! processor.bypassGain.isSmoothing() && processor.bypassGain.getCurrentValue() == 1.0f;
        processor.processBlock (block, midi);
        const bool limited = wasProcessed && ! processor.bypassGain.isSmoothing() && processor.bypassGain.getCurrentValue() == 1.0f;

        for (int c = 0; c < channels; ++c)
        {
            for (int s = 0; s < n; ++s)
            {
                const float y = block.getSample (c, s);
                ASSERT_TRUE (std::isfinite (y)) << "block " << blocks << " sample " << s << " channel " << c;
                if (limited)
                    worstLimited = std::max (worstLimited, std::abs (y));
            }
        }

        limitedSamples += limited ? n : 0;
        done += n;
        ++blocks;
    }

    // The gain that meets a peak p is at most one release step above ceiling / p, which leaves
    // the output at most (p - ceiling) release steps over the ceiling: allowed here for peaks
    // up to about 11 before the limiter (six-hour runs at 22.05 kHz met peaks near 6, resonant
    // filters close to Nyquist, boosted).
    EXPECT_LE (worstLimited, test::limiterCeiling + 10.0f * releaseStep);
    EXPECT_GT (limitedSamples, total / 2);

    std::cout << "[ soak     ] " << rate << " Hz " << (channels == 1 ? "mono" : "stereo") << ": "
              << juce::String ((double) done / rate / 3600.0, 4) << " h of audio in " << blocks << " blocks; peak "
              << worstLimited << " where limited (ceiling " << test::limiterCeiling << ", "
              << (worstLimited - test::limiterCeiling) / releaseStep << " release steps over)" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Rates, Soak,
                          testing::Values (Configuration { 22050.0, 1 }, Configuration { 22050.0, 2 }, Configuration { 44100.0, 1 }, Configuration { 44100.0, 2 }, Configuration { 48000.0, 1 }, Configuration { 48000.0, 2 }, Configuration { 96000.0, 1 }, Configuration { 96000.0, 2 }, Configuration { 192000.0, 1 }, Configuration { 192000.0, 2 }),
                          [] (const testing::TestParamInfo<Configuration>& param)
                          { return std::to_string ((int) param.param.rate) + (param.param.channels == 1 ? "Hz_mono" : "Hz_stereo"); });
