#pragma once

// Opens an audio file for rendering only after its header has been checked against what the
// readers really decode, so a hostile or damaged header is refused before it is believed.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace wimbfx
{
constexpr double minSampleRate = 8000.0;
constexpr double maxSampleRate = 768000.0;

struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String problem; // when there is no reader: why, to follow "input 'NAME' "
};

// WAV (RIFF and RF64), AIFF/AIFC, FLAC and Ogg Vorbis, mono or stereo, told apart by their
// first bytes rather than the file name.
OpenedInput openInput (const juce::File& file, juce::AudioFormatManager& formats);
} // namespace wimbfx
