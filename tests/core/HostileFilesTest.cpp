/*
 * Gives the processor damaged or odd preset files, host states and folders, and checks that its
 * parameters and saved files survive them. Texts travel by two routes: as .xml files in the preset
 * folder, listed by refreshUserPresets and loaded through setCurrentProgram, or wrapped by
 * stateBlob and passed to setStateInformation. With no user preset there are 31 programs, so user
 * presets start at index 31. The tests rely on POSIX links, signals and resource limits.
 */
#include "ProcessorFixture.h"

#include "support/RackAutomation.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Normalised values in parameter order, compared exactly. A NaN differs even from itself, so one
// that got into a parameter fails the comparison too.
std::vector<float> allValues (QuillonFxAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

juce::String validPreset()
{
    // loadFileAsString gives an empty string when the file can't be read. hostileTexts needs a
    // bare PARAMS opening tag in this preset, and the symlink test needs Boom Bap in its first
    // slot.
    return juce::File (WIMBFX_TEST_FIXTURES).getChildFile ("user-preset-0.1.0.xml").loadFileAsString();
}

// Opens and closes depth elements around nothing. At seven bytes a level, 100 000 levels come to
// 700 017 bytes, less than a megabyte, so this text tries depth rather than size.
juce::String nested (int depth)
{
    std::string text ("<PARAMS>");
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text + "</PARAMS>";
}

// The first child sets mod0_type to 6, a sign that the document as a whole was taken. id and value
// go in unescaped, so neither may hold quotes, ampersands or angle brackets.
juce::String withValue (const char* id, const char* value)
{
    return "<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PARAM id=\"" + juce::String (id) + "\" value=\"" + value + "\"/></PARAMS>";
}

juce::MemoryBlock garbage (size_t size, int seed)
{
    juce::MemoryBlock block (size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}

// Links to folders are removed before the fixture's recursive clean-up would follow them.
struct Links
{
    bool add (const juce::String& target, const juce::File& link)
    {
        // Recorded before the call and kept even if it fails, so the destructor unlinks this path
        // in either case; the name must not belong to a file worth keeping.
        paths.push_back (link.getFullPathName().toStdString());
        return symlink (target.toRawUTF8(), paths.back().c_str()) == 0;
    }
    ~Links()
    {
        for (const auto& path : paths)
            unlink (path.c_str());
    }
    std::vector<std::string> paths;
};

juce::MemoryBlock textBlock (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

juce::MemoryBlock stateBlob (const juce::MemoryBlock& text)
{
    // The layout JUCE's copyXmlToBinary writes: a marker and the text's length as little-endian
    // 32-bit integers, the text, then a zero byte that the length leaves out. An empty text gives
    // 9 bytes.
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getSize());
    out.write (text.getData(), text.getSize());
    out.writeByte (0);
    // Trims the block to the bytes written. Otherwise the stream would do so only in its
    // destructor, when the return value may already have been made.
    out.flush();
    return blob;
}

// Texts that must change no parameter, whether they arrive as a preset file or a host's state.
struct Hostile
{
    // Also serves as the file's name in the preset folder, so it must be valid there and unique; a
    // duplicate would share one file and upset the program count.
    const char* name;
    juce::MemoryBlock content;
};

std::vector<Hostile> hostileTexts()
{
    const auto good = validPreset();
    // Still a well-formed, complete preset, so the 1 048 576 added spaces alone must get it
    // refused. If the tag were not found, replace would return the preset unchanged and it would
    // load.
    auto padded = good.replace ("<PARAMS>", "<PARAMS>" + juce::String::repeatedString (" ", 1 << 20));
    std::string manyTags ("<PARAMS>");
    // These ids match no parameter, and the one that does stands last. The text comes to about
    // 1.49 million bytes, so it is over a megabyte as well as full of tags.
    for (int i = 0; i < 50000; ++i)
        manyTags += "<PARAM id=\"x" + std::to_string (i) + "\" value=\"1\"/>";
    manyTags += "<PARAM id=\"mod0_type\" value=\"6\"/></PARAMS>";

    // The two UTF-8 entries state their byte counts by hand, to be recounted whenever a literal
    // changes: 8 for the opening tag, 33 for the child, 3 stray bytes and 9 for the closing tag
    // make 53.
    return {
        { "empty", {} },
        { "binary garbage", garbage (5000, 1) },
        { "plain text", textBlock ("hello, this is not a preset") },
        { "truncated", textBlock (good.substring (0, good.length() / 2)) },
        { "other root", textBlock ("<STATE><PARAM id=\"mod0_type\" value=\"6\"/></STATE>") },
        { "over a megabyte", textBlock (padded) },
        { "fifty thousand tags", textBlock (juce::String (manyTags)) },
        { "nested 100 000 deep", textBlock (nested (100000)) },
        { "nested 2 000 deep", textBlock (nested (2000)) },
        { "document type reading a device", textBlock ("<!DOCTYPE PARAMS SYSTEM \"/dev/zero\"><PARAMS><PARAM id=\"mod0_type\" value=\"&x;\"/></PARAMS>") },
        { "document type with entities", textBlock ("<!DOCTYPE PARAMS [<!ENTITY t \"6\">]><PARAMS><PARAM id=\"mod0_type\" value=\"&t;\"/></PARAMS>") },
        { "nan", textBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"nan\"/><PARAM id=\"mod0_amt\" value=\"NaN\"/><PARAM id=\"output_trim\" value=\"-nan\"/></PARAMS>") },
        { "infinities", textBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"inf\"/><PARAM id=\"mod0_amt\" value=\"-inf\"/><PARAM id=\"cut_hi\" value=\"1e999\"/><PARAM id=\"mod1_type\" value=\"1e30500000059604645\"/></PARAMS>") },
        { "no number", textBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"six\"/><PARAM id=\"mod0_amt\" value=\"\"/></PARAMS>") },
        { "short garbage", garbage (64, 3) },
        { "malformed utf-8", juce::MemoryBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/>\xfd\xfd\xfd</PARAMS>", 53) },
        { "utf-8 cut short", juce::MemoryBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/></PARAMS>\xf0\x9f", 52) },
        { "repeated attribute", textBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\" value=\"7\"/></PARAMS>") },
        { "instruction before text", textBlock ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><?pi?>text</PARAMS>") },
    };
}

// Finite values are read as the framework reads them, whatever the locale, and clamped to the
// parameter's range.
const struct
{
    // expected is a plain value, not a normalised one: 1e30 stops at the top of the range, 16 for
    // a type or 6 for the trim, while 1e-400 is too small even for a double and reads as 0.
    const char *id, *value;
    float expected;
} clampedValues[] = {
    { "mod0_p1", "1e30", 1.0f },
    { "mod0_p2", "-1e30", 0.0f },
    { "mod1_type", "1e30", 16.0f },
    { "mod1_style", "-3", 0.0f },
    { "output_trim", "1e30", 6.0f },
    { "mod0_p1", "1e-400", 0.0f },
    { "mod0_p2", " +0.25", 0.25f },
};
} // namespace

TEST (HostileFiles, BrokenPresetsAndStatesChangeNoParameter)
{
    test::ProcessorFixture f;
    const auto texts = hostileTexts();
    for (const auto& h : texts)
    {
        const auto file = f.presets.folder.getChildFile (juce::String (h.name) + ".xml");
        ASSERT_TRUE (file.create()); // writing no data would delete the file
        if (h.content.getSize() > 0)
            file.replaceWithData (h.content.getData(), h.content.getSize());
    }
    f.processor.refreshUserPresets();
    ASSERT_EQ (f.processor.getNumPrograms(), 31 + (int) texts.size());

    f.processor.setCurrentProgram (3);
    const auto before = allValues (f.processor);
    for (int program = 31; program < f.processor.getNumPrograms(); ++program)
    {
        f.processor.setCurrentProgram (program);
        EXPECT_EQ (allValues (f.processor), before) << f.processor.getProgramName (program);
        // The selection moves to the broken program even though the values stay.
        EXPECT_EQ (f.processor.getCurrentProgram(), program);
    }

    for (const auto& h : texts)
    {
        const auto blob = stateBlob (h.content);
        f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (allValues (f.processor), before) << h.name;
    }
    EXPECT_TRUE (test::parametersAreSane (f.processor));
}

TEST (HostileFiles, NonFiniteValuesAreIgnoredAndHugeOnesClamped)
{
    for (const auto& c : clampedValues)
    {
        test::ProcessorFixture f;
        const auto text = withValue (c.id, c.value);
        const auto blob = stateBlob (textBlock (text));
        f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
        // Without this, a document refused outright could pass unnoticed wherever the starting
        // value equals the expected one.
        EXPECT_EQ (f.plain ("mod0_type"), 6.0f) << c.id;
        EXPECT_EQ (f.plain (c.id), c.expected) << c.id << "=" << c.value;

        test::ProcessorFixture g;
        g.presets.folder.getChildFile ("huge.xml").replaceWithText (text);
        g.processor.refreshUserPresets();
        g.processor.setCurrentProgram (31);
        EXPECT_EQ (g.plain (c.id), c.expected) << c.id << "=" << c.value << " from a file";
    }

    // One non-finite value among good ones: the good ones load, the bad one keeps its value,
    // also from a second child of the same id (the framework reads every one, of any type).
    for (const auto* text : { "<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PARAM id=\"mod0_amt\" value=\"nan\"/></PARAMS>",
                              "<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PARAM id=\"mod0_amt\" value=\"0.3\"/><X id=\"mod0_amt\" value=\"nan\"/></PARAMS>" })
    {
        test::ProcessorFixture f;
        const auto before = f.plain ("mod0_amt");
        const auto blob = stateBlob (textBlock (text));
        f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (f.plain ("mod0_type"), 6.0f) << text;
        // In the second text this also rules out the 0.3 of the first child: one NaN under an id
        // voids the valid value beside it.
        EXPECT_EQ (f.plain ("mod0_amt"), before) << text;
        EXPECT_TRUE (test::parametersAreSane (f.processor)) << text;
    }
}

TEST (HostileFiles, SymlinksAndOddEntriesInTheFolder)
{
    test::ProcessorFixture f;
    const auto& folder = f.presets.folder;
    folder.getChildFile ("real.xml").replaceWithText (validPreset());
    // Declared after the fixture and so destroyed before it, which is what takes the links away
    // ahead of the folder's clean-up.
    Links links;
    const auto link = [&] (const char* name, const juce::String& target)
    { return links.add (target, folder.getChildFile (name)); };
    // symlink doesn't check its target, so a link may point to itself or, like ping, to one that
    // is made a line later.
    ASSERT_TRUE (link ("loop.xml", folder.getChildFile ("loop.xml").getFullPathName()));
    ASSERT_TRUE (link ("ping.xml", folder.getChildFile ("pong.xml").getFullPathName()));
    ASSERT_TRUE (link ("pong.xml", folder.getChildFile ("ping.xml").getFullPathName()));
    ASSERT_TRUE (link ("dangling.xml", folder.getChildFile ("nowhere.xml").getFullPathName()));
    ASSERT_TRUE (link ("folder.xml", folder.getFullPathName()));
    ASSERT_TRUE (link ("alias.xml", folder.getChildFile ("real.xml").getFullPathName()));
    ASSERT_TRUE (link ("sub", folder.getFullPathName()));
    for (int i = 0; i < 200; ++i)
        folder.getChildFile ("junk " + juce::String (i) + ".xml").replaceWithData (garbage (100 + (size_t) i, i).getData(), 100 + (size_t) i);

    f.processor.refreshUserPresets();
    f.processor.setCurrentProgram (5);
    const auto before = allValues (f.processor);
    for (int program = 31; program < f.processor.getNumPrograms(); ++program)
    {
        const auto name = f.processor.getProgramName (program);
        f.processor.setCurrentProgram (program);
        if (name == "real" || name == "alias")
        {
            EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::BoomBap) << name;
            // Loading the good preset replaced the values; going back to program 5 restores the
            // reference for the entries that follow.
            f.processor.setCurrentProgram (5);
        }
        else
        {
            EXPECT_EQ (allValues (f.processor), before) << name;
        }
    }

    // The processor still saves beside all of it.
    EXPECT_TRUE (f.processor.saveUserPreset ("after the mess"));
}

TEST (HostileFiles, UnusablePresetFoldersStillConstruct)
{
    test::TempFolder temp;
    const auto loop = temp.folder.getChildFile ("loop");
    ASSERT_EQ (symlink (loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);
    const auto toFile = temp.folder.getChildFile ("to-file");
    temp.folder.getChildFile ("a file").replaceWithText ("x");
    ASSERT_EQ (symlink (temp.folder.getChildFile ("a file").getFullPathName().toRawUTF8(), toFile.getFullPathName().toRawUTF8()), 0);
    const auto dangling = temp.folder.getChildFile ("dangling");
    ASSERT_EQ (symlink ("/nonexistent/wimbfx", dangling.getFullPathName().toRawUTF8()), 0);

    for (const auto& folder : { loop, loop.getChildFile ("Presets"), toFile, dangling, juce::File ("/proc/self/Presets") })
    {
        QuillonFxAudioProcessor processor (folder);
        EXPECT_EQ (processor.getNumPrograms(), 31) << folder.getFullPathName();
        EXPECT_FALSE (processor.saveUserPreset ("Anything")) << folder.getFullPathName();
        processor.refreshUserPresets();
        EXPECT_EQ (processor.getNumPrograms(), 31);
    }
}

// The file size limit makes the write fail even for root, for whom no folder is read-only.
TEST (HostileFiles, FailedSaveLeavesTheOldPresetIntact)
{
    test::ProcessorFixture f;
    f.setPlain ("output_trim", -12.0f);
    ASSERT_TRUE (f.processor.saveUserPreset ("Keeper"));
    const auto file = f.presets.folder.getChildFile ("Keeper.xml");
    const auto saved = file.loadFileAsString();

    rlimit old {};
    getrlimit (RLIMIT_FSIZE, &old);
    // A write past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error that saveUserPreset can report.
    auto* previous = std::signal (SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    // Only the soft limit drops, because an unprivileged process could not raise a lowered hard
    // limit again.
    tiny.rlim_cur = 100;
    setrlimit (RLIMIT_FSIZE, &tiny);

    f.setPlain ("output_trim", 3.0f);
    // Kept in a local so the limit is lifted before the first EXPECT; it holds for the whole
    // process and would also cut short a test log written to a file.
    const auto outcome = f.processor.saveUserPreset ("Keeper").outcome;

    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, previous);

    EXPECT_EQ (outcome, QuillonFxAudioProcessor::PresetSave::writeFailed);
    EXPECT_EQ (file.loadFileAsString(), saved);
    EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFiles), 1); // no temporary left
    EXPECT_EQ (f.processor.getNumPrograms(), 32);

    // A folder with something in it where the preset would go is not replaced either.
    ASSERT_TRUE (f.presets.folder.getChildFile ("Blocked.xml/inside.txt").create());
    EXPECT_FALSE (f.processor.saveUserPreset ("Blocked"));
    EXPECT_TRUE (f.presets.folder.getChildFile ("Blocked.xml").isDirectory());
    // Counts files directly in the folder, so inside.txt is not among them and Keeper.xml is the
    // one.
    EXPECT_EQ (f.presets.folder.getNumberOfChildFiles (juce::File::findFiles), 1);
}
