/*
 * Saves and restores processor states and checks which parts of a blob are accepted. A blob is a
 * small binary frame around XML, which holds the parameters and a note of the current program.
 * Tests either take a blob from a processor or build one by hand with blobOf, load it, and compare
 * all parameter values with those from before or from the source. The rack and the program note
 * are judged separately: a note that cannot be used leaves the program alone while the parameters
 * are still restored.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Builds the frame by hand: four bytes of magic, four bytes of length, the text and a closing
// zero, nine bytes more than the text. A negative storedLength means the true length, while 0 and
// larger values are written as given, even if they are wrong.
juce::MemoryBlock blobOf (const juce::String& xml, int storedLength = -1)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (storedLength >= 0 ? storedLength : (int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    // The flush trims the block to the bytes written. It has to come before the return, while the
    // stream still exists.
    out.flush();
    return block;
}

// Takes the values in parameter order, so lists from two processors can be compared item by item.
std::vector<float> allValues (QuillonFxAudioProcessor& p)
{
    std::vector<float> values;
    for (auto* param : p.getParameters())
        values.push_back (param->getValue());
    return values;
}

const juce::String rackXml = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMS><PARAM id="mod0_type" value="6.0"/><PARAM id="mod0_amt" value="0.25"/><PARAM id="bypass" value="1.0"/></PARAMS>)";
} // namespace

TEST (State, RoundTripRestoresEveryValueExactly)
{
    test::ProcessorFixture source;
    source.setPlain ("mod1_type", 11.0f);
    source.setPlain ("mod1_p1", 0.123456f);
    source.setPlain ("output_trim", -7.25f);
    source.setPlain ("mod5_mute", 1.0f);
    source.setPlain ("cut_hi", 0.333f);

    juce::MemoryBlock blob;
    source.processor.getStateInformation (blob);

    test::ProcessorFixture target;
    // A new target already holds the values of program 0, as the source did. Blanking it makes
    // sure that matching values really come from the blob.
    target.blank();
    target.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // The comparison is exact, so 0.123456 and 0.333 must survive being written as text and read
    // back.
    EXPECT_EQ (allValues (target.processor), allValues (source.processor));
    EXPECT_EQ (target.processor.getCurrentProgram(), 0);
}

TEST (State, BlobLayoutIsTheFrameworkWrapping)
{
    test::ProcessorFixture f;
    juce::MemoryBlock blob;
    f.processor.getStateInformation (blob);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
    // Stops the test if there is no text between the eight header bytes and the closing zero. The
    // subtractions of 9 below are unsigned and would wrap on a shorter blob.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    // The stored length counts only the text, without the header and the closing zero.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const juce::String xml = juce::String::fromUTF8 ((const char*) bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS>"));
    EXPECT_FALSE (xml.containsAnyOf ("\r\n"));
    // "<PARAM " has 7 characters and id=" has 4, so the first id starts 11 further on. The space
    // in the search text keeps it from matching the root "<PARAMS>".
    EXPECT_EQ (xml.indexOf ("mod0_type"), xml.indexOf ("<PARAM ") + 11); // creation order
}

TEST (State, HostileBlobsChangeNothing)
{
    auto good = blobOf (rackXml);
    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
    };
    std::vector<Case> cases;
    cases.push_back ({ "empty", {} });
    // Just the magic and the length, with no text behind them.
    cases.push_back ({ "eight bytes", juce::MemoryBlock (good.getData(), 8) });
    auto swapped = good;
    std::reverse ((char*) swapped.getData(), (char*) swapped.getData() + 4);
    cases.push_back ({ "byte-swapped magic", swapped });
    cases.push_back ({ "zero length", blobOf (rackXml, 0) });
    // The length is patched in place at byte 4, because blobOf takes a negative length to mean the
    // true one.
    auto negative = good;
    *reinterpret_cast<juce::int32*> ((char*) negative.getData() + 4) = -5;
    cases.push_back ({ "negative length", negative });
    cases.push_back ({ "broken xml", blobOf ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"") });
    cases.push_back ({ "other root", blobOf ("<STATE><PARAM id=\"mod0_type\" value=\"6\"/></STATE>") });
    cases.push_back ({ "not xml", blobOf ("\x01\x02\x03 garbage") });
    // 40 bytes are the header and 32 characters of text. The cut falls inside the XML declaration,
    // which is 38 characters long, so not even the root is reached.
    cases.push_back ({ "truncated", juce::MemoryBlock (good.getData(), 40) });

    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        // Each case gets a new processor and its own list of values, so one blob that slips
        // through cannot hide another.
        const auto before = allValues (f.processor);
        f.processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (allValues (f.processor), before) << c.what;
    }
}

TEST (State, StoredLengthBeyondTheDataReadsWhatIsThere)
{
    test::ProcessorFixture f;
    // The header promises 1048576 bytes, far more than there are. Reading stops at the end of the
    // data, and since the XML is complete the state is taken. A wrong length alone is no reason to
    // refuse it.
    const auto blob = blobOf (rackXml, 1 << 20);
    f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (f.plain ("mod0_type"), 6.0f);
}

TEST (State, PartialAndLowerCaseTrees)
{
    const struct
    {
        const char* what;
        const char* xml;
        // 4 and 1 are the values set up before loading, so they mean "left alone". Only the bypass
        // child without a value brings its parameter back to the default 0.
        float expectType, expectBypass;
    } cases[] = {
        { "lower-case root accepted", "<params><PARAM id=\"mod0_type\" value=\"6\"/></params>", 6.0f, 1.0f },
        { "missing child keeps the value", "<PARAMS><PARAM id=\"mod0_type\" value=\"7\"/></PARAMS>", 7.0f, 1.0f },
        { "child without value sets the default", "<PARAMS><PARAM id=\"bypass\"/></PARAMS>", 4.0f, 0.0f },
        { "unknown ids are ignored", "<PARAMS><PARAM id=\"mod9_type\" value=\"3\"/></PARAMS>", 4.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        f.setPlain ("bypass", 1.0f); // program 0 leaves slot 1 on Tape (4)
        const auto blob = blobOf (c.xml);
        f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (f.plain ("mod0_type"), c.expectType) << c.what;
        EXPECT_EQ (f.plain ("bypass"), c.expectBypass) << c.what;
    }
}

TEST (State, UnknownChildrenSurviveTheNextSave)
{
    test::ProcessorFixture f;
    const auto blob = blobOf ("<PARAMS><PARAM id=\"from_a_newer_version\" value=\"3\"/></PARAMS>");
    // An unknown id matches no parameter, but its child stays in the state tree and is written out
    // again, so loading and saving loses nothing.
    f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    juce::MemoryBlock saved;
    f.processor.getStateInformation (saved);
    const auto xml = juce::String::fromUTF8 ((const char*) saved.getData() + 8, (int) saved.getSize() - 9);
    EXPECT_TRUE (xml.contains ("from_a_newer_version"));
}

TEST (State, FixtureFromThisVersionStillLoads)
{
    // A state saved by version 0.1.0 (Glitch Island with a muted slot and trim): must keep loading.
    const auto file = juce::File (WIMBFX_TEST_FIXTURES).getChildFile ("state-0.1.0.bin");
    juce::MemoryBlock blob;
    ASSERT_TRUE (file.loadFileAsData (blob));
    test::ProcessorFixture f;
    f.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    // States store a type as its number, so renumbering ModuleType would make old states load
    // other modules.
    EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::Chorus);
    EXPECT_EQ (f.plain ("mod4_type"), (float) ModuleType::Reverb);
    EXPECT_EQ (f.plain ("mod2_mute"), 1.0f);
    EXPECT_FLOAT_EQ (f.plain ("output_trim"), -3.5f);
}

namespace
{
juce::MemoryBlock stateOf (QuillonFxAudioProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

// Cuts off the eight header bytes and the closing zero. The blob must come from the processor or
// have at least that size.
juce::String xmlOf (const juce::MemoryBlock& blob) { return juce::String::fromUTF8 ((const char*) blob.getData() + 8, (int) blob.getSize() - 9); }
} // namespace

TEST (State, TheProgramComesBackWithTheRackAndKnowsWhetherTheRackWasChanged)
{
    // The factory programs take 0 to 30, so the only user preset in the folder becomes 31. The
    // constant can be used inside the lambdas without being captured.
    const int factory = 31;
    struct Case
    {
        const char* what;
        std::function<void (test::ProcessorFixture&)> before;
        int expectProgram;
        bool expectModified;
    };
    // Modified means that the rack differs from what the program would load. Filling an empty slot
    // or moving a global knob counts, bypass does not, and saving makes the new preset the
    // current, unchanged program.
    const Case cases[] = {
        { "factory program as chosen", [] (auto& f)
          { f.processor.setCurrentProgram (22); },
          22, false },
        { "factory program with a knob turned", [] (auto& f)
          {
             f.processor.setCurrentProgram (22);
             f.setPlain ("mod2_p1", 0.9f); },
          22, true },
        { "factory program with its empty slot filled", [] (auto& f)
          {
             f.processor.setCurrentProgram (22);
             f.setPlain ("mod5_type", (float) ModuleType::Drive); },
          22, true },
        { "the power switch is not a change", [] (auto& f)
          {
             f.processor.setCurrentProgram (22);
             f.setPlain ("bypass", 1.0f); },
          22, false },
        { "user preset as saved", [] (auto& f)
          {
             f.processor.setCurrentProgram (3);
             f.processor.saveUserPreset ("My Crunch 1"); },
          factory, false },
        { "user preset with the output trimmed", [] (auto& f)
          {
             f.processor.setCurrentProgram (3);
             f.processor.saveUserPreset ("My Crunch 1");
             f.setPlain ("output_trim", -3.0f); },
          factory, true },
        { "user preset chosen from the list", [] (auto& f)
          {
             f.processor.saveUserPreset ("My Crunch 1");
             f.processor.setCurrentProgram (5);
             f.processor.setCurrentProgram (factory); },
          factory, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        test::ProcessorFixture source;
        c.before (source);
        const auto blob = stateOf (source.processor);

        // The second processor plays the part of a restart. It is given the same folder, or it
        // could not find the user preset named in the blob.
        QuillonFxAudioProcessor restarted (source.presets.folder);
        restarted.setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (restarted.getCurrentProgram(), c.expectProgram);
        EXPECT_EQ (restarted.isCurrentProgramModified(), c.expectModified);
        // All parameters must come back, including bypass, which is only left out of the
        // comparison for the modified mark.
        EXPECT_EQ (allValues (restarted), allValues (source.processor));
        EXPECT_EQ (source.processor.isCurrentProgramModified(), c.expectModified) << "the running processor agrees";
    }
}

TEST (State, AUserPresetIsFoundByNameAfterTheListChanged)
{
    test::ProcessorFixture source;
    source.processor.saveUserPreset ("My Crunch 1");
    const auto blob = stateOf (source.processor);

    // A preset sorted before it moves it one place down; a deleted one cannot be named.
    source.processor.saveUserPreset ("A first");
    // With "A first" now at 31, "My Crunch 1" has moved to 32. Going by the old number would pick
    // the wrong preset, so the name has to decide.
    QuillonFxAudioProcessor moved (source.presets.folder);
    moved.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (moved.getProgramName (moved.getCurrentProgram()), "My Crunch 1");
    EXPECT_FALSE (moved.isCurrentProgramModified());

    source.presets.folder.getChildFile ("My Crunch 1.xml").deleteFile();
    QuillonFxAudioProcessor gone (source.presets.folder);
    // Starting from 4 and not from 0 tells "program left alone" apart from a fall back to the
    // first program.
    gone.setCurrentProgram (4);
    gone.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (gone.getCurrentProgram(), 4) << "as a state without a program";
    // The rack now holds the blob's values under program 4, but as its true origin is unknown it
    // is not marked as changed.
    EXPECT_FALSE (gone.isCurrentProgramModified());
}

TEST (State, StatesWithoutAUsableProgramRestoreAsBefore)
{
    const auto fixture = juce::File (WIMBFX_TEST_FIXTURES).getChildFile ("state-0.1.0.bin");
    juce::MemoryBlock old;
    ASSERT_TRUE (fixture.loadFileAsData (old));

    // A program is taken only when the note gives a name that can be found. The number 22 is a
    // real program, yet it is not enough beside an unknown name or with no name at all. The
    // 20-digit number does not fit an int and must not turn into a usable index.
    const struct
    {
        const char* what;
        juce::MemoryBlock blob;
        ModuleType expectFirst;
    } cases[] = {
        { "saved by 0.1.0", old, ModuleType::Chorus },
        { "unknown name", blobOf ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PROGRAM name=\"No Such\" number=\"22\"/></PARAMS>"), (ModuleType) 6 },
        { "number out of range", blobOf ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PROGRAM name=\"\" number=\"99999\"/></PARAMS>"), (ModuleType) 6 },
        { "number too long for an int", blobOf ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PROGRAM name=\"\" number=\"99999999999999999999\"/></PARAMS>"), (ModuleType) 6 },
        { "no name", blobOf ("<PARAMS><PARAM id=\"mod0_type\" value=\"6\"/><PROGRAM number=\"22\"/></PARAMS>"), (ModuleType) 6 },
    };
    for (const auto& c : cases)
    {
        test::ProcessorFixture f;
        f.processor.setCurrentProgram (8); // "Mushrooms" starts on Tremolo
        f.processor.setStateInformation (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (f.processor.getCurrentProgram(), 8) << c.what;
        EXPECT_FALSE (f.processor.isCurrentProgramModified()) << c.what << ": unknown, so not marked";
        EXPECT_EQ (f.plain ("mod0_type"), (float) c.expectFirst) << c.what << ": the rack itself is restored";
    }
}

TEST (State, TheProgramNoteNeverReachesAPresetFileNorPilesUp)
{
    test::ProcessorFixture f;
    f.processor.setCurrentProgram (22);
    const auto blob = stateOf (f.processor);
    // Loading the same state several times would leave several notes in the tree if an old one
    // were not replaced or removed.
    for (int i = 0; i < 3; ++i)
        f.processor.setStateInformation (blob.getData(), (int) blob.getSize());

    const auto saved = xmlOf (stateOf (f.processor));
    // The first and last places are equal when the note occurs once, but also when it is absent,
    // as both are then -1. The next check rules out the second case.
    EXPECT_EQ (saved.indexOf ("<PROGRAM "), saved.lastIndexOf ("<PROGRAM "));
    EXPECT_TRUE (saved.contains ("<PROGRAM name=\"Molasses\" number=\"22\"/>"));

    ASSERT_TRUE (f.processor.saveUserPreset ("Plain"));
    // A preset file describes only the rack. A note inside it would carry the name and number of
    // another program along with it.
    EXPECT_FALSE (f.presets.folder.getChildFile ("Plain.xml").loadFileAsString().contains ("PROGRAM"));
}
