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

// The window is 946 wide with the framework's own title bar: its close button sits at the right
// end.
constexpr int closeX = 946 - 17, closeY = 12;

// Clicks the close button until the app quits: on a loaded machine a click can come before the
// window takes input and be lost. True once the app has quit.
bool closeWindow (juce::ChildProcess& app)
{
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        clickInWindow (closeX, closeY);
        if (app.waitForProcessToFinish (4000))
            return true;
    }
    return false;
}
} // namespace

TEST (Standalone, ClosingTheWindowQuitsAndTheRackComesBackAtTheNextStart)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";

    formats::ScratchFolder scratch;
    ASSERT_TRUE ((scratch / "home").createDirectory());
    const auto settingsFile = scratch / "home/.config/WIMB FX.settings";
    // The toolbar's next-program button, below the title bar on the left.
    const int nextX = 215, nextY = 105;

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
        EXPECT_TRUE (closeWindow (app)) << "the app did not quit";
        app.kill();

        // Program 1, "Ember", starts with a Tremolo: saved at the first close, restored and
        // saved again by the second run.
        EXPECT_EQ (savedFirstSlotType (settingsFile, scratch / "presets"), (float) ModuleType::Tremolo) << stepProgram;
    }
}

TEST (Standalone, AnUnreadableSavedStateIsKeptAsideAndTheAppStartsWithDefaults)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs a display";
    ASSERT_EQ (run (closer ({ "atoms" })).exitCode, 0);

    const auto withState = [] (const juce::String& state)
    { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"filterState\" val=\"" + state + "\"/>\n</PROPERTIES>\n"; };
    // About 100 MB of well-formed text that the framework would decode in full.
    const auto writeHuge = [&] (const juce::File& file)
    {
        const auto parts = juce::StringArray::fromTokens (withState ("75000000.|"), "|", {});
        juce::FileOutputStream out (file);
        out.writeText (parts[0], false, false, nullptr);
        const juce::String block = juce::String::repeatedString ("A", 1 << 20);
        for (int i = 0; i < 100; ++i)
            out.writeText (block, false, false, nullptr);
        out.writeText (parts[1], false, false, nullptr);
        return out.getStatus().wasOk();
    };

    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> write;
    } cases[] = {
        { "size field -1", [&] (const juce::File& f)
          { return f.replaceWithText (withState ("-1.")); } },
        { "a 100 MB state", writeHuge },
        { "garbage", [] (const juce::File& f)
          {
              juce::MemoryBlock bytes (5000);
              juce::Random (3).fillBitsRandomly (bytes.getData(), bytes.getSize());
              return f.replaceWithData (bytes.getData(), bytes.getSize());
          } },
        { "a processing instruction the parser loops on", [] (const juce::File& f)
          { return f.replaceWithText ("<PROPERTIES><?x?>text</PROPERTIES>"); } },
    };

    for (const auto& c : cases)
    {
        formats::ScratchFolder scratch;
        const auto settingsFile = scratch / "home/.config/WIMB FX.settings";
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (c.write (settingsFile)) << c.what;
        const auto size = settingsFile.getSize();
        juce::MemoryBlock original;
        if (size < (1 << 20))
            settingsFile.loadFileAsData (original);

        juce::ChildProcess app;
        ASSERT_TRUE (app.start (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, { WIMBFX_STANDALONE }), 0));
        bool shown = false;
        for (int attempt = 0; attempt < 30 && ! shown; ++attempt)
            shown = run (closer ({ "wait", "WIMB FX", "1" })).exitCode == 0;
        EXPECT_TRUE (shown) << c.what;
        juce::Thread::sleep (500);
        EXPECT_TRUE (closeWindow (app)) << c.what << ": the app did not quit";
        app.kill();

        const auto aside = settingsFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "WIMB FX.settings.bad-*");
        ASSERT_EQ (aside.size(), 1) << c.what;
        EXPECT_EQ (aside[0].getSize(), size) << c.what;
        if (! original.isEmpty())
        {
            juce::MemoryBlock kept;
            aside[0].loadFileAsData (kept);
            EXPECT_EQ (kept, original) << c.what;
        }

        // The app ran on program 0, whose first module is a Tape, and saved a good file.
        EXPECT_EQ (savedFirstSlotType (settingsFile, scratch / "presets"), (float) ModuleType::Tape) << c.what;
    }
}
