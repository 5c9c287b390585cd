#pragma once

// How each module type's Amount, P1 and P2 map onto the module's own units, and the words for
// its styles: one table that the slot's dispatch, the host's value text and the editor share.
#include "modules/ModuleType.h"

#include <juce_core/juce_core.h>

#include <optional>

enum class SlotControl
{
    amount,
    p1,
    p2
};

// A control's value in the module's own unit (a share for percentages, ms, Hz, bits, a factor,
// quarter notes for note lengths) for its normalised position, clamped to 0 ... 1.
float controlValue (ModuleType type, SlotControl control, float normalised);

// The value as a musician reads it: "45 %", "420 ms", "2.4 Hz", "1.50 kHz", "1/8".
juce::String controlText (ModuleType type, SlotControl control, float normalised);

// A frequency as the table writes it: "0.20 Hz", "2.4 Hz", "420 Hz", "1.50 kHz", "18.0 kHz".
juce::String frequencyText (float hz);

// The normalised position for typed text ("420 ms", "420", "1.5 kHz", "1/8"); nothing when the
// text holds no number. Values past the ends give the ends.
std::optional<float> controlValueFromText (ModuleType type, SlotControl control, const juce::String& text);

// The style a module actually plays for a slot's style index, even one outside 0 ... 4.
int effectiveStyle (ModuleType type, int style);

// A style's name from the type's presets ("Germanium"); the letter "A" ... "E" for types
// whose styles change nothing.
juce::String styleText (ModuleType type, int style);

// The style index for a style's name or letter, ignoring case.
std::optional<int> styleFromText (ModuleType type, const juce::String& text);
