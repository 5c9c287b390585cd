// Installation as a user runs it: the install script into a prefix, where hosts and desktops
// look for the products, and the uninstall script removing them again.
#include "support/FormatHosts.h"

#include <gtest/gtest.h>

namespace
{
using formats::run;

// Runs a script from the source tree with HOME set to the scratch folder's "home", so whatever it
// resolves through HOME stays out of the real home directory.
formats::ProcessResult script (const formats::ScratchFolder& scratch, const juce::String& name, const juce::StringArray& args)
{
    juce::StringArray all { juce::String (WIMBFX_SOURCE_DIR) + "/scripts/" + name };
    all.addArray (args);
    return run (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, all), true, 300000);
}

// One install location and where its plug-ins should land, with every path relative to the scratch
// folder. The plug-in folders are spelled out because they don't follow from the prefix by one
// rule: "home/.local" pairs with "home/.vst3" beside it, "usr" with "usr/lib/vst3" inside it.
struct Layout
{
    const char* what;
    const char* prefix;
    const char* vst3;
    const char* lv2;
};
} // namespace

TEST (Install, PutsEveryProductWhereItsUsersLookAndUninstallsIt)
{
    const Layout layouts[] = {
        { "user prefix", "home/.local", "home/.vst3", "home/.lv2" },
        { "system prefix", "usr", "usr/lib/vst3", "usr/lib/lv2" },
    };

    for (const auto& layout : layouts)
    {
        SCOPED_TRACE (layout.what);
        // A new folder for each layout, so files from the first can't satisfy the checks of the
        // second.
        formats::ScratchFolder scratch;
        ASSERT_TRUE ((scratch / "home").createDirectory());
        const auto prefix = scratch / layout.prefix;

        const auto installed = script (scratch, "install", { "--no-build", "--build-dir", WIMBFX_BINARY_DIR, "--prefix", prefix.getFullPathName() });
        ASSERT_EQ (installed.exitCode, 0) << installed.output;

        // Checked for presence now and for absence after the uninstall, so a path added here is
        // covered both ways.
        const juce::File products[] = {
            prefix.getChildFile ("bin/wimbfx"),
            prefix.getChildFile ("bin/wimb-fx"),
            prefix.getChildFile ("share/applications/wimb-fx.desktop"),
            prefix.getChildFile ("share/icons/hicolor/scalable/apps/wimb-fx.svg"),
            scratch / (juce::String (layout.vst3) + "/WIMB FX.vst3/Contents/x86_64-linux/WIMB FX.so"),
            scratch / (juce::String (layout.lv2) + "/WIMB FX.lv2/manifest.ttl"),
        };
        for (const auto& file : products)
            EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

        const auto desktop = prefix.getChildFile ("share/applications/wimb-fx.desktop");
        const auto validation = run ({ "desktop-file-validate", desktop.getFullPathName() }, true);
        EXPECT_EQ (validation.exitCode, 0) << validation.output;
        // The entry must hold the full quoted path: with the prefix /tmp/x/usr,
        // Exec="/tmp/x/usr/bin/wimb-fx".
        EXPECT_TRUE (desktop.loadFileAsString().contains ("Exec=\"" + prefix.getChildFile ("bin/wimb-fx").getFullPathName() + "\""));
        EXPECT_EQ (run ({ "test", "-x", prefix.getChildFile ("bin/wimb-fx").getFullPathName() }).exitCode, 0);

        EXPECT_TRUE (run ({ prefix.getChildFile ("bin/wimbfx").getFullPathName(), "--version" }).output.contains ("0.1.0"));

        // The desktop entry starts the app, as a launcher would.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        {
            // The app keeps the launcher's output open, so the launcher writes elsewhere.
            const auto launched = run (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, { "sh", "-c", "gio launch \"$0\" >/dev/null 2>&1", desktop.getFullPathName() }));
            // This covers only the launch itself; whether a window appears is polled for below,
            // stopping at the first success or after 30 attempts.
            EXPECT_EQ (launched.exitCode, 0) << launched.output;
            bool shown = false;
            for (int attempt = 0; attempt < 30 && ! shown; ++attempt)
                shown = run ({ WIMBFX_CLOSE_WINDOW, "wait", "WIMB FX", "1" }).exitCode == 0;
            EXPECT_TRUE (shown);
            // Matching the full command line against this prefix's path spares instances started
            // from elsewhere.
            run ({ "pkill", "-f", prefix.getChildFile ("bin/wimb-fx").getFullPathName() });
        }
        // LV2_PATH replaces the default search path, so a copy installed elsewhere on the machine
        // can't make this pass.
        const auto listed = run (formats::withEnvironment ({ "LV2_PATH=" + scratch.path (layout.lv2) }, { "lv2ls" }));
        EXPECT_TRUE (listed.output.contains (WIMBFX_LV2_URI));

        const auto removed = script (scratch, "uninstall", { "--prefix", prefix.getFullPathName() });
        ASSERT_EQ (removed.exitCode, 0) << removed.output;
        // Unlike existsAsFile, exists also catches a directory left at the path.
        for (const auto& file : products)
            EXPECT_FALSE (file.exists()) << file.getFullPathName();
        // The list names only files inside the bundles, so emptied bundle folders would go
        // unnoticed without these two checks.
        EXPECT_FALSE ((scratch / (juce::String (layout.vst3) + "/WIMB FX.vst3")).exists());
        EXPECT_FALSE ((scratch / (juce::String (layout.lv2) + "/WIMB FX.lv2")).exists());
    }
}
