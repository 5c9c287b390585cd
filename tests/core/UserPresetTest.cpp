/*
 * Runs the processor's user presets against real files: the tests save, delete, undo or plant
 * files in a preset folder, then compare the program list, the current program, the folder's
 * contents and the loaded parameters. With no user presets there are 31 programs, numbers 0 to 30,
 * so the first user preset is always 31 and user numbers shift as names are sorted in. Saves,
 * deletes and undos update the list themselves, while files planted by a test are followed by
 * refreshUserPresets. Parameters such as output_trim act as markers that tell which file was
 * loaded.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
// Goes through the program numbers in order, so entry 0 of the result is program 31. Without user
// presets the loop never runs and the array is empty.
juce::StringArray programNames (QuillonFxAudioProcessor& p)
{
    juce::StringArray names;
    for (int i = p.getFactoryPresetCount(); i < p.getNumPrograms(); ++i)
        names.add (p.getProgramName (i));
    return names;
}
} // namespace

TEST (UserPresets, TypedNamesBecomePlainFileNamesInTheFolderOrAreRefused)
{
    using Save = QuillonFxAudioProcessor::PresetSave;
    // The bytes must pass through fromUTF8, since a juce::String made straight from a char pointer
    // expects plain ASCII.
    const auto repeat = [] (const char* utf8, int times)
    { return juce::String::repeatedString (juce::String::fromUTF8 (utf8), times); };

    // A saved name is the typed one with outer spaces trimmed and characters such as / : * ?
    // dropped, plus the extension: "../up" loses only its slash and gives "..up.xml". For the
    // length limit, 64 two-byte characters make exactly 128 bytes and pass, 65 make 130 and are
    // refused; 32 four-byte ones also make 128.
    const struct
    {
        juce::String typed;
        Save::Outcome outcome;
        juce::String fileName; // for a saved name
    } cases[] = {
        { "  Night Drive  ", Save::saved, "Night Drive.xml" },
        { "a/b:c*d?", Save::saved, "abcd.xml" },
        // Never a path: not from the home folder, not up or across.
        { "~pad", Save::saved, "~pad.xml" },
        { "~/pad", Save::saved, "~pad.xml" },
        { "../up", Save::saved, "..up.xml" },
        { "..", Save::saved, "...xml" },
        { ".", Save::saved, "..xml" },
        { "   ", Save::emptyName, {} },
        { "", Save::emptyName, {} },
        { "/:*?", Save::emptyName, {} },
        // Anything that would break a line of a program listing.
        { "fake\n5\tFloating", Save::controlCharacter, {} },
        { "a\tb", Save::controlCharacter, {} },
        { "esc\x1b[2J", Save::controlCharacter, {} },
        { "del\x7f", Save::controlCharacter, {} },
        { "nel" + repeat ("\xc2\x85", 1), Save::controlCharacter, {} },
        { "line" + repeat ("\xe2\x80\xa8", 1) + "break", Save::controlCharacter, {} },
        // The limit counts UTF-8 bytes, not characters.
        { repeat ("x", 128), Save::saved, repeat ("x", 128) + ".xml" },
        { repeat ("x", 129), Save::nameTooLong, {} },
        { repeat ("\xc3\xa9", 64), Save::saved, repeat ("\xc3\xa9", 64) + ".xml" },
        { repeat ("\xc3\xa9", 65), Save::nameTooLong, {} },
        { repeat ("\xc3\xa9", 128), Save::nameTooLong, {} },
        { repeat ("\xf0\x9f\x8e\xb8", 32), Save::saved, repeat ("\xf0\x9f\x8e\xb8", 32) + ".xml" },
        { repeat ("\xf0\x9f\x8e\xb8", 63), Save::nameTooLong, {} },
    };

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    for (const auto& c : cases)
    {
        // A new processor and folder for each case, so that a file found below can only come from
        // this one save.
        test::ProcessorFixture f;
        // Neither the program a processor starts on nor a user one, so a refused save that moved
        // the selection would show.
        f.processor.setCurrentProgram (5);
        const auto outcome = f.processor.saveUserPreset (c.typed).outcome;
        EXPECT_EQ (outcome, c.outcome) << c.typed;

        // Searches subfolders and counts directories too, so a name wrongly taken as a path inside
        // the folder would be noticed.
        const auto files = f.presets.folder.findChildFiles (juce::File::findFilesAndDirectories, true);
        if (c.outcome != Save::saved)
        {
            // A refusal leaves no trace: no file, the same selection and the same number of
            // programs.
            EXPECT_TRUE (files.isEmpty()) << c.typed;
            EXPECT_EQ (f.processor.getCurrentProgram(), 5) << c.typed;
            EXPECT_EQ (f.processor.getNumPrograms(), 31) << c.typed;
            continue;
        }

        // Stops the test here unless there is exactly one entry, because files[0] is used next.
        ASSERT_EQ (files.size(), 1) << c.typed;
        EXPECT_EQ (files[0].getParentDirectory(), f.presets.folder) << c.typed;
        EXPECT_EQ (files[0].getFileName(), c.fileName) << c.typed;
        EXPECT_EQ (f.processor.getCurrentProgram(), 31) << c.typed;
        // The listed name is the file name less the four characters of ".xml", so "abcd.xml" shows
        // as "abcd".
        EXPECT_EQ (f.processor.getProgramName (31), c.fileName.dropLastCharacters (4)) << c.typed;
        EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile (c.fileName).exists()) << c.typed;
        EXPECT_FALSE (home.getChildFile (c.fileName).exists()) << c.typed;
    }
}

// Needs a file system that keeps A.xml and a.xml apart.
TEST (UserPresets, NamesDifferingInCaseAreTwoPresetsAndTheShownOneIsTheOneDeleted)
{
    test::ProcessorFixture f;
    // The trims mark the files, -12 for "a" and 3 for "A", so that loading or deleting the wrong
    // one would show.
    f.setPlain ("output_trim", -12.0f);
    ASSERT_TRUE (f.processor.saveUserPreset ("a"));
    f.setPlain ("output_trim", 3.0f);
    ASSERT_TRUE (f.processor.saveUserPreset ("A"));

    // Capitals first among names equal but for case, whatever order the folder lists them in.
    EXPECT_EQ (programNames (f.processor), juce::StringArray ({ "A", "a" }));
    EXPECT_EQ (f.processor.getProgramName (f.processor.getCurrentProgram()), "A");

    // The second save left "A" selected at 31 with "a" at 32, so this must remove A.xml alone.
    f.processor.deleteCurrentUserPreset();
    EXPECT_FALSE (f.presets.folder.getChildFile ("A.xml").exists());
    ASSERT_EQ (programNames (f.processor), juce::StringArray ({ "a" }));

    // "a" has moved down from 32 to 31 now that "A" is gone.
    f.processor.setCurrentProgram (31);
    EXPECT_FLOAT_EQ (f.plain ("output_trim"), -12.0f); // the first save's rack, untouched
    f.processor.deleteCurrentUserPreset();
    EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFiles), 0);
}

// Pins the layout of the text: CRLF line ends and a two-space indent. A file on one line, or with
// bare LF ends, would not match.
TEST (UserPresets, FileIsTheMultiLineStateXml)
{
    test::ProcessorFixture f;
    ASSERT_TRUE (f.processor.saveUserPreset ("Layout"));
    const auto text = f.presets.folder.getChildFile ("Layout.xml").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n<PARAMS>\r\n  <PARAM id=\"mod0_type\""));
    EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left
}

// "apple" comes before "Zebra" only if case is ignored; by character code the capital Z would be
// first.
TEST (UserPresets, ListIsSortedIgnoringCaseAndNumbersFollowIt)
{
    test::ProcessorFixture f;
    f.processor.saveUserPreset ("Zebra");
    EXPECT_EQ (f.processor.getCurrentProgram(), 31);
    // Takes number 31 and pushes "Zebra" to 32, so the current number stays the same but now
    // stands for another preset.
    f.processor.saveUserPreset ("apple");
    EXPECT_EQ (programNames (f.processor), juce::StringArray ({ "apple", "Zebra" }));
    EXPECT_EQ (f.processor.getCurrentProgram(), 31);
    EXPECT_EQ (f.processor.getNumPrograms(), 33);
    EXPECT_EQ (f.processor.getProgramName (32), "Zebra");
}

// Saving under a listed name overwrites its file and adds no entry, so the count stays at 31 + 1 =
// 32.
TEST (UserPresets, SameNameReplacesTheFile)
{
    test::ProcessorFixture f;
    f.setPlain ("output_trim", -12.0f);
    f.processor.saveUserPreset ("Same");
    f.setPlain ("output_trim", 3.0f);
    f.processor.saveUserPreset ("Same");
    EXPECT_EQ (f.processor.getNumPrograms(), 32);
    // Moves the trim off both saved values, so that the 3 expected below has to come from the
    // file.
    f.setPlain ("output_trim", 0.0f);
    // 31 is already current after the save, so choosing the same number again must still load the
    // file.
    f.processor.setCurrentProgram (31);
    EXPECT_FLOAT_EQ (f.plain ("output_trim"), 3.0f);
}

// Only "one" meets every condition; the others fail by extension, by lying in a subfolder, by
// being a directory or by a control character in the name.
TEST (UserPresets, ScanListsOnlyXmlFilesDirectlyInTheFolder)
{
    test::ProcessorFixture f;
    const auto& folder = f.presets.folder;
    folder.getChildFile ("one.xml").replaceWithText ("<PARAMS/>");
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/two.xml").replaceWithText ("<PARAMS/>");
    folder.getChildFile ("folder.xml").createDirectory();
    // Made by other means: names the listing could not show on one line.
    folder.getChildFile ("fake\n5\tFloating.xml").replaceWithText ("<PARAMS/>");
    folder.getChildFile ("bell\a.xml").replaceWithText ("<PARAMS/>");
    f.processor.refreshUserPresets();
    EXPECT_EQ (programNames (f.processor), juce::StringArray ({ "one" }));
}

// The leading a, b and c fix the sorted order: the broken file is 31, the good one 32 and the one
// with another root 33.
TEST (UserPresets, LoadingReplacesTheRackAndBrokenFilesChangeNothing)
{
    test::ProcessorFixture f;
    const auto& folder = f.presets.folder;
    juce::File (WIMBFX_TEST_FIXTURES).getChildFile ("user-preset-0.1.0.xml").copyFileTo (folder.getChildFile ("b good.xml"));
    // This one ends inside a tag and cannot be parsed. The next is well-formed, but its root is
    // STATE instead of PARAMS, so its mod0_type must not be applied.
    folder.getChildFile ("a broken.xml").replaceWithText ("<PARAMS><PARAM id=");
    folder.getChildFile ("c other root.xml").replaceWithText ("<STATE><PARAM id=\"mod0_type\" value=\"1\"/></STATE>");
    f.processor.refreshUserPresets();
    ASSERT_EQ (f.processor.getNumPrograms(), 34);

    for (const int program : { 31, 33 })
    {
        const auto before = f.plain ("mod0_type");
        f.processor.setCurrentProgram (program);
        EXPECT_EQ (f.plain ("mod0_type"), before);
        EXPECT_EQ (f.processor.getCurrentProgram(), program); // selected even though unusable
    }

    // The fixture written by version 0.1.0: Dusty with mix and low cut changed.
    f.processor.setCurrentProgram (32);
    EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::BoomBap);
    EXPECT_FLOAT_EQ (f.plain ("chain_mix"), 0.75f);
    EXPECT_FLOAT_EQ (f.plain ("cut_lo"), 0.2f);
}

TEST (UserPresets, DeletingTheCurrentPresetFallsBackToProgramZero)
{
    test::ProcessorFixture f;
    f.processor.saveUserPreset ("Doomed");
    f.processor.saveUserPreset ("Kept");
    f.processor.setCurrentProgram (31);
    f.setPlain ("mod0_type", 6.0f);
    f.processor.deleteCurrentUserPreset();
    EXPECT_FALSE (f.presets.folder.getChildFile ("Doomed.xml").exists());
    EXPECT_EQ (programNames (f.processor), juce::StringArray ({ "Kept" }));
    EXPECT_EQ (f.processor.getCurrentProgram(), 0);
    // Tape is what program 0 loads, so the fallback must bring in that program's rack and not
    // merely change the number.
    EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::Tape);

    // A factory program is never deleted.
    f.processor.deleteCurrentUserPreset();
    EXPECT_EQ (f.processor.getNumPrograms(), 32);
}

TEST (UserPresets, ADeleteCanBeUndoneUntilTheNameIsTakenAgain)
{
    test::ProcessorFixture f;
    f.setPlain ("output_trim", -12.0f);
    ASSERT_TRUE (f.processor.saveUserPreset ("Doomed"));
    ASSERT_TRUE (f.processor.saveUserPreset ("Kept"));
    const auto file = f.presets.folder.getChildFile ("Doomed.xml");
    // The undo must bring back this very text, not a new save of whatever the rack holds by then.
    const auto bytes = file.loadFileAsString();
    EXPECT_TRUE (f.processor.presetDeleteToUndo().isEmpty());
    EXPECT_FALSE (f.processor.undoPresetDelete());

    f.processor.setCurrentProgram (31);
    f.processor.deleteCurrentUserPreset();
    ASSERT_FALSE (file.exists());
    EXPECT_EQ (f.processor.presetDeleteToUndo(), "Doomed");

    // Moves the trim away from the saved -12, so that the value after the undo has to come from
    // the restored file.
    f.setPlain ("output_trim", 0.0f);
    ASSERT_TRUE (f.processor.undoPresetDelete());
    EXPECT_EQ (file.loadFileAsString(), bytes);
    EXPECT_EQ (f.processor.getCurrentProgram(), 31);
    EXPECT_FLOAT_EQ (f.plain ("output_trim"), -12.0f); // the restored preset is loaded
    EXPECT_TRUE (f.processor.presetDeleteToUndo().isEmpty());
    EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFiles), 2); // no temporary left

    // A preset saved under the deleted one's name is never overwritten by the undo.
    f.processor.deleteCurrentUserPreset();
    // Another trim makes the new "Doomed" differ from the deleted one, so old contents written
    // back would be seen.
    f.setPlain ("output_trim", 6.0f);
    ASSERT_TRUE (f.processor.saveUserPreset ("Doomed"));
    const auto newer = file.loadFileAsString();
    EXPECT_TRUE (f.processor.presetDeleteToUndo().isEmpty());
    EXPECT_FALSE (f.processor.undoPresetDelete());
    EXPECT_EQ (file.loadFileAsString(), newer);

    // An empty file, listed though it loads nothing, comes back empty.
    const auto empty = f.presets.folder.getChildFile ("Empty.xml");
    ASSERT_TRUE (empty.create());
    f.processor.refreshUserPresets();
    f.processor.setCurrentProgram (32); // after "Doomed"
    f.processor.deleteCurrentUserPreset();
    ASSERT_FALSE (empty.exists());
    // An undo that took empty contents for nothing to restore would fail here.
    EXPECT_TRUE (f.processor.undoPresetDelete());
    EXPECT_TRUE (empty.existsAsFile());
    EXPECT_EQ (empty.getSize(), 0);
}

TEST (UserPresets, MissingOrUnusableFolderStillConstructs)
{
    test::TempFolder temp;
    // An ordinary file where a folder is wanted: it cannot hold presets, nor can a "Presets"
    // folder be made beneath it.
    const auto blocker = temp.folder.getChildFile ("file-in-the-way");
    blocker.replaceWithText ("x");
    const auto readOnly = temp.folder.getChildFile ("read-only");
    readOnly.createDirectory();
    readOnly.setReadOnly (true);

    const struct
    {
        juce::File folder;
        bool writable; // a read-only folder is writable for root, so it is not checked
    } cases[] = { { blocker, false }, { blocker.getChildFile ("Presets"), false }, { readOnly.getChildFile ("Presets"), true }, { {}, false } };

    for (const auto& c : cases)
    {
        QuillonFxAudioProcessor processor (c.folder);
        EXPECT_EQ (processor.getNumPrograms(), 31) << c.folder.getFullPathName();
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        if (! c.writable)
        {
            EXPECT_FALSE (processor.saveUserPreset ("Anything"));
            EXPECT_EQ (processor.getNumPrograms(), 31);
        }
    }
    // Write access is given back so that the temporary folder can be cleared away afterwards.
    readOnly.setReadOnly (false);
}
