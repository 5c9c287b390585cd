#pragma once

// The kind of module in a slot; equal to the index of the slot's type choice parameter.
enum class ModuleType
{
    Empty = 0,
    Drive,
    Tremolo,
    Digital,
    Tape,
    Filter,
    Delay,
    Reverb,
    Reverse,
    Galaxy,
    Chorus,
    EQ,
    Wah,
    Phaser,
    HalfTime,
    Exciter,
    BoomBap
};

constexpr int numModuleTypes = 17;

// The entries of a slot's type choice list, in ModuleType order.
constexpr const char* moduleTypeNames[numModuleTypes] = {
    "Empty", "Drive", "Tremolo", "Digital", "Tape", "Filter", "Delay", "Reverb", "Reverse",
    "Galaxy", "Chorus", "EQ", "Wah", "Phaser", "Half-Time", "Exciter", "Boom Bap"
};
