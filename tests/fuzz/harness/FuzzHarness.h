#pragma once

// What the fuzz targets feed to the processor and the command line, shared by the libFuzzer
// programs and the test that replays their corpora. Each entry returns false when an input left
// the processor in a state the audio thread must never see.
#include "core/PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <cstdint>

namespace fuzz
{
class Harness
{
public:
    // User presets go to the given folder, which must exist.
    explicit Harness (const juce::File& presetFolder);

    // A host's state blob. An odd first byte wraps the rest in the framework's header, so the
    // fuzzer can work on the XML without first finding the header.
    bool loadState (const uint8_t* data, size_t size);

    // The bytes as the one user preset file, loaded as its program.
    bool loadPreset (const uint8_t* data, size_t size);

    // wimbfx arguments one per line, as bytes, then optionally a NUL byte and the content of the
    // preset file that --preset and the user preset "fuzz" read.
    bool commandLine (const uint8_t* data, size_t size);

    // The bytes as an audio file given to `wimbfx render`: checked, opened and read as the tool
    // reads its input. False when a file got through that the render must never see.
    bool readAudio (const uint8_t* data, size_t size);

private:
    void writePreset (const uint8_t* data, size_t size);
    bool sane();

    juce::File folder;
    QuillonFxAudioProcessor processor;
    juce::File presetFile;
    juce::File audioFile;
    juce::AudioFormatManager formats;
};
} // namespace fuzz
