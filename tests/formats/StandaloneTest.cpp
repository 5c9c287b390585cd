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
