// The dice randomiser, clear and the one-step undo, driven through the root and its buttons.
#include "core/ParameterIds.h"
#include "editor/PluginEditor.h"
#include "modules/ModuleCatalogue.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace
{
using Rack = std::array<std::array<float, 6>, 6>; // [slot][type, amount, p1, p2, style, mute]

struct DiceFixture : public ::testing::Test
{
    DiceFixture() { root.setBounds (0, 0, 1180, 560); }

    // Fields are numbered as in Rack: 0 type, 1 amount, 2 P1, 3 P2, 4 style, 5 mute. Values are on
    // the parameters' 0 to 1 scale.
    float value (int slot, int field) { return scratch.get (ParameterIds::slot (slot, ParameterIds::slotSuffixes[field])); }
    void setValue (int slot, int field, float v) { scratch.set (ParameterIds::slot (slot, ParameterIds::slotSuffixes[field]), v); }
    // Types 0 to 16 are spread evenly over 0 to 1, so 3/16 reads back as type 3. Type 0 is an
    // empty slot.
    int type (int slot) { return juce::roundToInt (value (slot, 0) * 16.0f); }

    // Copies all 36 values, so two racks can be compared exactly before and after an action.
    Rack rack()
    {
        Rack r {};
        for (int s = 0; s < 6; ++s)
            for (int f = 0; f < 6; ++f)
                r[(size_t) s][(size_t) f] = value (s, f);
        return r;
    }

    // Distinct, recognisable values in every slot, some muted.
    void fillRack()
    {
        for (int s = 0; s < 6; ++s)
        {
            // Gives types 3 to 8, so no slot starts empty and a cleared type is always visible.
            setValue (s, 0, (float) (s + 3) / 16.0f);
            setValue (s, 1, 0.11f + 0.1f * (float) s);
            setValue (s, 2, 0.93f - 0.1f * (float) s);
            setValue (s, 3, 0.05f + 0.07f * (float) s);
            setValue (s, 4, (float) (s % 5) / 4.0f);
            // Slots 0, 2 and 4 start muted, so a roll that forgets to unmute is noticed.
            setValue (s, 5, s % 2 == 0 ? 1.0f : 0.0f);
        }
    }

    void click (juce::Component& button)
    {
        // The release lands a pixel or two away from the press, as with a real hand, and must
        // still count as a click.
        button.mouseDown (widgettest::mouseAt (button, 10.0f, 10.0f));
        button.mouseUp (widgettest::mouseAt (button, 11.0f, 12.0f));
    }

    widgettest::ScratchProcessor scratch;
    QuillonLookAndFeel lookAndFeel;
    // Declared last because it refers to the processor and the look and feel, and so is destroyed
    // before them.
    QuillonFxAudioProcessorEditor::Root root { scratch.processor, lookAndFeel };
};

struct Range
{
    float low, high; // [low, high)
};

// What a roll may put into the amount, P1 and P2 of a type: [0.25, 0.8), [0, 1), [0, 1) unless
// the type redraws one of them.
struct RolledRanges
{
    ModuleType type;
    int field; // 0 amount, 1 P1, 2 P2
    Range range;
};

constexpr RolledRanges specialRanges[] = {
    { ModuleType::Drive, 0, { 0.2f, 0.7f } },
    { ModuleType::Filter, 1, { 0.0f, 0.6f } },
    { ModuleType::Delay, 2, { 0.15f, 0.55f } },
    { ModuleType::Galaxy, 2, { 0.15f, 0.55f } },
    { ModuleType::Reverb, 0, { 0.2f, 0.65f } },
    { ModuleType::Exciter, 0, { 0.2f, 0.65f } },
    { ModuleType::Wah, 1, { 0.0f, 0.7f } },
    { ModuleType::Phaser, 2, { 0.0f, 0.6f } },
};

std::array<Range, 3> rolledRanges (ModuleType t)
{
    // Starts from the common ranges and replaces the one a type redraws. Drive, for example, ends
    // up with [0.2, 0.7), [0, 1), [0, 1).
    std::array<Range, 3> r { Range { 0.25f, 0.8f }, Range { 0.0f, 1.0f }, Range { 0.0f, 1.0f } };
    for (const auto& special : specialRanges)
        if (special.type == t)
            r[(size_t) special.field] = special.range;
    return r;
}
} // namespace

TEST_F (DiceFixture, SeededRollsFillTheFirstSlotsWithinEachTypesRanges)
{
    std::set<int> counts, types;
    // Indexed directly by type number, hence 17 entries for types 0 to 16.
    std::array<std::set<int>, 17> stylesSeen;
    // Values pass through the parameters as floats, so a bound may be missed by a rounding error.
    constexpr float slack = 1.0e-6f;

    // Seeds as large as the tick counts the dice uses; small seeds give small first draws.
    juce::Random seeds (2024);
    // The seeds come from a fixed seed of their own, so each run repeats the same 400 rolls, and a
    // failure prints the seed that reproduces it.
    for (int roll = 0; roll < 400; ++roll)
    {
        const auto seed = seeds.nextInt64();
        // Refilled before each roll, so the slots a roll leaves alone can be compared with known
        // values.
        fillRack();
        const auto before = rack();
        juce::Random random (seed);
        const int count = root.randomise (random);
        counts.insert (count);
        ASSERT_GE (count, 2);
        ASSERT_LE (count, 6);

        for (int s = 0; s < 6; ++s)
        {
            // Checked before the split below, because unused slots must be unmuted too.
            EXPECT_EQ (value (s, 5), 0.0f) << "seed " << seed << " slot " << s;
            EXPECT_EQ (root.columns[(size_t) s]->currentType, type (s)) << "the column shows the roll at once";

            if (s >= count)
            {
                // Slots past the count lose their type but keep amount, P1, P2 and style. Mute is
                // left out of this loop because the roll resets it.
                EXPECT_EQ (type (s), 0) << "seed " << seed << " slot " << s;
                for (int f = 1; f < 5; ++f)
                    EXPECT_EQ (value (s, f), before[(size_t) s][(size_t) f]) << "seed " << seed << " slot " << s << " field " << f;
                continue;
            }

            const auto t = (ModuleType) type (s);
            // Stops the test before a number outside the catalogue is used to look up a type.
            ASSERT_GE ((int) t, 1);
            ASSERT_LE ((int) t, 16);
            types.insert ((int) t);

            const auto ranges = rolledRanges (t);
            for (int f = 0; f < 3; ++f)
            {
                const float v = value (s, f + 1);
                EXPECT_GE (v, ranges[(size_t) f].low - slack) << moduleInfo (t).name << " field " << f + 1 << " seed " << seed;
                EXPECT_LT (v, ranges[(size_t) f].high + slack) << moduleInfo (t).name << " field " << f + 1 << " seed " << seed;
            }

            // Five styles share the 0 to 1 scale, so 0.5 is style 2. A type without styles has to
            // come out at 0 even where fillRack had put another style.
            const int style = juce::roundToInt (value (s, 4) * 4.0f);
            stylesSeen[(size_t) t].insert (style);
            if (! moduleInfo (t).hasStyles)
            {
                EXPECT_EQ (style, 0) << moduleInfo (t).name;
            }
        }
    }

    // Over the 400 rolls each count from 2 to 6 and each of the 16 types must turn up, so a
    // generator that never reaches one end of its range fails here.
    EXPECT_EQ (counts, (std::set<int> { 2, 3, 4, 5, 6 }));
    EXPECT_EQ (types.size(), 16u);
    for (int t = 1; t <= 16; ++t)
        if (moduleInfo ((ModuleType) t).hasStyles)
        {
            EXPECT_GT (stylesSeen[(size_t) t].size(), 1u) << moduleInfo ((ModuleType) t).name;
        }
}

TEST_F (DiceFixture, TheDiceLandsOnTheNumberOfModulesRolled)
{
    for (int roll = 0; roll < 5; ++roll)
    {
        // The button draws its own random numbers, so the expected face is counted from the rack
        // instead of being known beforehand.
        click (root.diceButton);
        int modules = 0;
        for (int s = 0; s < 6; ++s)
            modules += type (s) != 0 ? 1 : 0;
        EXPECT_EQ (root.diceButton.targetFace, modules);
        EXPECT_TRUE (root.undoButton.enabled);
    }
}

TEST_F (DiceFixture, UndoAfterTwoRollsRestoresTheRackBeforeTheSecond)
{
    fillRack();
    juce::Random first (0x5eed0001234ll);
    root.randomise (first);
    const auto afterFirst = rack();

    juce::Random second (0x5eed0005678ll);
    root.randomise (second);
    setValue (0, 1, 0.99f); // a knob edit after the roll is undone too
    // If the second roll had changed nothing, the undo below would pass without doing any work.
    ASSERT_NE (rack(), afterFirst);

    click (root.undoButton);
    EXPECT_EQ (rack(), afterFirst);
    // The columns must follow the restored parameters at once, not just the values.
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (root.columns[(size_t) s]->currentType, type (s));
}

TEST_F (DiceFixture, ClearEmptiesOnlyTheTypesAndUndoBringsEverythingBack)
{
    fillRack();
    const auto before = rack();

    click (root.clearButton);
    // The expected rack differs from the old one in field 0 alone; knobs, styles and mutes stay
    // behind in the emptied slots.
    auto cleared = before;
    for (auto& slot : cleared)
        slot[0] = 0.0f;
    EXPECT_EQ (rack(), cleared);
    for (const auto& column : root.columns)
        EXPECT_TRUE (column->isEmpty);

    click (root.undoButton);
    EXPECT_EQ (rack(), before);
    EXPECT_FALSE (root.columns[0]->isEmpty);
}

TEST_F (DiceFixture, UndoIsOffUntilASnapshotAndAfterUse)
{
    fillRack();
    const auto before = rack();
    int undoCalls = 0;
    const auto undo = root.undoButton.onClick;
    // Wraps the button's own handler: it counts the call and then runs the original, so a click
    // still performs the undo.
    root.undoButton.onClick = [&]
    {
        ++undoCalls;
        undo();
    };

    click (root.undoButton); // nothing to undo yet
    EXPECT_EQ (undoCalls, 0);
    // A disabled button must not even show as pressed.
    EXPECT_FALSE (root.undoButton.pressed);

    juce::Random random (0x5eed0009abcll);
    root.randomise (random);
    EXPECT_TRUE (root.undoButton.enabled);
    // The button's state and the processor's history have to agree, here and after the undo.
    EXPECT_TRUE (root.processor.history.canUndo());

    click (root.undoButton);
    EXPECT_EQ (undoCalls, 1);
    EXPECT_EQ (rack(), before);
    EXPECT_FALSE (root.undoButton.enabled);
    EXPECT_FALSE (root.processor.history.canUndo());

    // A second click does nothing, and an undo called anyway keeps the rack.
    click (root.undoButton);
    EXPECT_EQ (undoCalls, 1);
    // Calls the undo directly, past the disabled button. With the snapshot used up it must leave
    // the rack alone.
    root.undo();
    EXPECT_EQ (rack(), before);
}
