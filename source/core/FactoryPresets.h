#pragma once

// The 31 factory racks, which are the processor's first programs.
#include "modules/ModuleType.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace FactoryPresets
{
struct Slot
{
    int type;
    float amount;
    float p1;
    float p2;
    int style;
};

struct Preset
{
    juce::String name;
    std::vector<Slot> slots;
};

// Builds the table anew on every call: message thread only.
std::vector<Preset> all();

constexpr int count = 31;
} // namespace FactoryPresets
