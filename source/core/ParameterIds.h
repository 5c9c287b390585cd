#pragma once

// Parameter identifiers: hosts key saved sessions and automation on them, so they never change.
#include <juce_core/juce_core.h>

namespace ParameterIds
{
constexpr int numSlots = 6;
constexpr int numParameters = 41;

// The six per-slot suffixes in creation order.
constexpr const char* slotSuffixes[] = { "_type", "_amt", "_p1", "_p2", "_style", "_mute" };

inline juce::String slot (int index, const char* suffix) { return "mod" + juce::String (index) + suffix; }

inline const juce::String outputTrim { "output_trim" };
inline const juce::String chainMix { "chain_mix" };
inline const juce::String cutLow { "cut_lo" };
inline const juce::String cutHigh { "cut_hi" };
inline const juce::String bypass { "bypass" };
} // namespace ParameterIds
