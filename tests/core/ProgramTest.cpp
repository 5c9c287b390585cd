/*
 * Checks the factory programs through the parameters they leave behind. Choosing a program first
 * returns every parameter to its default and then writes the values of the slots the preset fills,
 * so nothing of the earlier rack stays. The tests compare the result with the FactoryPresets table
 * and with a few fixed values, and check that a bad index is ignored and that each write is
 * announced to listeners. The fixture's preset folder starts empty, so the program list holds the
 * factory entries alone.
 */
#include "ProcessorFixture.h"

#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

TEST (Programs, FactoryTableAndNames)
{
    test::ProcessorFixture f;
    const auto presets = FactoryPresets::all();
    ASSERT_EQ ((int) presets.size(), 31);
    EXPECT_EQ (f.processor.getFactoryPresetCount(), 31);
    EXPECT_EQ (f.processor.getNumPrograms(), 31);
    EXPECT_EQ (f.processor.getProgramName (0), "Floating");
    EXPECT_EQ (f.processor.getProgramName (7), "Jack & Jill");
    EXPECT_EQ (f.processor.getProgramName (30), "Time Warp");
    // The table ends at index 30. Index 31 would be the first user preset, and this folder has
    // none, so the name is empty just as for a negative index.
    EXPECT_EQ (f.processor.getProgramName (31), "");
    EXPECT_EQ (f.processor.getProgramName (-1), "");
    for (const auto& p : presets)
    {
        EXPECT_GE (p.slots.size(), 1u);
        EXPECT_LE (p.slots.size(), 6u);
    }
}

TEST (Programs, EveryFactoryProgramLoadsItsSlotsAndDefaultsTheRest)
{
    test::ProcessorFixture f;
    const auto presets = FactoryPresets::all();

    for (int program = 0; program < 31; ++program)
    {
        // Dirty every global first: a factory program must reset them.
        f.setPlain ("bypass", 1.0f);
        f.setPlain ("output_trim", -9.0f);
        f.setPlain ("chain_mix", 0.2f);
        f.setPlain ("cut_lo", 0.4f);
        f.setPlain ("cut_hi", 0.6f);
        for (int s = 0; s < 6; ++s)
            f.setPlain (ParameterIds::slot (s, "_mute"), 1.0f);

        f.processor.setCurrentProgram (program);
        EXPECT_EQ (f.processor.getCurrentProgram(), program);
        const auto& preset = presets[(size_t) program];

        for (int s = 0; s < 6; ++s)
        {
            const auto id = [s] (const char* suffix)
            { return ParameterIds::slot (s, suffix); };
            // Mute is not part of a preset, but loading one must still clear it in filled and
            // empty slots alike.
            EXPECT_EQ (f.plain (id ("_mute")), 0.0f);
            if (s < (int) preset.slots.size())
            {
                const auto& slot = preset.slots[(size_t) s];
                EXPECT_EQ (f.plain (id ("_type")), (float) slot.type) << preset.name;
                EXPECT_FLOAT_EQ (f.plain (id ("_amt")), slot.amount);
                EXPECT_FLOAT_EQ (f.plain (id ("_p1")), slot.p1);
                EXPECT_FLOAT_EQ (f.plain (id ("_p2")), slot.p2);
                EXPECT_EQ (f.plain (id ("_style")), (float) slot.style);
            }
            else
            {
                EXPECT_EQ (f.plain (id ("_type")), 0.0f) << preset.name;
                // 0.5 is the default of p1, which shows that an unused slot is reset and does not
                // keep the knob of the program before.
                EXPECT_FLOAT_EQ (f.plain (id ("_p1")), 0.5f);
            }
        }
        EXPECT_EQ (f.plain ("bypass"), 0.0f);
        EXPECT_EQ (f.plain ("output_trim"), 0.0f);
        EXPECT_EQ (f.plain ("chain_mix"), 1.0f);
        EXPECT_EQ (f.plain ("cut_lo"), 0.0f);
        EXPECT_EQ (f.plain ("cut_hi"), 1.0f);
    }
}

TEST (Programs, SpotChecksOfTheTable)
{
    test::ProcessorFixture f;
    f.processor.setCurrentProgram (5);
    EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::Chorus);
    EXPECT_FLOAT_EQ (f.plain ("mod0_amt"), 0.28f);
    EXPECT_FLOAT_EQ (f.plain ("mod0_p1"), 0.15f);
    EXPECT_FLOAT_EQ (f.plain ("mod0_p2"), 0.5f);
    // getValue gives the position between 0 and 1, not the plain index, so this also depends on
    // how many choices the parameter has. A longer list would shift it even if the index stayed
    // the same.
    EXPECT_FLOAT_EQ (f.param ("mod0_style").getValue(), 0.5f);
    EXPECT_EQ (f.plain ("mod1_type"), (float) ModuleType::Filter);
    EXPECT_EQ (f.plain ("mod1_style"), 4.0f);
    for (int s = 2; s < 6; ++s)
        EXPECT_EQ (f.plain (ParameterIds::slot (s, "_type")), 0.0f);

    f.processor.setCurrentProgram (22);
    EXPECT_FLOAT_EQ (f.param ("mod0_type").getValue(), 0.875f);
    EXPECT_EQ (f.plain ("mod0_type"), (float) ModuleType::HalfTime);
}

TEST (Programs, OutOfRangeIndicesChangeNothing)
{
    test::ProcessorFixture f;
    f.processor.setCurrentProgram (9);
    // The trim is moved after program 9 has loaded. If a bad index were clamped or reloaded the
    // current program, the trim would jump back to 0.
    f.setPlain ("output_trim", -4.0f);
    for (const int index : { -1, 31, 1000 })
    {
        f.processor.setCurrentProgram (index);
        EXPECT_EQ (f.processor.getCurrentProgram(), 9);
        EXPECT_EQ (f.plain ("output_trim"), -4.0f);
    }
}

TEST (Programs, ParameterChangesReachListenersAndHost)
{
    struct Counter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int changes = 0;
    } counter;

    test::ProcessorFixture f;
    f.processor.addListener (&counter);
    // The 41 parameters are six for each of six slots (type, amt, p1, p2, style, mute) plus five
    // globals. Each write notifies, even when the value stays the same, so the count is exact: 41
    // + 30 = 71. A new parameter changes the first number.
    f.processor.setCurrentProgram (6);
    f.processor.removeListener (&counter);
    // 41 defaults, then five values for each of Waterslide's six slots.
    EXPECT_EQ (counter.changes, 41 + 30);
}
