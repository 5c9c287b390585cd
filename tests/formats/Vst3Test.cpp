// The VST3 bundle as a VST3 host sees it, through our host on the framework's VST3 hosting in a
// process of its own: parameters, latency and tail, audio, state and programs.
#include "core/FactoryPresets.h"
#include "support/FormatHosts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using formats::run;

// Hosted and in-process renders are compared sample for sample, so both sides use this one rate
// and block length.
constexpr double sampleRate = 48000.0;
constexpr int block = 256;

// Normalised values by parameter index, as a host sets them.
using HostValues = std::vector<std::pair<int, float>>;

// Each test drives two sides: host() starts the hosting program as a separate process, while
// renderInProcess() and programValues() run the processor directly in the test. The two sides
// exchange audio, values and state only through files in scratch.
class Vst3Host : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every render reads this one file, hosted or in process, so a difference in output can't
        // come from the input.
        ASSERT_TRUE (formats::writeFloatWav (scratch / "in.wav", formats::testInput (24000), sampleRate));
        ASSERT_TRUE ((scratch / "home").createDirectory());
    }

    // The host runs with a home of its own, so no user presets join the programs.
    formats::ProcessResult host (const juce::StringArray& args)
    {
        // The hosting program and the bundle's path come first, so args starts with the host's own
        // command, such as info or render.
        juce::StringArray all { WIMBFX_VST3HOST, WIMBFX_VST3_BUNDLE };
        all.addArray (args);
        return run (formats::withEnvironment ({ "HOME=" + scratch.path ("home") }, all));
    }

    juce::AudioBuffer<float> render (const juce::String& name, const HostValues& values, juce::StringArray extra = {})
    {
        // The values file takes its name from the output file: "first.wav" gives
        // "first.wav.values", which hostValues ("first.wav") reads back.
        juce::StringArray args { "render", scratch.path ("in.wav"), scratch.path (name), "--block", juce::String (block),
                                 "--values-out", scratch.path (name + ".values") };
        // Nine decimals are enough for these values to come back as the same float after the trip
        // through text: 0.8f is written as 0.800000012. Fewer could shift a parameter slightly and
        // break the exact audio comparisons.
        for (const auto& [index, value] : values)
            args.addArray ({ "--param", juce::String (index) + "=" + juce::String (value, 9) });
        args.addArray (extra);
        const auto result = host (args);
        // A fatal assertion can't be used in a function that returns a value, so a failed run is
        // recorded here and the test goes on with whatever readWav returns.
        EXPECT_EQ (result.exitCode, 0) << args.joinIntoString (" ");
        return formats::readWav (scratch / name);
    }

    std::vector<float> hostValues (const juce::String& name)
    {
        std::vector<float> values;
        // A value's position in the result is its parameter index. Blank lines are skipped, as the
        // one after a final newline would otherwise add a zero at the end.
        for (const auto& line : juce::StringArray::fromLines ((scratch / (name + ".values")).loadFileAsString()))
            if (line.isNotEmpty())
                values.push_back (line.getFloatValue());
        return values;
    }

    // The expected audio for render(). The program is selected before the single values are set,
    // so the values win where both touch a parameter; with the default of -1 no program is
    // selected.
    juce::AudioBuffer<float> renderInProcess (const HostValues& values, int program = -1)
    {
        formats::LocalProcessor local (scratch / "presets");
        if (program >= 0)
            local.processor.setCurrentProgram (program);
        const auto& parameters = local.processor.getParameters();
        for (const auto& [index, value] : values)
            parameters[index]->setValueNotifyingHost (value);
        return local.render (formats::readWav (scratch / "in.wav"), sampleRate, block);
    }

    // What a program should set, as normalised values in parameter order, taken from a processor
    // of its own.
    std::vector<float> programValues (int program)
    {
        formats::LocalProcessor local (scratch / "presets");
        local.processor.setCurrentProgram (program);
        std::vector<float> values;
        for (auto* p : local.processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    // The plug-in's own parameter values, read from the component state it hands the host.
    std::vector<float> pluginValues (const juce::File& componentState)
    {
        // The search for the framework's magic bytes lets the wrapper put data of its own in front
        // of the processor's blob. Everything from the match to the end of the file is then handed
        // to a local processor, which decodes it.
        juce::MemoryBlock data;
        componentState.loadFileAsData (data);
        const juce::MemoryBlock magic ("VC2!", 4);
        const auto* start = static_cast<const char*> (data.getData());
        size_t offset = 0;
        // The bound is checked before the comparison, so files shorter than four bytes are never
        // read. Without a match, offset ends where offset + 4 exceeds the size, and the same
        // condition below then skips the restore.
        while (offset + 4 <= data.getSize() && std::memcmp (start + offset, magic.getData(), 4) != 0)
            ++offset;

        formats::LocalProcessor local (scratch / "presets");
        // Program 0 is the known starting point: if no blob is found or the processor refuses it,
        // the values returned are those of program 0.
        local.processor.setCurrentProgram (0);
        if (offset + 4 <= data.getSize())
            local.processor.setStateInformation (start + offset, (int) (data.getSize() - offset));
        std::vector<float> values;
        for (auto* p : local.processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    // Each test has its own folder for the input, renders, state files, the host's home and the
    // local processors' presets.
    formats::ScratchFolder scratch;
};

// Slot 1 Drive, slot 2 Digital, output trim -3 dB, mix 0.9, both cuts on.
const HostValues driveAndDigital { { 0, 1.0f / 16.0f }, { 1, 0.8f }, { 2, 0.7f }, { 4, 0.5f }, { 6, 3.0f / 16.0f }, { 7, 0.6f }, { 9, 0.3f }, { 36, 0.7f }, { 37, 0.9f }, { 38, 0.1f }, { 39, 0.8f } };

// Compares only as many values as expected holds, as the host also lists the wrapper's program
// selector after the processor's parameters. The size check has to be fatal because the loop
// indexes host by expected's size.
void expectValuesNear (const std::vector<float>& host, const std::vector<float>& expected)
{
    ASSERT_GE (host.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (host[i], expected[i], 1.0e-6f) << "parameter " << i;
}
} // namespace

TEST_F (Vst3Host, SeesTheProcessorsParametersLatencyTailAndPrograms)
{
    const auto info = host ({ "info" });
    ASSERT_EQ (info.exitCode, 0);
    const auto lines = juce::StringArray::fromLines (info.output);

    QuillonFxAudioProcessor processor (scratch / "presets");
    const auto& expected = processor.getParameters();

    juce::StringArray ours, extras, names;
    for (const auto& line : lines)
    {
        if (! line.startsWith ("param\t"))
            continue;
        // The fields are the word param, index, name, default value and kind, separated by tabs.
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        const int index = fields[1].getIntValue();
        names.add (fields[2]);
        // An index past the processor's own list belongs to a parameter the wrapper added.
        if (index < expected.size())
        {
            EXPECT_EQ (fields[2], expected[index]->getName (1024)) << index;
            EXPECT_FLOAT_EQ (fields[3].getFloatValue(), expected[index]->getDefaultValue()) << index;
            // Our own bypass is the host's bypass switch.
            EXPECT_EQ (fields[4], index == 40 ? "host-bypass" : "automatable") << index;
            ours.add (fields[2]);
        }
        else
        {
            extras.add (fields[2] + "/" + fields[4]);
        }
    }

    EXPECT_EQ (ours.size(), 41);
    // The VST3 wrapper adds only its program selector after ours, no bypass of its own.
    EXPECT_EQ (extras, juce::StringArray ({ "Program/automatable" }));
    // removeString takes out every match. With 41 parameters of ours and one extra there are 42
    // names, so 41 remain only if a single one was called "Bypass".
    names.removeString ("Bypass");
    EXPECT_EQ (names.size(), ours.size()); // exactly one "Bypass"

    // contains compares whole lines, so a latency of 1440 would not pass for 144.
    EXPECT_TRUE (lines.contains ("latency\t144"));
    EXPECT_TRUE (lines.contains ("tail\t2"));
    EXPECT_TRUE (lines.contains ("inputs\t2"));
    EXPECT_TRUE (lines.contains ("outputs\t2"));
    EXPECT_TRUE (lines.contains ("programs\t" + juce::String (FactoryPresets::count)));
    for (int i = 0; i < FactoryPresets::count; ++i)
        EXPECT_TRUE (lines.contains ("program\t" + juce::String (i) + "\t" + processor.getProgramName (i))) << i;
}

TEST_F (Vst3Host, RendersExactlyAsTheProcessorInProcess)
{
    const std::pair<const char*, HostValues> racks[] = {
        { "drive and digital", driveAndDigital },
        { "bypass switched on after loading", { { 0, 1.0f / 16.0f }, { 1, 1.0f }, { 40, 1.0f } } },
    };

    // The file hosted.wav is written again for each rack, and is read back before the next one
    // starts.
    for (const auto& [what, values] : racks)
    {
        SCOPED_TRACE (what);
        const auto hosted = render ("hosted.wav", values);
        const auto local = renderInProcess (values);
        // Lengths are checked first, so that a host that drops or adds samples is reported as such
        // and not as a difference in sound.
        ASSERT_EQ (hosted.getNumSamples(), local.getNumSamples());
        EXPECT_TRUE (test::identical (hosted, local)) << test::maxAbsDifference (hosted, local);
    }
}

TEST_F (Vst3Host, StateRoundTripsThroughTheHost)
{
    const auto first = render ("first.wav", driveAndDigital, { "--state-out", scratch.path ("state.bin") });
    // No values are passed here, so whatever differs from the defaults has to come from the state
    // file.
    const auto restored = render ("restored.wav", {}, { "--state-in", scratch.path ("state.bin") });

    EXPECT_TRUE (test::identical (first, restored));
    const auto written = hostValues ("first.wav");
    expectValuesNear (hostValues ("restored.wav"), written);
    // Two renders that both ignored the values would also agree with each other, so the first one
    // is checked against what was asked for.
    for (const auto& [index, value] : driveAndDigital)
        EXPECT_NEAR (written[(size_t) index], value, 1.0e-6f) << index;
}

TEST_F (Vst3Host, SwitchesPrograms)
{
    // Racks without Tape: its hiss is random per instance.
    for (const int program : { 3, 7, 30 })
    {
        SCOPED_TRACE (program);
        // The program is checked twice: by the values inside the component's saved state and by
        // the audio it renders.
        const auto hosted = render ("program.wav", {}, { "--program", juce::String (program), "--component-state-out", scratch.path ("program.state") });
        expectValuesNear (pluginValues (scratch / "program.state"), programValues (program));
        EXPECT_TRUE (test::identical (hosted, renderInProcess ({}, program)));
    }
}

TEST_F (Vst3Host, TruncatedOrForeignComponentStateChangesNothing)
{
    render ("reference.wav", driveAndDigital, { "--component-state-out", scratch.path ("good.state") });
    juce::MemoryBlock good;
    ASSERT_TRUE ((scratch / "good.state").loadFileAsData (good));
    // Keeps the cuts below meaningful: with at least 17 bytes, the eight-byte piece is a real
    // truncation.
    ASSERT_GT (good.getSize(), 16u);

    juce::MemoryBlock foreign;
    // This blob has a valid framework header and well-formed XML, so only its root element tells
    // it apart from a state of ours.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SOMETHING_ELSE"), foreign);
    // The last entry gives its length because its bytes include a zero, where a plain C string
    // would end.
    const std::pair<const char*, juce::MemoryBlock> states[] = {
        { "empty", {} },
        { "first half", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "header only", juce::MemoryBlock (good.getData(), 8) },
        { "three quarters", juce::MemoryBlock (good.getData(), good.getSize() * 3 / 4) },
        { "another root element", foreign },
        { "random bytes", juce::MemoryBlock ("\x13\x37\xfe\xed\x00\x01garbage", 13) },
    };

    const auto untouched = programValues (0);
    for (const auto& [what, state] : states)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE ((scratch / "hostile.state").replaceWithData (state.getData(), state.getSize()));
        render ("hostile.wav", {}, { "--component-state", scratch.path ("hostile.state"), "--component-state-out", scratch.path ("after.state") });
        // Both views have to be unchanged: the values the host reports and those in the state the
        // component saves afterwards.
        expectValuesNear (hostValues ("hostile.wav"), untouched);
        expectValuesNear (pluginValues (scratch / "after.state"), untouched);
    }
}
