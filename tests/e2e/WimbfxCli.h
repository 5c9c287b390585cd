#pragma once

// Runs the wimbfx binary in a fresh folder, as a user would, and reads what it writes.
#include "support/Signals.h"
#include "support/TempFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/wait.h>

namespace test
{
struct Result
{
    int status = -1;
    juce::String out;
};

struct Cli
{
    TempFolder home; // the tool's user presets live under HOME

    // A render that hangs is stopped after a minute and reports status 124.
    Result run (const juce::String& arguments)
    {
        const auto command = "cd " + home.folder.getFullPathName().quoted() + " && HOME=" + home.folder.getFullPathName().quoted()
                             + " timeout -k 5 60 " + juce::String (WIMBFX_CLI).quoted() + " " + arguments + " 2>&1";
        Result result;
        if (auto* pipe = popen (command.toRawUTF8(), "r"))
        {
            char chunk[4096];
            size_t n;
            while ((n = fread (chunk, 1, sizeof (chunk), pipe)) > 0)
                result.out += juce::String::fromUTF8 (chunk, (int) n);
            const int raw = pclose (pipe);
            result.status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
        }
        return result;
    }

    juce::File file (const juce::String& name) const { return home.folder.getChildFile (name); }

    // Every entry of the folder, hidden ones too, sorted, one space between names.
    juce::String names (const juce::String& sub = {}) const
    {
        juce::StringArray all;
        for (const auto& f : (sub.isEmpty() ? home.folder : file (sub)).findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            all.add (f.getFileName());
        all.sort (false);
        return all.joinIntoString (" ");
    }

    void writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, int bits = 32)
    {
        juce::WavAudioFormat wav;
        auto stream = file (name).createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.release(), rate, (unsigned) audio.getNumChannels(), bits, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    juce::AudioBuffer<float> readWav (const juce::String& name, double* rate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file (name)));
        if (reader == nullptr)
            return {};
        if (rate != nullptr)
            *rate = reader->sampleRate;
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }
};
} // namespace test
