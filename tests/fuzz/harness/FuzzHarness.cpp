/*
 * Turns raw bytes into each kind of outside input the plug-in and the command line tool accept,
 * and reports whether the outcome is acceptable. One processor and two files in the preset folder
 * are reused from call to call, so an input starts from whatever state the one before it left. The
 * state, preset and command line entries end in sane(), unless the input is refused earlier, while
 * the audio entry checks only the opened reader. A refusal counts as acceptable when it comes with
 * a message.
 */
#include "fuzz/harness/FuzzHarness.h"

#include "CommandLine.h"
#include "InputFile.h"
#include "support/RackAutomation.h"

#include <algorithm>
#include <string>
#include <vector>

namespace fuzz
{
namespace
{
    std::vector<float> allValues (QuillonFxAudioProcessor& p)
    {
        std::vector<float> values;
        for (auto* param : p.getParameters())
            values.push_back (param->getValue());
        return values;
    }
} // namespace

// The preset file has to exist before refreshUserPresets() looks for it, as loadPreset() selects
// it by its place after the factory programs. Its content can be empty here, since later inputs
// replace it.
Harness::Harness (const juce::File& presetFolder)
    : folder (presetFolder), processor (presetFolder), presetFile (presetFolder.getChildFile ("fuzz.xml")), audioFile (presetFolder.getChildFile ("fuzz-input"))
{
    formats.registerBasicFormats();
    writePreset (nullptr, 0);
    processor.refreshUserPresets();
}

void Harness::writePreset (const uint8_t* data, size_t size)
{
    // JUCE opens an existing file for appending, so the position is reset and the old content cut
    // off. With size 0 the file stays, but empty.
    juce::FileOutputStream out (presetFile);
    out.setPosition (0);
    out.truncate();
    if (size > 0)
        out.write (data, size);
}

bool Harness::sane()
{
    if (! test::parametersAreSane (processor))
        return false;

    // Whatever was loaded, saving and restoring it reproduces every value.
    juce::MemoryBlock blob;
    // The comparison is exact, so even a rounding step between saving and restoring makes the
    // input fail.
    processor.getStateInformation (blob);
    const auto before = allValues (processor);
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return allValues (processor) == before;
}

bool Harness::loadState (const uint8_t* data, size_t size)
{
    // The size test comes first, so an empty input never reads data[0] and goes to the processor
    // as it is.
    if (size > 0 && (data[0] & 1) != 0)
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        // The first byte only chooses this path and is dropped. Five input bytes give a magic
        // number, a length of 4, the four remaining bytes and a closing zero, 13 bytes in all.
        out.writeInt (0x21324356);
        out.writeInt ((int) size - 1);
        out.write (data + 1, size - 1);
        out.writeByte (0);
        // Flushing trims blob to what was written; until then it may be larger than its content.
        out.flush();
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
    }
    else
    {
        processor.setStateInformation (data, (int) size);
    }
    return sane();
}

bool Harness::loadPreset (const uint8_t* data, size_t size)
{
    writePreset (data, size);
    const int program = processor.getFactoryPresetCount();
    processor.setCurrentProgram (program);
    // The program has to stay selected even when the file's content is unusable.
    return processor.getCurrentProgram() == program && sane();
}

bool Harness::commandLine (const uint8_t* data, size_t size)
{
    const auto* end = data + size;
    const auto* nul = std::find (data, end, (uint8_t) 0);
    // For "a", newline, "b", NUL, "x", nul is at 3 and the preset gets 5 - 3 - 1 = 1 byte. Without
    // a NUL the preset is emptied, so nothing remains from the previous input.
    writePreset (nul == end ? nullptr : nul + 1, nul == end ? 0 : (size_t) (end - nul - 1));

    // As the process would receive them: separate byte strings after the program name.
    std::vector<std::string> lines { "wimbfx" };
    // An empty line in the middle becomes an empty argument, while a newline at the very end adds
    // none.
    for (const auto* start = data; start < nul;)
    {
        const auto* endOfLine = std::find (start, nul, (uint8_t) '\n');
        lines.emplace_back (start, endOfLine);
        start = endOfLine + 1;
    }
    // These pointers refer to the strings in lines, which must not change from here on.
    std::vector<const char*> argv;
    for (const auto& line : lines)
        argv.push_back (line.c_str());

    juce::StringArray args;
    if (const auto failure = wimbfx::readArguments ((int) argv.size(), argv.data(), args))
        return failure->message.isNotEmpty();

    auto parsed = wimbfx::parseCommandLine (args);
    if (parsed.failure)
        return parsed.failure->message.isNotEmpty();

    // The fuzzer names files at random; only ours is read.
    auto& rack = parsed.command.rack;
    if (rack.presetFile.isNotEmpty())
        rack.presetFile = presetFile.getFullPathName();

    // An acceptable failure does not end the check: options applied before it must still leave the
    // processor sane.
    if (const auto failure = wimbfx::applyRackOptions (processor, rack))
        if (failure->message.isEmpty() || (failure->status != wimbfx::ioError && failure->status != wimbfx::usageError))
            return false;

    return sane();
}
bool Harness::readAudio (const uint8_t* data, size_t size)
{
    {
        // The block closes the stream, which puts its buffered bytes on disk before the file is
        // opened for reading.
        juce::FileOutputStream out (audioFile);
        out.setPosition (0);
        out.truncate();
        if (size > 0)
            out.write (data, size);
    }

    const auto opened = wimbfx::openInput (audioFile, formats);
    if (opened.reader == nullptr)
        return opened.problem.isNotEmpty();

    auto& reader = *opened.reader;
    const auto length = reader.lengthInSamples;
    // Written as a negated range, the rate test also catches a rate that is not a number. The last
    // test limits the claimed length by the input's size: 100 bytes may announce up to 413,695
    // samples.
    if (reader.numChannels < 1 || reader.numChannels > 2 || ! (reader.sampleRate >= wimbfx::minSampleRate && reader.sampleRate <= wimbfx::maxSampleRate)
        || length < 0 || length / 4096 > (juce::int64) size)
        return false;

    // The start and the end, as a render reads them, block by block.
    constexpr int block = 4096;
    juce::AudioBuffer<float> buffer ((int) reader.numChannels, block);
    // A length of 10,000 is read from 0, 4096 and 5904. A length of 3000 gives a negative count at
    // 4096, which is skipped, and reads the start twice.
    for (const juce::int64 from : { (juce::int64) 0, (juce::int64) block, std::max<juce::int64> (0, length - block) })
    {
        const int n = (int) std::min<juce::int64> (block, length - from);
        if (n > 0)
            reader.read (&buffer, 0, n, from, true, reader.numChannels > 1);
    }
    return true;
}
} // namespace fuzz
