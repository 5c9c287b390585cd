/*
 * Pins the table of module types, their labels, colours, defaults and presets to values written
 * out by hand. One array of expected rows, indexed by type number, drives the checks on type
 * records and preset counts, while separate tests cover preset rules, a few exact preset values,
 * type numbers outside the table and freshly constructed records. A deliberate change to the
 * catalogue therefore has to be made here as well.
 */
#include "modules/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Rows are filled by position, so the field order matters: Galaxy's 0.4f, 0.45f, 0.4f, 2, 5 are
// its amount, p1, p2, default style and number of presets. There is no column for hasP2, as it
// must be true for every type.
struct ExpectedRow
{
    const char* name;
    juce::uint32 argb;
    const char* amountLabel;
    const char* p1Label;
    const char* p2Label;
    bool hasStyles;
    float amount, p1, p2;
    int style;
    size_t presetCount;
    const char* firstPreset;
};

// Indexed by ModuleType, Empty first.
const ExpectedRow expected[] = {
    { "", 0xFF888888, "", "", "", false, 0.4f, 0.5f, 0.5f, 0, 1, "Standard" },
    { "Drive", 0xFFD6454F, "DRIVE", "TONE", "MIX", true, 0.45f, 0.5f, 1.0f, 0, 5, "Tube" },
    { "Tremolo", 0xFF9FBF3C, "DEPTH", "RATE", "SHAPE", true, 0.5f, 0.35f, 0.2f, 0, 5, "Sine" },
    { "Digital", 0xFF33A25C, "AMOUNT", "BITS", "RATE", false, 0.6f, 0.5f, 0.08f, 0, 4, "Crunch" },
    { "Tape", 0xFFDD7F34, "AMOUNT", "FLUT", "TONE", false, 0.6f, 0.5f, 0.5f, 0, 4, "503 Tape" },
    { "Filter", 0xFFAB46C4, "FREQ", "RESO", "DRIVE", true, 0.7f, 0.2f, 0.15f, 0, 5, "Lowpass" },
    { "Delay", 0xFF22A0A0, "MIX", "TIME", "FBK", false, 0.4f, 0.4f, 0.4f, 0, 4, "Echo" },
    { "Reverb", 0xFF3F6BD2, "MIX", "SIZE", "TONE", true, 0.4f, 0.5f, 0.5f, 2, 3, "Room" },
    { "Reverse", 0xFFCF4F97, "MIX", "LEN", "FADE", false, 0.7f, 0.5f, 0.3f, 0, 3, "Swell" },
    { "Galaxy", 0xFF7357E2, "MIX", "TIME", "FBK", true, 0.4f, 0.45f, 0.4f, 2, 5, "Single" },
    { "Chorus", 0xFFE07A5E, "MIX", "RATE", "DEPTH", true, 0.5f, 0.5f, 0.5f, 0, 4, "Chorus I" },
    { "EQ", 0xFF8A8D99, "MIX", "FREQ", "PEAK", true, 1.0f, 0.5f, 0.5f, 0, 5, "Telephone" },
    { "Wah", 0xFFB98A3C, "WAH", "RESO", "RANGE", true, 0.7f, 0.6f, 0.4f, 1, 4, "1/4" },
    { "Phaser", 0xFF2BB9C4, "MIX", "RATE", "FDBK", true, 0.7f, 0.3f, 0.4f, 1, 4, "Phase 45" },
    { "Half-Time", 0xFF7A52C8, "MIX", "SMOOTH", "TONE", true, 0.6f, 0.4f, 0.7f, 0, 4, "1/2" },
    { "Exciter", 0xFFEDC23A, "AMOUNT", "FREQ", "DRIVE", true, 0.4f, 0.5f, 0.5f, 0, 4, "Sheen" },
    { "Boom Bap", 0xFFBF6F7A, "DRIVE", "GRIT", "TONE", true, 0.5f, 0.5f, 0.5f, 0, 4, "Classic" },
};

// The loops below run to numModuleTypes and index this array, so a missing row would be read past
// the end and an extra one would go unchecked. Only the count is compared here; a wrong order
// shows up in the name and colour checks.
static_assert (std::size (expected) == numModuleTypes);
} // namespace

TEST (ModuleCatalogue, EveryTypeHasItsRow)
{
    for (int t = 0; t < numModuleTypes; ++t)
    {
        // Adds the type number to each failure message, since the checks below share the same
        // source lines for every type.
        SCOPED_TRACE (t);
        const auto& row = expected[t];
        const auto info = moduleInfo ((ModuleType) t);

        EXPECT_EQ (info.name, juce::String (row.name));
        EXPECT_EQ (info.colour.getARGB(), row.argb);
        EXPECT_EQ (info.amountLabel, juce::String (row.amountLabel));
        EXPECT_EQ (info.p1Label, juce::String (row.p1Label));
        EXPECT_EQ (info.p2Label, juce::String (row.p2Label));
        EXPECT_TRUE (info.hasP2);
        EXPECT_EQ (info.hasStyles, row.hasStyles);
        EXPECT_FLOAT_EQ (info.defaultAmount, row.amount);
        EXPECT_FLOAT_EQ (info.defaultP1, row.p1);
        EXPECT_FLOAT_EQ (info.defaultP2, row.p2);
        EXPECT_EQ (info.defaultStyle, row.style);
    }
}

TEST (ModuleCatalogue, TypeNamesMatchTheTypeChoices)
{
    // Starts at 1, so entry 0 of moduleTypeNames is not tied to the name of the Empty record.
    for (int t = 1; t < numModuleTypes; ++t)
        EXPECT_EQ (moduleInfo ((ModuleType) t).name, juce::String (moduleTypeNames[t])) << t;
}

TEST (ModuleCatalogue, PresetListsHaveTheirLengthsAndFirstEntries)
{
    for (int t = 0; t < numModuleTypes; ++t)
    {
        SCOPED_TRACE (t);
        const auto presets = modulePresets ((ModuleType) t);
        // Must be an ASSERT: front() on an empty list is undefined. A wrong length ends the whole
        // test, so later types are then not looked at.
        ASSERT_EQ (presets.size(), expected[t].presetCount);
        EXPECT_EQ (presets.front().name, juce::String (expected[t].firstPreset));
    }
}

// With styles, preset k is the named entry to style k; without, every preset stays on style 0.
TEST (ModuleCatalogue, PresetsAreValidAndSelectTheirStyles)
{
    for (int t = 1; t < numModuleTypes; ++t)
    {
        SCOPED_TRACE (t);
        const auto info = moduleInfo ((ModuleType) t);
        const auto presets = modulePresets ((ModuleType) t);
        // Created anew for each type, so names must be unique within one list but may recur in
        // another type's.
        std::set<juce::String> names;

        for (size_t k = 0; k < presets.size(); ++k)
        {
            const auto& preset = presets[k];
            // insert() reports false in second when the name is already in the set, which is how a
            // duplicate is caught.
            EXPECT_TRUE (names.insert (preset.name).second) << preset.name;
            EXPECT_GE (preset.p1, 0.0f);
            EXPECT_LE (preset.p1, 1.0f);
            EXPECT_GE (preset.p2, 0.0f);
            EXPECT_LE (preset.p2, 1.0f);
            // The third Reverb preset must select style 2, while the second Digital preset stays
            // on 0 because that type has no styles.
            EXPECT_EQ (preset.style, info.hasStyles ? (int) k : 0) << preset.name;
        }
    }
}

TEST (ModuleCatalogue, SelectedPresetValues)
{
    struct Case
    {
        ModuleType type;
        size_t index;
        const char* name;
        float p1, p2;
        int style;
    };
    // Spot checks of exact values, which the range test above would let drift anywhere between 0
    // and 1. The index is the position in the type's list, so reordering presets fails here too.
    const Case cases[] = {
        { ModuleType::Digital, 1, "12-Bit Sampler", 0.29f, 0.02f, 0 },
        { ModuleType::Tape, 1, "Studio Reel", 0.08f, 0.92f, 0 },
        { ModuleType::Reverb, 2, "Starfall", 0.8f, 0.5f, 2 },
        { ModuleType::Chorus, 2, "I + II", 0.45f, 0.5f, 2 },
        { ModuleType::HalfTime, 2, "Stutter", 0.15f, 0.6f, 2 },
        { ModuleType::BoomBap, 3, "Clean", 0.3f, 0.6f, 3 },
        { ModuleType::Tremolo, 4, "Pan", 0.3f, 0.1f, 4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto presets = modulePresets (c.type);
        // Stops before the indexing below if the list has become too short.
        ASSERT_LT (c.index, presets.size());
        EXPECT_EQ (presets[c.index].name, juce::String (c.name));
        EXPECT_FLOAT_EQ (presets[c.index].p1, c.p1);
        EXPECT_FLOAT_EQ (presets[c.index].p2, c.p2);
        EXPECT_EQ (presets[c.index].style, c.style);
    }
}

TEST (ModuleCatalogue, OutOfRangeTypesFallBackToEmpty)
{
    // The valid numbers run from 0 to 16, so these are one below, the first one above and one far
    // above.
    for (const int t : { -1, 17, 1000 })
    {
        SCOPED_TRACE (t);
        const auto info = moduleInfo ((ModuleType) t);
        EXPECT_TRUE (info.name.isEmpty());
        // The grey tells the Empty row from a default-constructed record, whose colour is 0; the
        // amount and style flags alone would not.
        EXPECT_EQ (info.colour.getARGB(), 0xFF888888u);
        EXPECT_FALSE (info.hasStyles);

        const auto presets = modulePresets ((ModuleType) t);
        ASSERT_EQ (presets.size(), 1u);
        EXPECT_EQ (presets[0].name, juce::String ("Standard"));
        EXPECT_FLOAT_EQ (presets[0].p1, 0.5f);
        EXPECT_FLOAT_EQ (presets[0].p2, 0.5f);
        EXPECT_EQ (presets[0].style, 0);
    }
}

// These are the values a record has before anything is filled in. The defaults for amount, p1, p2
// and style equal those of the Empty row, but the colour does not: it starts as fully transparent
// black.
TEST (ModuleCatalogue, DefaultConstructedRecords)
{
    const ModuleInfo info;
    EXPECT_EQ (info.colour.getARGB(), 0u);
    EXPECT_TRUE (info.hasP2);
    EXPECT_FALSE (info.hasStyles);
    EXPECT_FLOAT_EQ (info.defaultAmount, 0.4f);
    EXPECT_FLOAT_EQ (info.defaultP1, 0.5f);
    EXPECT_FLOAT_EQ (info.defaultP2, 0.5f);
    EXPECT_EQ (info.defaultStyle, 0);
}
