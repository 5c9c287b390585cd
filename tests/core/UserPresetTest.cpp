#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray programNames (QuillonFxAudioProcessor& p)
{
    juce::StringArray names;
    for (int i = p.getFactoryPresetCount(); i < p.getNumPrograms(); ++i)
        names.add (p.getProgramName (i));
    return names;
}
} // namespace

TEST (UserPresets, SaveTrimsLegalisesAndSelects)
{
    const struct
    {
        const char* typed;
        const char* fileName; // nullptr: nothing written
    } cases[] = {
        { "  Night Drive  ", "Night Drive.xml" },
        { "a/b:c*d?", "abcd.xml" },
        { "   ", nullptr },
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        f.processor.setCurrentProgram (5);
        const bool saved = f.processor.saveUserPreset (c.typed);
        EXPECT_EQ (saved, c.fileName != nullptr) << c.typed;
        if (c.fileName == nullptr)
        {
            EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            EXPECT_EQ (f.processor.getCurrentProgram(), 5);
            continue;
        }
        EXPECT_TRUE (f.presets.folder.getChildFile (c.fileName).existsAsFile()) << c.typed;
        EXPECT_EQ (f.processor.getCurrentProgram(), 31);
        EXPECT_EQ (f.processor.getNumPrograms(), 32);
    }
}

TEST (UserPresets, FileIsTheMultiLineStateXml)
{
    test::ProcessorFixture f;
    ASSERT_TRUE (f.processor.saveUserPreset ("Layout"));
    const auto text = f.presets.folder.getChildFile ("Layout.xml").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    EXPECT_TRUE (text.contains ("\r\n<PARAMS>\r\n  <PARAM id=\"mod0_type\""));
    EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left
}

TEST (UserPresets, ListIsSortedIgnoringCaseAndNumbersFollowIt)
{
    test::ProcessorFixture f;
    f.processor.saveUserPreset ("Zebra");
    EXPECT_EQ (f.processor.getCurrentProgram(), 31);
    f.processor.saveUserPreset ("apple");
    EXPECT_EQ (programNames (f.processor), juce::StringArray ({ "apple", "Zebra" }));
    EXPECT_EQ (f.processor.getCurrentProgram(), 31);
    EXPECT_EQ (f.processor.getNumPrograms(), 33);
    EXPECT_EQ (f.processor.getProgramName (32), "Zebra");
}

TEST (UserPresets, SameNameReplacesTheFile)
{
    test::ProcessorFixture f;
    f.setPlain ("output_trim", -12.0f);
    f.processor.saveUserPreset ("Same");
    f.setPlain ("output_trim", 3.0f);
    f.processor.saveUserPreset ("Same");
    EXPECT_EQ (f.processor.getNumPrograms(), 32);
    f.setPlain ("output_trim", 0.0f);
    f.processor.setCurrentProgram (31);
    EXPECT_FLOAT_EQ (f.plain ("output_trim"), 3.0f);
}

TEST (UserPresets, ScanListsOnlyXmlFilesDirectlyInTheFolder)
{
    test::ProcessorFixture f;
    const auto& folder = f.presets.folder;
    folder.getChildFile ("one.xml").replaceWithText ("<PARAMS/>");
    folder.getChildFile ("notes.txt").replaceWithText ("x");
    folder.getChildFile ("sub").createDirectory();
    folder.getChildFile ("sub/two.xml").replaceWithText ("<PARAMS/>");
    folder.getChildFile ("folder.xml").createDirectory();
    f.processor.refreshUserPresets();
    EXPECT_EQ (programNames (f.processor), juce::StringArray ({ "one" }));
}

TEST (UserPresets, LoadingReplacesTheRackAndBrokenFilesChangeNothing)
{
    test::ProcessorFixture f;
    const auto& folder = f.presets.folder;
    juce::File (WIMBFX_TEST_FIXTURES).getChildFile ("user-preset-0.1.0.xml").copyFileTo (folder.getChildFile ("b good.xml"));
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
    EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::Tape);

    // A factory program is never deleted.
    f.processor.deleteCurrentUserPreset();
    EXPECT_EQ (f.processor.getNumPrograms(), 32);
}

TEST (UserPresets, MissingOrUnusableFolderStillConstructs)
{
    test::TempFolder temp;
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
    readOnly.setReadOnly (false);
}
