// `wimbfx snapshot` run as a user would: the picture's size, that it shows the rack it was given
// exactly as the editor paints it, and its errors.
#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace
{
// The temporary folder is both the working directory and HOME of each run, so relative names in
// the arguments are the same files that file() and image() look up afterwards.
struct SnapshotCli
{
    test::TempFolder home; // the tool's user presets live under HOME

    int run (const juce::String& arguments)
    {
        // Joined with &&, so if the cd fails its status comes back and the tool does not run
        // somewhere else. Output is discarded: these tests judge by exit status and files alone.
        const auto command = "cd " + home.folder.getFullPathName().quoted() + " && HOME=" + home.folder.getFullPathName().quoted()
                             + " " + juce::String (WIMBFX_CLI).quoted() + " snapshot " + arguments + " >/dev/null 2>&1";
        const int raw = std::system (command.toRawUTF8());
        // system() returns a wait status, not the exit code, so it has to be unpacked. If the
        // shell could not be started, system() returns -1, which does not count as a normal exit
        // and comes out as -1 too.
        return WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    }

    juce::File file (const juce::String& name) const { return home.folder.getChildFile (name); }
    juce::Image image (const juce::String& name) const { return juce::ImageFileFormat::loadFrom (file (name)); }
};

bool samePixels (const juce::Image& a, const juce::Image& b)
{
    // Two images that both failed to load have equal, empty bounds and count as the same, so an
    // EXPECT_FALSE on them fails instead of passing.
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                return false;
    return true;
}
} // namespace

TEST (Snapshot, SizeFollowsTheScale)
{
    SnapshotCli cli;
    // With no option the picture is 0.8 of full size: 1180 * 0.8 = 944 and 560 * 0.8 = 448.
    const struct
    {
        const char* options;
        int w, h;
    } cases[] = {
        { "", 944, 448 },
        { "--scale 1", 1180, 560 },
        { "--scale 0.5", 590, 280 },
    };
    for (const auto& c : cases)
    {
        // Each round writes to the same name, so a failed run must stop the test here, or the
        // previous round's picture would be measured.
        ASSERT_EQ (cli.run ("shot.png " + juce::String (c.options)), 0) << c.options;
        const auto image = cli.image ("shot.png");
        EXPECT_EQ (image.getWidth(), c.w) << c.options;
        EXPECT_EQ (image.getHeight(), c.h) << c.options;
    }
}

TEST (Snapshot, ShowsTheRackAsTheEditorWindowPaintsIt)
{
    SnapshotCli cli;
    ASSERT_EQ (cli.run ("zero.png --program 0"), 0);
    ASSERT_EQ (cli.run ("seven.png --program 7"), 0);
    ASSERT_EQ (cli.run ("muted.png --program 7 --set mod2_mute=on"), 0);

    const auto zero = cli.image ("zero.png");
    const auto seven = cli.image ("seven.png");
    EXPECT_FALSE (samePixels (zero, seven));
    EXPECT_FALSE (samePixels (seven, cli.image ("muted.png")));

    // The window's own painting of the same program, through the editor's scaling.
    test::TempFolder presets;
    QuillonFxAudioProcessor processor (presets.folder);
    processor.setCurrentProgram (7);
    QuillonFxAudioProcessorEditor editor (processor);
    // At scale 1.0 the snapshot has the editor's own size, which must equal that of seven.png
    // because samePixels rejects any difference in bounds.
    const auto window = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::RGB);
    EXPECT_TRUE (samePixels (seven, window));
}

TEST (Snapshot, FailuresLeaveNoFileAndKeepAnExistingOne)
{
    SnapshotCli cli;
    ASSERT_TRUE (cli.file ("keep.png").replaceWithText ("old"));

    // Status 2 goes with an unusable argument, status 1 with an output whose folder does not
    // exist.
    const struct
    {
        const char* arguments;
        int status;
        const char* untouched; // a file that must keep its content, or nullptr
        const char* absent; // a file that must not exist, or nullptr
    } cases[] = {
        { "missing/shot.png", 1, nullptr, "missing/shot.png" },
        { "keep.png --program 99", 2, "keep.png", nullptr },
        { "keep.png --set no_such_param=1", 2, "keep.png", nullptr },
        { "shot.jpg", 2, nullptr, "shot.jpg" },
        { "keep.png --scale 0", 2, "keep.png", nullptr },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (cli.run (c.arguments), c.status) << c.arguments;
        if (c.untouched != nullptr)
        {
            EXPECT_EQ (cli.file (c.untouched).loadFileAsString(), "old") << c.arguments;
        }
        if (c.absent != nullptr)
        {
            EXPECT_FALSE (cli.file (c.absent).exists()) << c.arguments;
        }
    }
    // The one file is keep.png. Folders are not counted, so one the tool makes under HOME does not
    // matter.
    EXPECT_EQ (cli.home.folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "no temporary file left behind";
}
