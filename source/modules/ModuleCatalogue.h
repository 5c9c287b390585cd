#pragma once

// What the editor knows about each module type: its name, colour, knob captions, starting values
// and the named settings offered in its preset box.
#include "modules/ModuleType.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

struct ModuleInfo
{
    juce::String name;
    juce::Colour colour;
    juce::String amountLabel, p1Label, p2Label;
    bool hasP2 = true;
    bool hasStyles = false;
    float defaultAmount = 0.4f;
    float defaultP1 = 0.5f;
    float defaultP2 = 0.5f;
    int defaultStyle = 0;
};

struct ModulePreset
{
    juce::String name;
    float p1 = 0.5f;
    float p2 = 0.5f;
    int style = 0;
};

// The catalogue row of a type; Empty and values outside 1..16 give the Empty row.
ModuleInfo moduleInfo (ModuleType type);

// The presets of a type in menu order; Empty and values outside 1..16 give one "Standard" preset.
std::vector<ModulePreset> modulePresets (ModuleType type);
