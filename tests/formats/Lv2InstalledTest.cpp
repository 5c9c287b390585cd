// The LV2 test host's installed-plug-in mode, through which the peer benchmark times every
// plug-in: it must render our bundle exactly as the bundle mode does, feed plug-ins in series,
// and refuse what it cannot apply instead of quietly rendering defaults.
#include "support/FormatHosts.h"

#include <gtest/gtest.h>

namespace
{
// The bundle mode gets this path itself. LV2_PATH instead lists folders that contain bundles, so
// runs by URI search its parent directory.
const juce::File bundle { WIMBFX_LV2_BUNDLE };

// Only builds the command line; the caller hands it to formats::run. The search path is an
// argument so that a test can replace the bundle's own folder with another list.
juce::StringArray host (const juce::StringArray& args, const juce::String& lv2Path = bundle.getParentDirectory().getFullPathName())
{
    juce::StringArray all { WIMBFX_LV2HOST };
    all.addArray (args);
    return formats::withEnvironment ({ "LV2_PATH=" + lv2Path }, all);
}

// Gives two arguments per setting, so mod0_type at 1 becomes --set and mod0_type=1. Both render
// modes take their values from here, so a difference between their files cannot come from how a
// number was written.
juce::StringArray sets (const formats::Settings& settings)
{
    juce::StringArray args;
    for (const auto& [id, value] : settings)
        args.addArray ({ "--set", id + "=" + juce::String (value) });
    return args;
}

// Racks without Tape, whose hiss differs between instances.
const formats::Settings driveAndReverb { { "mod0_type", 1.0f }, { "mod0_amt", 0.7f }, { "mod1_type", 7.0f }, { "mod1_amt", 0.5f }, { "mod1_style", 1.0f } };
// Uses slot 0 as driveAndReverb does, but with another module type: in a series run the same ids
// must reach two instances with different values.
const formats::Settings delayOnly { { "mod0_type", 6.0f }, { "mod0_amt", 0.6f }, { "mod0_p2", 0.7f } };

// Each test gets a scratch folder of its own with in.wav in it, half a second of input at 48 kHz.
class Lv2Installed : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (formats::writeFloatWav (scratch / "in.wav", formats::testInput (24000), 48000.0)); }

    // The input is a parameter so that one pass can read the file an earlier pass wrote. A failed
    // run is an EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    juce::AudioBuffer<float> renderBundle (const juce::String& in, const juce::String& out, const formats::Settings& settings, int block)
    {
        juce::StringArray args { WIMBFX_LV2HOST, bundle.getFullPathName(), "render", scratch.path (in), scratch.path (out), "--block", juce::String (block) };
        args.addArray (sets (settings));
        EXPECT_EQ (formats::run (args).exitCode, 0) << args.joinIntoString (" ");
        return formats::readWav (scratch / out);
    }

    // Renders in.wav through our plug-in once per rack, in series, by URI.
    juce::AudioBuffer<float> renderInstalled (const juce::String& out, const std::vector<formats::Settings>& racks, int block)
    {
        juce::StringArray args { "--installed", "render", scratch.path ("in.wav"), scratch.path (out), "--block", juce::String (block) };
        for (const auto& rack : racks)
        {
            // The settings must come after their own --plugin: the host applies a --set to a
            // plug-in already named and refuses one that comes first.
            args.addArray ({ "--plugin", WIMBFX_LV2_URI });
            args.addArray (sets (rack));
        }
        hostOutput = formats::run (host (args));
        EXPECT_EQ (hostOutput.exitCode, 0) << args.joinIntoString (" ");
        return formats::readWav (scratch / out);
    }

    formats::ScratchFolder scratch;
    // What the latest renderInstalled call printed; renderBundle leaves it alone.
    formats::ProcessResult hostOutput;
};
} // namespace

TEST_F (Lv2Installed, RendersOurBundleAsTheBundleModeDoes)
{
    // 100 leaves a short last block.
    for (const int block : { 512, 100 })
    {
        SCOPED_TRACE (block);
        const auto byBundle = renderBundle ("in.wav", "bundle.wav", driveAndReverb, block);
        const auto byUri = renderInstalled ("uri.wav", { driveAndReverb }, block);
        ASSERT_EQ (byUri.getNumSamples(), 24000);
        EXPECT_TRUE (test::identical (byBundle, byUri));
        // Two silent files would be identical too, so the render must also carry a signal.
        EXPECT_GT (test::rms (byUri, 0), 0.01);
        EXPECT_TRUE (hostOutput.output.contains ("instances 1"));
        EXPECT_TRUE (hostOutput.output.contains ("x_real_time\t"));
    }
}

TEST_F (Lv2Installed, SeriesFeedsEachPluginTheOneBefore)
{
    // Builds the reference by hand: first.wav carries the first rack's output into a second
    // process that holds the delay rack.
    renderBundle ("in.wav", "first.wav", driveAndReverb, 512);
    const auto twoPasses = renderBundle ("first.wav", "second.wav", delayOnly, 512);
    const auto series = renderInstalled ("series.wav", { driveAndReverb, delayOnly }, 512);
    EXPECT_TRUE (test::identical (twoPasses, series));
    // Shows that the delay rack changes the sound. Otherwise the comparison above would also pass
    // if the host dropped the second plug-in.
    EXPECT_FALSE (test::identical (series, renderBundle ("in.wav", "one.wav", driveAndReverb, 512)));
}

TEST_F (Lv2Installed, RefusesWhatItCannotApply)
{
    const std::pair<const char*, juce::StringArray> cases[] = {
        { "unknown plug-in", { "--plugin", "urn:wimbfx:no-such-plugin" } },
        { "unknown control", { "--plugin", WIMBFX_LV2_URI, "--control", "no_such_port=1" } },
        { "control out of range", { "--plugin", WIMBFX_LV2_URI, "--control", "enabled=5" } },
        { "control without a number", { "--plugin", WIMBFX_LV2_URI, "--control", "enabled=on" } },
        { "value before any plug-in", { "--set", "mod0_type=1", "--plugin", WIMBFX_LV2_URI } },
        { "no plug-in", { "--block", "512" } },
    };

    for (const auto& [what, extra] : cases)
    {
        SCOPED_TRACE (what);
        juce::StringArray args { "--installed", "render", scratch.path ("in.wav"), scratch.path ("out.wav") };
        args.addArray (extra);
        EXPECT_NE (formats::run (host (args)).exitCode, 0);
        // The cases share one scratch folder, so this also relies on no earlier case having
        // written out.wav.
        EXPECT_FALSE ((scratch / "out.wav").exists());
    }
}

TEST (Lv2InstalledPath, RelativeEntriesOfTheLv2PathFindThePlugin)
{
    // lilv itself crashes on a relative entry, so the host makes entries absolute.
    const auto relative = bundle.getParentDirectory().getRelativePathFrom (juce::File::getCurrentWorkingDirectory());
    // The second entry names a folder that does not exist, which must not keep the first from
    // being searched.
    const auto result = formats::run (host ({ "--installed", "info", WIMBFX_LV2_URI }, relative + ":no/such/folder"));
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_TRUE (result.output.contains ("audio_in_1"));
}
