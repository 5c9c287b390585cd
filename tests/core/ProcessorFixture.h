#pragma once

// A processor whose user presets live in a temporary folder, with helpers to drive it.
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "support/Signals.h"
#include "support/TempFolder.h"

namespace test
{
struct ProcessorFixture
{
    TempFolder presets;
    QuillonFxAudioProcessor processor { presets.folder };
    juce::MidiBuffer midi;

    juce::RangedAudioParameter& param (const juce::String& id) { return *processor.parameters.getParameter (id); }

    void setPlain (const juce::String& id, float plain)
    {
        auto& p = param (id);
        p.setValueNotifyingHost (p.convertTo0to1 (plain));
    }

    float plain (const juce::String& id) { return processor.parameters.getRawParameterValue (id)->load(); }

    void blank()
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
    }

    void prepare (double rate = 48000.0, int block = 512)
    {
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // Runs the buffer through processBlock in blocks of the given size.
    void run (juce::AudioBuffer<float>& buffer, int block = 512)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, std::min (block, buffer.getNumSamples() - start));
            processor.processBlock (view, midi);
        }
    }
};
} // namespace test
