// The standalone app on a display: it starts with its input live and its window titled as the
// product; the settings file is its own under the user's home.
#include "support/FormatHosts.h"

#include <gtest/gtest.h>

namespace
{
using formats::run;

juce::StringArray closer (const juce::StringArray& args)
{
    juce::StringArray all { WIMBFX_CLOSE_WINDOW };
    all.addArray (args);
    return all;
}
} // namespace

TEST (Standalone, FirstStartLeavesTheInputUnmuted)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    formats::ScratchFolder scratch;
    ASSERT_TRUE ((scratch / "home").createDirectory());
    ASSERT_EQ (run (closer ({ "atoms" })).exitCode, 0);

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, { WIMBFX_STANDALONE }), 0));
    // The display can refuse a connection for a moment while the app opens its own.
    bool shown = false;
    for (int attempt = 0; attempt < 30 && ! shown; ++attempt)
        shown = run (closer ({ "wait", "WIMB FX", "1" })).exitCode == 0;
    EXPECT_TRUE (shown);

    const auto settingsFile = scratch / "home/.config/WIMB FX.settings";
    for (int i = 0; i < 50 && ! settingsFile.existsAsFile(); ++i)
        juce::Thread::sleep (100);

    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFile, options);
    EXPECT_TRUE (settings.containsKey ("shouldMuteInput"));
    EXPECT_FALSE (settings.getBoolValue ("shouldMuteInput", true));

    app.kill();
}

namespace
{
// The rack the app saved in its settings file, loaded into a processor of our own.
float savedFirstSlotType (const juce::File& settingsFile, const juce::File& presetFolder)
{
    juce::PropertiesFile::Options options;
    juce::PropertiesFile settings (settingsFile, options);
    juce::MemoryBlock state;
    if (! state.fromBase64Encoding (settings.getValue ("filterState")))
        return -1.0f;

    QuillonFxAudioProcessor processor (presetFolder);
    processor.parameters.getParameter ("mod0_type")->setValueNotifyingHost (0.0f);
    processor.setStateInformation (state.getData(), (int) state.getSize());
    return processor.parameters.getRawParameterValue ("mod0_type")->load();
}

// Clicks a point of the app's window, given relative to its top-left corner.
bool clickInWindow (int x, int y)
{
    const auto found = run ({ "xdotool", "search", "--name", "^WIMB FX$" });
    const auto window = juce::StringArray::fromLines (found.output.trim())[0];
    if (window.isEmpty())
        return false;
    const auto geometry = run ({ "xdotool", "getwindowgeometry", "--shell", window }).output;
    int left = 0, top = 0;
    for (const auto& line : juce::StringArray::fromLines (geometry))
    {
        if (line.startsWith ("X="))
            left = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
        if (line.startsWith ("Y="))
            top = line.fromFirstOccurrenceOf ("=", false, false).getIntValue();
    }
    return run ({ "xdotool", "mousemove", juce::String (left + x), juce::String (top + y), "click", "1" }).exitCode == 0;
}
} // namespace

TEST (Standalone, ClosingTheWindowQuitsAndTheRackComesBackAtTheNextStart)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    formats::ScratchFolder scratch;
    ASSERT_TRUE ((scratch / "home").createDirectory());
    const auto settingsFile = scratch / "home/.config/WIMB FX.settings";
    // The window is 946 wide with the framework's own title bar: its close button sits at the
    // right end, the toolbar's next-program button below it on the left.
    const int closeX = 946 - 17, closeY = 12, nextX = 215, nextY = 105;

    for (const bool stepProgram : { true, false })
    {
        juce::ChildProcess app;
        ASSERT_TRUE (app.start (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, { WIMBFX_STANDALONE }), 0));
        bool shown = false;
        for (int attempt = 0; attempt < 30 && ! shown; ++attempt)
            shown = run (closer ({ "wait", "WIMB FX", "1" })).exitCode == 0;
        ASSERT_TRUE (shown);
        juce::Thread::sleep (500);

        if (stepProgram)
        {
            ASSERT_TRUE (clickInWindow (nextX, nextY));
        }
        juce::Thread::sleep (300);
        ASSERT_TRUE (clickInWindow (closeX, closeY));
        EXPECT_TRUE (app.waitForProcessToFinish (10000)) << "the app did not quit";
        app.kill();

        // Program 1, "Ember", starts with a Tremolo: saved at the first close, restored and
        // saved again by the second run.
        EXPECT_EQ (savedFirstSlotType (settingsFile, scratch / "presets"), (float) ModuleType::Tremolo) << stepProgram;
    }
}
