// The LV2 bundle as LV2 hosts see it: its Turtle, its description through lilv, and renders,
// state and presets through our lilv host in a process of its own.
#include "core/FactoryPresets.h"
#include "support/FormatHosts.h"

#include <gtest/gtest.h>

namespace
{
using formats::run;
using formats::Settings;

// Switches are written as whole numbers, as the command-line tool wants them.
juce::String number (float value)
{
    // 1.0f becomes 1 and -3.0f becomes -3, while 0.7f keeps seven decimals as 0.7000000. The cast
    // needs whole values that fit an int.
    return value == std::round (value) ? juce::String ((int) value) : juce::String (value, 7);
}

const juce::File bundle { WIMBFX_LV2_BUNDLE };

// The bundle path has to come before the command. Tests use the built bundle unless they pass a
// copy of their own.
juce::StringArray lv2Host (const juce::StringArray& args, const juce::File& lv2Bundle = bundle)
{
    juce::StringArray all { WIMBFX_LV2HOST, lv2Bundle.getFullPathName() };
    all.addArray (args);
    return all;
}

// Picks one kind of record from the host's tab-separated output and drops its first field: with
// the prefix latency, a line of latency, tab, 144 gives 144. The tab is part of the match, so a
// longer word that begins with the prefix is not taken.
juce::StringArray lines (const juce::String& text, const juce::String& prefix)
{
    juce::StringArray result;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (prefix + "\t"))
            result.add (line.fromFirstOccurrenceOf ("\t", false, false));
    return result;
}

// The label follows a further field, which is cut off here as well. Sorting makes the result
// independent of the order in which the host lists presets.
juce::StringArray presetLabels (const juce::String& info)
{
    juce::StringArray labels;
    for (const auto& preset : lines (info, "preset"))
        labels.add (preset.fromFirstOccurrenceOf ("\t", false, false));
    labels.sort (false);
    return labels;
}

// Sorted case-sensitively, as presetLabels does; the two arrays are compared element by element,
// so both must use the same order.
juce::StringArray factoryNames()
{
    juce::StringArray names;
    for (const auto& preset : FactoryPresets::all())
        names.add (preset.name);
    names.sort (false);
    return names;
}

// The minimum count keeps an empty or missing folder from passing with nothing checked. Its ASSERT
// leaves only this helper, so the calling test carries on after a failure.
void expectParsesWithSerdi (const juce::File& folder)
{
    const auto files = folder.findChildFiles (juce::File::findFiles, false, "*.ttl");
    ASSERT_GE (files.size(), 3);
    for (const auto& file : files)
    {
        const auto result = run ({ "serdi", "-i", "turtle", "-o", "ntriples", file.getFullPathName() }, true);
        EXPECT_EQ (result.exitCode, 0) << file.getFileName() << ": " << result.output.getLastCharacters (400);
    }
}

// Renders one input file through the LV2 host and through the command-line tool, so that a test
// can compare the two results sample by sample.
class Lv2Render : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (formats::writeFloatWav (scratch / "in.wav", formats::testInput (24000), 48000.0)); }

    // Renders through the LV2 host; returns the host's output and checks that it ran.
    juce::AudioBuffer<float> renderLv2 (const juce::String& name, const Settings& settings, juce::StringArray extra = {}, int block = 256)
    {
        juce::StringArray args { "render", scratch.path ("in.wav"), scratch.path (name), "--block", juce::String (block) };
        for (const auto& [id, value] : settings)
            args.addArray ({ "--set", id + "=" + number (value) });
        args.addArray (extra);
        // Each render replaces the stored output, so reportedLatency speaks for the latest LV2 run
        // only.
        hostOutput = run (lv2Host (args));
        EXPECT_EQ (hostOutput.exitCode, 0) << args.joinIntoString (" ");
        return formats::readWav (scratch / name);
    }

    // Takes the same arguments as renderLv2 so that a test can pass one case to both. It asks for
    // 32 bits because the step of a 16-bit file, about 3.1e-5, would exceed the 1e-6 the tests
    // allow.
    juce::AudioBuffer<float> renderCli (const juce::String& name, const Settings& settings, juce::StringArray extra = {}, int block = 256)
    {
        juce::StringArray args { WIMBFX_CLI, "render", scratch.path ("in.wav"), scratch.path (name), "--raw", "--bits", "32", "--quiet", "--block", juce::String (block) };
        for (const auto& [id, value] : settings)
            args.addArray ({ "--set", id + "=" + number (value) });
        args.addArray (extra);
        // HOME points into the scratch folder, which keeps the user's own files there out of the
        // result.
        const auto result = run (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, args), true);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        return formats::readWav (scratch / name);
    }

    // Needs a renderLv2 call first. Without a latency line the array gives an empty string and
    // this returns 0, which fails the comparison instead of crashing.
    int reportedLatency() const { return lines (hostOutput.output, "latency")[0].getIntValue(); }

    formats::ScratchFolder scratch;
    formats::ProcessResult hostOutput;
};

// Besides two modules it sets the trim, the mix and both cuts, so comparisons cover values that
// belong to no slot. It mixes whole, fractional and negative numbers.
const Settings driveAndDigital { { "mod0_type", 1.0f }, { "mod0_amt", 0.8f }, { "mod0_p1", 0.7f }, { "mod0_style", 2.0f }, { "mod1_type", 3.0f }, { "mod1_amt", 0.6f }, { "mod1_p2", 0.3f }, { "output_trim", -3.0f }, { "chain_mix", 0.9f }, { "cut_lo", 0.1f }, { "cut_hi", 0.8f } };
} // namespace

TEST (Lv2Bundle, EveryTurtleFileParses)
{
    expectParsesWithSerdi (bundle);
}

TEST (Lv2Bundle, LilvToolsListThePluginWithPortsAndPresets)
{
    const auto path = "LV2_PATH=" + bundle.getParentDirectory().getFullPathName();
    EXPECT_TRUE (run (formats::withEnvironment ({ path }, { "lv2ls" })).output.contains (WIMBFX_LV2_URI));
    EXPECT_TRUE (juce::String (WIMBFX_LV2_URI).startsWith ("https://"));

    const auto info = run (formats::withEnvironment ({ path }, { "lv2info", WIMBFX_LV2_URI }));
    ASSERT_EQ (info.exitCode, 0);
    for (const auto* expected : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2", "latency", "enabled", "Presets:" })
        EXPECT_TRUE (info.output.contains (expected)) << expected;
    for (const auto& name : factoryNames())
        EXPECT_TRUE (info.output.contains (name)) << name.toStdString();
}

TEST (Lv2Bundle, DescribesItselfAsAnEffectWithUnitsAndNoFileForAnAddress)
{
    // lilv names classes from the core bundle, which hosts always have on their path.
    const auto path = "LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2";
    const auto info = run (formats::withEnvironment ({ path }, { "lv2info", WIMBFX_LV2_URI }));
    ASSERT_EQ (info.exitCode, 0);
    // Returns what follows the colon on the first matching line, or an empty string if there is
    // none. The colon is part of the match, so Author does not pick up the Author Email line.
    const auto field = [&info] (const char* name)
    {
        for (const auto& line : juce::StringArray::fromLines (info.output))
            if (line.trim().startsWith (juce::String (name) + ":"))
                return line.fromFirstOccurrenceOf (":", false, false).trim();
        return juce::String();
    };
    EXPECT_EQ (field ("Class"), "Simulator Plugin");
    EXPECT_EQ (field ("Author"), "WIMB");
    // Holds both when the line is absent and when nothing follows its colon.
    EXPECT_EQ (field ("Author Email"), "");

    const auto turtle = bundle.getChildFile ("dsp.ttl").loadFileAsString();
    // Cuts the text from the trim's symbol to the next closing bracket, so that a unit on a later
    // port cannot satisfy the check.
    const auto trim = turtle.fromFirstOccurrenceOf ("lv2:symbol \"output_trim\"", false, false).upToFirstOccurrenceOf ("]", false, false);
    EXPECT_TRUE (trim.contains ("units:unit units:db"));
    // The first and last positions agree only if the unit occurs once, so no other port claims
    // decibels. Both would be -1 if it were absent, which the line above rules out.
    EXPECT_EQ (turtle.indexOf ("units:db"), turtle.lastIndexOf ("units:db"));
}

TEST (Lv2Bundle, DescribesEveryParameterAsTheProcessorHasIt)
{
    const auto info = run (lv2Host ({ "info" }));
    ASSERT_EQ (info.exitCode, 0);

    std::map<juce::String, juce::StringArray> described;
    for (const auto& line : lines (info.output, "param"))
    {
        auto fields = juce::StringArray::fromTokens (line, "\t", "");
        // The fields are id, name, minimum, maximum and default, then one label=value entry per
        // menu item. A repeated id overwrites its earlier line, so the map's size counts distinct
        // parameters.
        described[fields[0]] = fields;
    }

    formats::ScratchFolder scratch;
    QuillonFxAudioProcessor processor (scratch / "presets");
    // Equal counts, together with the lookup of each id below, show that neither side has a
    // parameter the other lacks.
    ASSERT_EQ (described.size(), processor.getParameters().size());

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        ASSERT_NE (ranged, nullptr);
        // The lookup creates an empty entry for an id the bundle does not describe; the size check
        // that follows turns that into a failure.
        const auto& fields = described[ranged->getParameterID()];
        ASSERT_GE (fields.size(), 5) << ranged->getParameterID();
        EXPECT_EQ (fields[1], ranged->getName (1024));
        // The bundle gives plain values, whereas getValue() runs from 0 to 1, hence the range here
        // and the conversion for the default below.
        EXPECT_FLOAT_EQ (fields[2].getFloatValue(), ranged->getNormalisableRange().start);
        EXPECT_FLOAT_EQ (fields[3].getFloatValue(), ranged->getNormalisableRange().end);
        // Hosts start a new instance's ports at these: the rack it holds, program 0.
        EXPECT_FLOAT_EQ (fields[4].getFloatValue(), ranged->convertFrom0to1 (ranged->getValue()));

        // A host's menu entry must send the plain value of that entry. The entries are fixed, so a
        // style menu lists the letters; the text a host shows beside it follows the slot's module.
        for (int i = 5; i < fields.size(); ++i)
        {
            // Split at the last equals sign, so a label may contain one itself: Drive=1 gives the
            // label Drive and the value 1.
            const auto label = fields[i].upToLastOccurrenceOf ("=", false, false);
            const auto value = fields[i].fromLastOccurrenceOf ("=", false, false).getFloatValue();
            // The plain value of a choice is its index, so Boom Bap=16 must name choices[16].
            // Other parameters are checked through the text they show for that value.
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
                EXPECT_EQ (choice->choices[juce::roundToInt (value)], label) << ranged->getParameterID() << " " << fields[i];
            else
                EXPECT_EQ (ranged->getText (ranged->convertTo0to1 (value), 1024), label) << ranged->getParameterID() << " " << fields[i];
        }
    }

    // The loop compares the bundle with a live processor, so a change to both would pass there.
    // These fixed values would show it, and as strings they also catch a default written with
    // stray digits.
    EXPECT_EQ (described["mod0_amt"][4], "0.6");
    EXPECT_EQ (described["mod0_p1"][4], "0.18");
    EXPECT_TRUE (described["mod0_type"].contains ("Drive=1"));
    EXPECT_TRUE (described["mod5_type"].contains ("Boom Bap=16"));
    EXPECT_EQ (presetLabels (info.output), factoryNames());
}

TEST_F (Lv2Render, MatchesTheCommandLineRender)
{
    struct Case
    {
        const char* what;
        Settings settings;
        int block;
    };

    // The last case leaves slot 0 empty and mutes slot 2, so only slot 1 is left to make the sound
    // that the level check below asks for.
    const Case cases[] = {
        { "drive and digital rack", driveAndDigital, 256 },
        { "odd block length", driveAndDigital, 100 },
        { "muted slot and empty first slot", { { "mod0_type", 0.0f }, { "mod1_type", 1.0f }, { "mod1_amt", 1.0f }, { "mod2_type", 3.0f }, { "mod2_mute", 1.0f } }, 512 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto lv2 = renderLv2 ("lv2.wav", c.settings, {}, c.block);
        const auto cli = renderCli ("cli.wav", c.settings, {}, c.block);
        ASSERT_EQ (lv2.getNumSamples(), 24000);
        ASSERT_EQ (cli.getNumSamples(), 24000);
        // The limit is about -120 dB of full scale: it lets rounding through but not an audible
        // difference.
        EXPECT_LE (test::maxAbsDifference (lv2, cli), 1.0e-6f);
        EXPECT_GT (test::rms (lv2, 0), 0.01);
        EXPECT_EQ (reportedLatency(), 144);
    }
}

TEST_F (Lv2Render, ReportsTheLimiterLookAheadAtEachRate)
{
    // The figures fit a look-ahead of 3 ms: 44100 * 0.003 is 132.3, reported as 132, and 96000 *
    // 0.003 is 288. At 48 kHz the same time gives the 144 that other tests expect.
    for (const auto& [rate, latency] : { std::pair { 44100.0, 132 }, { 96000.0, 288 } })
    {
        // Replaces the file from SetUp, since renderLv2 reads that fixed name. The input can be
        // short because only the latency is looked at.
        ASSERT_TRUE (formats::writeFloatWav (scratch / "in.wav", formats::testInput (4096), rate));
        renderLv2 ("out.wav", {});
        EXPECT_EQ (reportedLatency(), latency) << rate;
    }
}

TEST_F (Lv2Render, SavedStateRestoresTheRack)
{
    const auto first = renderLv2 ("first.wav", driveAndDigital, { "--save", scratch.path ("state.ttl"), "--save-blob", scratch.path ("first.blob") });
    // This run is a new process with no settings of its own, so whatever matches the first render
    // came through state.ttl.
    const auto restored = renderLv2 ("restored.wav", {}, { "--restore", scratch.path ("state.ttl"), "--save-blob", scratch.path ("restored.blob") });

    EXPECT_TRUE ((scratch / "state.ttl").loadFileAsString().contains ("StateString"));
    EXPECT_EQ ((scratch / "restored.blob").loadFileAsString(), (scratch / "first.blob").loadFileAsString());
    EXPECT_TRUE (test::identical (first, restored));

    // Equal blobs show only that the two runs agree. Loading one into a local processor checks
    // that it holds the values that were set.
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding ((scratch / "restored.blob").loadFileAsString()));
    formats::LocalProcessor local (scratch / "presets");
    local.processor.setStateInformation (blob.getData(), (int) blob.getSize());
    const auto values = local.plainValues();
    for (const auto& [id, value] : driveAndDigital)
        EXPECT_NEAR (values.at (id), value, 1.0e-6f) << id;
}

TEST_F (Lv2Render, PresetAppliesTheFactoryProgram)
{
    // Racks without Tape: its hiss is random per instance.
    for (const auto* name : { "Glitch Island", "Jack & Jill", "Time Warp" })
    {
        SCOPED_TRACE (name);
        // The LV2 host gets the preset by its label and the command-line tool the program by its
        // name, with no other settings, so a preset stored with wrong values shows up as a
        // difference in sound.
        const auto lv2 = renderLv2 ("preset.wav", {}, { "--preset", name, "--save-blob", scratch.path ("preset.blob") });
        const auto cli = renderCli ("program.wav", {}, { "--program", name });
        EXPECT_LE (test::maxAbsDifference (lv2, cli), 1.0e-6f);
    }
}

TEST_F (Lv2Render, TruncatedOrForeignStateChangesNothing)
{
    // With nothing set or restored, this blob is the state of an untouched instance, which every
    // case below must end with.
    renderLv2 ("reference.wav", {}, { "--save-blob", scratch.path ("good.blob") });
    const auto good = (scratch / "good.blob").loadFileAsString();
    ASSERT_TRUE (good.isNotEmpty());

    juce::MemoryBlock validBlob;
    ASSERT_TRUE (validBlob.fromBase64Encoding (good));
    juce::MemoryBlock halfBlob (validBlob.getData(), validBlob.getSize() / 2);
    juce::MemoryBlock foreignXml;
    // A well-formed blob in JUCE's own wrapping, wrong only in the name of its root element.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMETHING_ELSE"), foreignXml);

    // The two halved entries fail at different stages. JUCE's base64 text begins with the byte
    // count, so the cut text still announces the full size, while half a blob is encoded afresh
    // with its true size and decodes without complaint.
    const std::pair<const char*, juce::String> states[] = {
        { "empty", "" },
        { "truncated text", good.substring (0, good.length() / 2) },
        { "not base64", "<<not a state>>" },
        { "half a blob", halfBlob.toBase64Encoding() },
        { "another root element", foreignXml.toBase64Encoding() },
        { "eight bytes", juce::MemoryBlock (validBlob.getData(), 8).toBase64Encoding() },
    };

    for (const auto& [what, text] : states)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE ((scratch / "hostile.blob").replaceWithText (text));
        // renderLv2 also expects exit code 0, so the host must get through the render after a bad
        // state and not merely stop.
        renderLv2 ("hostile.wav", {}, { "--restore-blob", scratch.path ("hostile.blob"), "--save-blob", scratch.path ("after.blob") });
        EXPECT_EQ ((scratch / "after.blob").loadFileAsString(), good);
    }
}

// The host's enabled port and our own bypass each pass the input delayed by the latency the
// port reports, and neither overrides the other.
TEST_F (Lv2Render, DisabledOrBypassedPluginPassesTheInputDelayedByItsLatency)
{
    auto bypassed = driveAndDigital;
    bypassed.emplace_back ("bypass", 1.0f);
    // The first entry keeps the rack's own bypass unset and turns the plug-in off from the host;
    // the second does the reverse.
    const std::pair<const char*, juce::AudioBuffer<float>> renders[] = {
        { "host disables it", renderLv2 ("disabled.wav", driveAndDigital, { "--disable" }) },
        { "bypass set", renderLv2 ("bypassed.wav", bypassed) },
    };

    // 144 samples is the latency reported at 48 kHz. At that rate the 15 ms crossfade lasts 48 *
    // 15 = 720 samples, which is where the comparison below starts.
    const auto in = test::delayed (formats::readWav (scratch / "in.wav"), 144);
    for (const auto& [what, out] : renders)
    {
        SCOPED_TRACE (what);
        ASSERT_EQ (out.getNumSamples(), in.getNumSamples());
        ASSERT_EQ (out.getNumChannels(), in.getNumChannels());

        // The plug-in starts running and is bypassed from the host's first block: one 15 ms
        // crossfade, then the input exactly.
        for (int c = 0; c < in.getNumChannels(); ++c)
            for (int s = 720; s < in.getNumSamples(); ++s)
                ASSERT_EQ (out.getSample (c, s), in.getSample (c, s)) << c << " " << s;
    }
}

// The Turtle comes from the processor alone, whatever the builder's home holds or lacks.
TEST (Lv2Turtle, GeneratesTheSameBundleWithoutDisplayOrWithTheBuildersPresets)
{
    // This home holds user presets, two of them with a quote or a backslash in the name,
    // characters that Turtle strings must escape. None of them may reach the generated bundle.
    formats::ScratchFolder scratch;
    const auto presets = scratch / "home/.config/WIMB FX/Presets";
    ASSERT_TRUE (presets.createDirectory());
    for (const auto& name : { "Say \"hi\"", "back\\slash", "Mine" })
        ASSERT_TRUE (presets.getChildFile (juce::String (name) + ".xml").replaceWithText ("<PARAMS/>"));

    // No folder can be created under /proc, so the first round runs with a home that neither
    // exists nor can be made.
    for (const auto& home : { juce::String ("/proc/no-home"), scratch.path ("home") })
    {
        SCOPED_TRACE (home);
        const auto copy = scratch / "WIMB FX.lv2";
        // Both rounds use the same folder, so files from the first must be gone before the second.
        copy.deleteRecursively();
        ASSERT_TRUE (bundle.copyDirectoryTo (copy));
        // With the copied Turtle removed, the comparison below can only pass on files the
        // generator wrote in this round.
        for (const auto& ttl : copy.findChildFiles (juce::File::findFiles, false, "*.ttl"))
            ASSERT_TRUE (ttl.deleteFile());

        const auto library = juce::File (WIMBFX_LV2_LIBRARY).getFileName();
        const auto result = run (formats::withEnvironment ({ "-u", "DISPLAY", "HOME=" + home }, { WIMBFX_LV2TTL, copy.getFullPathName(), library }));
        ASSERT_EQ (result.exitCode, 0) << result.output;
        expectParsesWithSerdi (copy);
        for (const auto* name : { "manifest.ttl", "dsp.ttl", "presets.ttl", "ui.ttl" })
            EXPECT_EQ (copy.getChildFile (name).loadFileAsString(), bundle.getChildFile (name).loadFileAsString()) << name;
        // Loads the regenerated copy through the host as well, so that its presets are found by
        // lilv and not just equal as text.
        EXPECT_EQ (presetLabels (run (lv2Host ({ "info" }, copy)).output), factoryNames());
    }
}
