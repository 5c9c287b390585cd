// The standalone's settings file checked before the framework's wrapper reads it: only a file
// the wrapper reads safely, with a state the processor takes, stays in place.
#include "core/StandaloneSettings.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace
{
// The wrapper's file with the given text where the saved state goes.
juce::String settingsText (const juce::String& state)
{
    // An empty state leaves out the whole filterState entry, as on a first start. The state goes
    // into the attribute unescaped, so it must not contain quotes or markup.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
           "  <VALUE name=\"shouldMuteInput\" val=\"0\"/>\n"
           "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"\"/>\n  </VALUE>\n"
           + (state.isEmpty() ? juce::String() : "  <VALUE name=\"filterState\" val=\"" + state + "\"/>\n")
           + "</PROPERTIES>\n";
}

// The byte count leaves out the terminating zero, so the block holds just what would be in the
// file.
juce::MemoryBlock bytes (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

// Gives any XML the framing of a real state, so that only the root name can be the reason for a
// refusal. The text must be well formed, because the parse result is used without a check.
juce::MemoryBlock wrapped (const juce::String& xml)
{
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), blob);
    return blob;
}
} // namespace

TEST (StandaloneSettings, OnlyFilesTheWrapperReadsSafelyWithAUsableStateAreReadable)
{
    test::ProcessorFixture f;
    juce::MemoryBlock state;
    f.processor.getStateInformation (state);
    const auto good = state.toBase64Encoding();
    // The framework's text form is the byte count in decimal, a dot, then the encoded bytes. For
    // "3000.abc" count would be "3000." with its dot and digits would be "abc", so the cases can
    // damage one part and leave the other intact.
    const auto count = good.upToFirstOccurrenceOf (".", true, false);
    const auto digits = good.fromFirstOccurrenceOf (".", false, false);

    juce::MemoryBlock garbage (3000);
    // The fixed seed gives the same bytes on each run.
    juce::Random (7).fillBitsRandomly (garbage.getData(), garbage.getSize());
    // The byte 0xff cannot occur in UTF-8. It is an array and not a pointer so that sizeof gives
    // its length, less one for the closing zero.
    static const char badUtf8[] = "<PROPERTIES a=\"\xff\"/>";

    // The size field must agree with the text after it, so -1, 0 and one byte too many are all
    // refused. 4294967295 is 2^32 - 1, which turns into -1 in a signed 32-bit number. In the last
    // case the state alone has maxFileBytes characters, so the text around it takes the file over
    // the limit.
    const struct
    {
        const char* what;
        juce::MemoryBlock content;
        bool readable;
    } cases[] = {
        { "a state from the processor", bytes (settingsText (good)), true },
        { "no state at all (a first start)", bytes (settingsText ({})), true },
        { "size field -1", bytes (settingsText ("-1.")), false },
        { "size field -1 before the text", bytes (settingsText ("-1." + digits)), false },
        { "size field 0", bytes (settingsText ("0.")), false },
        { "size field of 4 GB", bytes (settingsText ("4294967295." + digits)), false },
        { "size field one more than the text holds", bytes (settingsText (juce::String (state.getSize() + 1) + "." + digits)), false },
        { "text cut short", bytes (settingsText (count + digits.dropLastCharacters (3))), false },
        { "a character outside the encoding", bytes (settingsText (count + "!" + digits.substring (1))), false },
        { "no dot", bytes (settingsText (digits)), false },
        { "a blob that is not a state", bytes (settingsText (garbage.toBase64Encoding())), false },
        { "a state of another root", bytes (settingsText (wrapped ("<OTHER/>").toBase64Encoding())), false },
        { "garbage", garbage, false },
        { "empty", {}, false },
        { "malformed UTF-8", juce::MemoryBlock (badUtf8, sizeof (badUtf8) - 1), false },
        { "another root", bytes ("<SETTINGS/>"), false },
        { "a processing instruction before text", bytes ("<PROPERTIES><?x?>text</PROPERTIES>"), false },
        { "a document type", bytes ("<!DOCTYPE p [<!ENTITY e \"e\">]><PROPERTIES/>"), false },
        // Larger than any real file, even when well formed.
        { "4 MB", bytes (settingsText (juce::String::repeatedString ("A", (int) StandaloneSettings::maxFileBytes))), false },
    };

    test::TempFolder temp;
    const auto file = temp.folder.getChildFile ("WIMB FX.settings");
    for (const auto& c : cases)
    {
        // An output stream on an existing file writes at its end, so the file of the previous case
        // has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk() && (c.content.isEmpty() || out.write (c.content.getData(), c.content.getSize()))) << c.what;
        // The stream is still open and buffers its data, so without the flush the check could see
        // only part of the file.
        out.flush();
        EXPECT_EQ (StandaloneSettings::isReadable (file), c.readable) << c.what;
    }
}

TEST (StandaloneSettings, AnUnreadableFileIsKeptAsideAndAGoodOneStays)
{
    test::TempFolder temp;
    const auto file = temp.folder.getChildFile ("WIMB FX.settings");
    // Searches the folder again on each call, so the count can be compared before and after a
    // step.
    const auto asideFiles = [&]
    { return temp.folder.findChildFiles (juce::File::findFiles, false, "WIMB FX.settings.bad-*"); };

    EXPECT_TRUE (StandaloneSettings::setAsideIfUnreadable (file)); // none yet: nothing to do
    EXPECT_FALSE (file.exists());

    // Two bad files in the same second are both kept.
    for (const auto* text : { "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.\"/></PROPERTIES>", "\x01\x02 not settings" })
    {
        file.replaceWithText (text);
        // True does not mean that the file was good. It is returned when there was no file, when a
        // bad one was moved away and when a good one stays.
        EXPECT_TRUE (StandaloneSettings::setAsideIfUnreadable (file)) << text;
        EXPECT_FALSE (file.exists()) << text;
    }
    const auto aside = asideFiles();
    ASSERT_EQ (aside.size(), 2);
    juce::StringArray texts;
    for (const auto& f : aside)
        texts.add (f.loadFileAsString());
    // The order in which the folder lists the files is not relied on, so the contents are sorted.
    // The text starting with byte 1 comes before the one starting with "<".
    texts.sort (false);
    EXPECT_EQ (texts, juce::StringArray ({ "\x01\x02 not settings", "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.\"/></PROPERTIES>" }));

    const auto good = settingsText ({});
    // The line ending is given because the default would turn each "\n" into "\r\n", and the
    // comparison with good would fail.
    file.replaceWithText (good, false, false, "\n");
    EXPECT_TRUE (StandaloneSettings::setAsideIfUnreadable (file));
    EXPECT_EQ (file.loadFileAsString(), good);
    // Still two: a good file is neither moved nor copied aside.
    EXPECT_EQ (asideFiles().size(), 2);
}
