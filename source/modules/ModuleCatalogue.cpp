/*
 * Keeps the captions, colours, starting positions and presets of the module types in compile-time
 * tables and copies one type's entries out on request. Both public functions turn the type into a
 * row through rowIndex and build fresh objects from the plain data, so a caller can change its
 * copy without touching the tables. The catalogue and the preset lists are parallel arrays in
 * ModuleType order, so a new type needs an entry at the same position in each.
 */
#include "modules/ModuleCatalogue.h"

#include <iterator>

namespace
{
struct CatalogueRow
{
    // Plain ASCII text, as juce::String's constructor from const char* expects.
    const char* name;
    // Alpha sits in the top byte: 0xFFD6454F is opaque, with red 0xD6, green 0x45 and blue 0x4F.
    juce::uint32 argb;
    const char* amountLabel;
    const char* p1Label;
    const char* p2Label;
    // Steers styleText: when true a style is named after the preset that carries it, when false it
    // gets a letter.
    bool hasStyles;
    // Knob positions from 0 to 1, not units; controlValue converts them. Delay's p1 of 0.4 becomes
    // 60 + 740 * 0.4 = 356 ms.
    float amount, p1, p2;
    // The starting values need not equal a preset: Reverb starts in style 2, as Starfall does, but
    // with p1 at 0.5 where that preset has 0.8.
    int style;
};

// Indexed by ModuleType; row 0 doubles as the fallback for values out of range.
constexpr CatalogueRow catalogue[] = {
    { "", 0xFF888888, "", "", "", false, 0.4f, 0.5f, 0.5f, 0 },
    { "Drive", 0xFFD6454F, "DRIVE", "TONE", "MIX", true, 0.45f, 0.5f, 1.0f, 0 },
    { "Tremolo", 0xFF9FBF3C, "DEPTH", "RATE", "SHAPE", true, 0.5f, 0.35f, 0.2f, 0 },
    { "Digital", 0xFF33A25C, "AMOUNT", "BITS", "RATE", false, 0.6f, 0.5f, 0.08f, 0 },
    { "Tape", 0xFFDD7F34, "AMOUNT", "FLUT", "TONE", false, 0.6f, 0.5f, 0.5f, 0 },
    { "Filter", 0xFFAB46C4, "FREQ", "RESO", "DRIVE", true, 0.7f, 0.2f, 0.15f, 0 },
    { "Delay", 0xFF22A0A0, "MIX", "TIME", "FBK", false, 0.4f, 0.4f, 0.4f, 0 },
    { "Reverb", 0xFF3F6BD2, "MIX", "SIZE", "TONE", true, 0.4f, 0.5f, 0.5f, 2 },
    { "Reverse", 0xFFCF4F97, "MIX", "LEN", "FADE", false, 0.7f, 0.5f, 0.3f, 0 },
    { "Galaxy", 0xFF7357E2, "MIX", "TIME", "FBK", true, 0.4f, 0.45f, 0.4f, 2 },
    { "Chorus", 0xFFE07A5E, "MIX", "RATE", "DEPTH", true, 0.5f, 0.5f, 0.5f, 0 },
    { "EQ", 0xFF8A8D99, "MIX", "FREQ", "PEAK", true, 1.0f, 0.5f, 0.5f, 0 },
    { "Wah", 0xFFB98A3C, "WAH", "RESO", "RANGE", true, 0.7f, 0.6f, 0.4f, 1 },
    { "Phaser", 0xFF2BB9C4, "MIX", "RATE", "FDBK", true, 0.7f, 0.3f, 0.4f, 1 },
    { "Half-Time", 0xFF7A52C8, "MIX", "SMOOTH", "TONE", true, 0.6f, 0.4f, 0.7f, 0 },
    { "Exciter", 0xFFEDC23A, "AMOUNT", "FREQ", "DRIVE", true, 0.4f, 0.5f, 0.5f, 0 },
    { "Boom Bap", 0xFFBF6F7A, "DRIVE", "GRIT", "TONE", true, 0.5f, 0.5f, 0.5f, 0 },
};

// Catches a missing or surplus row, not a wrong order: two swapped rows still compile and give
// each type the other's captions.
static_assert (std::size (catalogue) == numModuleTypes);

struct PresetRow
{
    const char* name;
    float p1, p2;
    // For types with styles this number also names the style, because styleText returns the first
    // preset whose style matches the one played. Renumbering a preset therefore renames styles in
    // the host's and editor's text.
    int style;
};

struct PresetList
{
    // Not owned; points at one of the constant arrays below, which last as long as the program.
    const PresetRow* rows;
    int count;
};

constexpr PresetRow standardPresets[] = { { "Standard", 0.5f, 0.5f, 0 } };
constexpr PresetRow drivePresets[] = { { "Tube", 0.5f, 1.0f, 0 }, { "Console", 0.5f, 1.0f, 1 }, { "Germanium", 0.5f, 1.0f, 2 }, { "Triode", 0.5f, 1.0f, 3 }, { "Pentode", 0.5f, 1.0f, 4 } };
constexpr PresetRow tremoloPresets[] = { { "Sine", 0.35f, 0.15f, 0 }, { "Triangle", 0.35f, 0.2f, 1 }, { "Square", 0.4f, 0.5f, 2 }, { "Ramp", 0.35f, 0.3f, 3 }, { "Pan", 0.3f, 0.1f, 4 } };
// The positions follow Digital's mappings: 0.29 gives 16 - 14 * 0.29 = 11.94 bits, and 0.57 gives
// 8.02 bits.
constexpr PresetRow digitalPresets[] = { { "Crunch", 0.5f, 0.08f, 0 }, { "12-Bit Sampler", 0.29f, 0.02f, 0 }, { "8-Bit", 0.57f, 0.1f, 0 }, { "Telephone", 0.45f, 0.14f, 0 } };
constexpr PresetRow tapePresets[] = { { "503 Tape", 0.5f, 0.5f, 0 }, { "Studio Reel", 0.08f, 0.92f, 0 }, { "Clean", 0.3f, 0.7f, 0 }, { "Worn", 0.72f, 0.35f, 0 } };
constexpr PresetRow filterPresets[] = { { "Lowpass", 0.22f, 0.15f, 0 }, { "Bandpass", 0.4f, 0.2f, 1 }, { "Highpass", 0.22f, 0.15f, 2 }, { "Notch", 0.3f, 0.1f, 3 }, { "Sweep", 0.5f, 0.3f, 4 } };
constexpr PresetRow delayPresets[] = { { "Echo", 0.4f, 0.4f, 0 }, { "Slap", 0.2f, 0.15f, 0 }, { "Dub", 0.5f, 0.7f, 0 }, { "Long", 0.8f, 0.5f, 0 } };
constexpr PresetRow reverbPresets[] = { { "Room", 0.35f, 0.5f, 0 }, { "Spring", 0.55f, 0.55f, 1 }, { "Starfall", 0.8f, 0.5f, 2 } };
constexpr PresetRow reversePresets[] = { { "Swell", 0.5f, 0.3f, 0 }, { "1/8 Chop", 0.3f, 0.3f, 0 }, { "Half Bar", 0.7f, 0.4f, 0 } };
constexpr PresetRow galaxyPresets[] = { { "Single", 0.45f, 0.35f, 0 }, { "Dual", 0.45f, 0.4f, 1 }, { "Triple", 0.45f, 0.45f, 2 }, { "Swell", 0.4f, 0.35f, 3 }, { "Cosmos", 0.4f, 0.5f, 4 } };
constexpr PresetRow chorusPresets[] = { { "Chorus I", 0.5f, 0.5f, 0 }, { "Chorus II", 0.5f, 0.55f, 1 }, { "I + II", 0.45f, 0.5f, 2 }, { "Dimension", 0.4f, 0.4f, 3 } };
constexpr PresetRow eqPresets[] = { { "Telephone", 0.5f, 0.5f, 0 }, { "Radio", 0.5f, 0.4f, 1 }, { "Megaphone", 0.5f, 0.6f, 2 }, { "Boombox", 0.5f, 0.5f, 3 }, { "Underwater", 0.5f, 0.4f, 4 } };
constexpr PresetRow wahPresets[] = { { "1/4", 0.6f, 0.4f, 0 }, { "1/8", 0.6f, 0.4f, 1 }, { "1/16", 0.6f, 0.4f, 2 }, { "1/8 Trip", 0.6f, 0.4f, 3 } };
constexpr PresetRow phaserPresets[] = { { "Phase 45", 0.3f, 0.2f, 0 }, { "Phase 90", 0.3f, 0.4f, 1 }, { "6-Stage", 0.3f, 0.5f, 2 }, { "Hyper", 0.4f, 0.7f, 3 } };
constexpr PresetRow halfTimePresets[] = { { "1/2", 0.4f, 0.7f, 0 }, { "1 Bar", 0.5f, 0.7f, 1 }, { "Stutter", 0.15f, 0.6f, 2 }, { "3/4", 0.4f, 0.8f, 3 } };
constexpr PresetRow exciterPresets[] = { { "Sheen", 0.5f, 0.5f, 0 }, { "Crisp", 0.55f, 0.6f, 1 }, { "Both", 0.5f, 0.55f, 2 }, { "Warm", 0.4f, 0.45f, 3 } };
constexpr PresetRow boomBapPresets[] = { { "Classic", 0.5f, 0.35f, 0 }, { "Punch", 0.4f, 0.6f, 1 }, { "Crunch", 0.65f, 0.7f, 2 }, { "Clean", 0.3f, 0.6f, 3 } };

// Takes the array by reference so that its length is deduced and the count cannot drift from the
// rows. C++ has no zero-length arrays, so a list holds at least one preset.
template <size_t N>
constexpr PresetList list (const PresetRow (&rows)[N])
{
    return { rows, (int) N };
}

// Indexed by ModuleType, like the catalogue.
constexpr PresetList presetLists[] = {
    list (standardPresets),
    list (drivePresets),
    list (tremoloPresets),
    list (digitalPresets),
    list (tapePresets),
    list (filterPresets),
    list (delayPresets),
    list (reverbPresets),
    list (reversePresets),
    list (galaxyPresets),
    list (chorusPresets),
    list (eqPresets),
    list (wahPresets),
    list (phaserPresets),
    list (halfTimePresets),
    list (exciterPresets),
    list (boomBapPresets),
};

static_assert (std::size (presetLists) == numModuleTypes);

// The table accesses have no bounds check of their own and rely on this result: 16 stays 16, while
// -1 and 17 both become 0.
int rowIndex (ModuleType type)
{
    const auto index = (int) type;
    return index >= 1 && index < numModuleTypes ? index : 0;
}
} // namespace

ModuleInfo moduleInfo (ModuleType type)
{
    const auto& row = catalogue[rowIndex (type)];

    ModuleInfo info;
    info.name = row.name;
    info.colour = juce::Colour (row.argb);
    info.amountLabel = row.amountLabel;
    info.p1Label = row.p1Label;
    info.p2Label = row.p2Label;
    // Has no column in the table: it is set for every type, even the Empty row with its blank
    // caption.
    info.hasP2 = true;
    info.hasStyles = row.hasStyles;
    info.defaultAmount = row.amount;
    info.defaultP1 = row.p1;
    info.defaultP2 = row.p2;
    info.defaultStyle = row.style;
    return info;
}

// Allocates a new vector and strings on every call, and styleText calls it for each lookup in a
// type with styles.
std::vector<ModulePreset> modulePresets (ModuleType type)
{
    const auto& presetList = presetLists[rowIndex (type)];

    std::vector<ModulePreset> presets;
    presets.reserve ((size_t) presetList.count);
    for (int i = 0; i < presetList.count; ++i)
    {
        const auto& row = presetList.rows[i];
        presets.push_back ({ row.name, row.p1, row.p2, row.style });
    }
    return presets;
}
