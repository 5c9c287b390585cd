#pragma once

// Helpers for tests that drive the built plug-in products as separate processes: running a
// program, scratch folders, float WAV files and in-process reference renders.
#include "core/PluginProcessor.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <map>

namespace formats
{
struct ProcessResult
{
    int exitCode = -1;
    juce::String output;
};

// Runs a program to completion; its standard output (and standard error if asked) is returned.
inline ProcessResult run (const juce::StringArray& args, bool withStdErr = false, int timeoutMs = 120000)
{
    juce::ChildProcess process;
    ProcessResult result;
    if (! process.start (args, juce::ChildProcess::wantStdOut | (withStdErr ? juce::ChildProcess::wantStdErr : 0)))
        return result;

    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (timeoutMs))
        result.exitCode = (int) process.getExitCode();
    else
        process.kill();
    return result;
}

// The same command run through env(1) with some variables changed.
inline juce::StringArray withEnvironment (const juce::StringArray& assignments, const juce::StringArray& args)
{
    juce::StringArray all { "/usr/bin/env" };
    all.addArray (assignments);
    all.addArray (args);
    return all;
}

// A folder that is removed with everything in it when the test ends.
struct ScratchFolder
{
    ScratchFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wimbfx-formats-" + juce::Uuid().toString());
        folder.createDirectory();
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File operator/ (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File folder;
};

inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0) : nullptr);
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// A stereo test input: noise over a low tone, so drive and bit reduction both have work.
inline juce::AudioBuffer<float> testInput (int samples)
{
    auto audio = test::noise (2, samples, 0.2f, 7);
    const auto tone = test::sine (2, samples, 110.0, 48000.0, 0.4f);
    for (int c = 0; c < 2; ++c)
        audio.addFrom (c, 0, tone, c, 0, samples);
    return audio;
}

// Plain parameter values by id, as the command-line tool and the LV2 patch messages take them.
using Settings = std::vector<std::pair<juce::String, float>>;

// A processor whose user presets live in a folder of the test's own.
struct LocalProcessor
{
    explicit LocalProcessor (const juce::File& presetFolder)
        : processor (presetFolder) {}

    void apply (const Settings& settings)
    {
        for (const auto& [id, value] : settings)
            if (auto* p = processor.parameters.getParameter (id))
                p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    std::map<juce::String, float> plainValues()
    {
        std::map<juce::String, float> values;
        for (auto* p : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
                values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
        return values;
    }

    juce::AudioBuffer<float> render (juce::AudioBuffer<float> audio, double sampleRate, int block)
    {
        processor.setRateAndBufferSizeDetails (sampleRate, block);
        processor.prepareToPlay (sampleRate, block);
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> part (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, std::min (block, audio.getNumSamples() - start));
            processor.processBlock (part, midi);
        }
        return audio;
    }

    QuillonFxAudioProcessor processor;
};
} // namespace formats
