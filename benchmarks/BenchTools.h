#pragma once

// The three jobs of the benchmark program, one binary so that the framework compiles once:
// audio speed (Google Benchmark), the memory report and the render check.
#include "core/PluginProcessor.h"

#include <string>

namespace BenchTools
{
constexpr double sampleRate = 48000.0;

// A preset folder of this run's own, removed by the caller when done.
inline juce::File uniquePresetFolder (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "", false);
}

inline void setPlain (QuillonFxAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

int runMemoryReport();
int runRenderCheck (int argc, char** argv);
} // namespace BenchTools
