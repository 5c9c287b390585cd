/*
 * Pins down what hosts see of the parameters: order, ids, names, ranges, defaults, and the text
 * shown and typed for them. Three scales meet here and must be kept apart: normalised values from
 * 0 to 1, plain values through setPlain and plain, and text in the units of the module a slot
 * holds. Slot ids count from 0 while displayed names count from 1, so mod3 is Slot 4.
 */
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

TEST (Parameters, FortyOneInCreationOrderWithTheirNames)
{
    test::ProcessorFixture f;
    const auto& params = f.processor.getParameters();
    ASSERT_EQ (params.size(), 41);

    const char* names[] = { " Type", " Amount", " P1", " P2", " Style", " Mute" };
    for (int slot = 0; slot < 6; ++slot)
        for (int k = 0; k < 6; ++k)
        {
            // Six parameters per slot take indices 0 to 35, so the third slot's P2 is at 2 * 6 + 3
            // = 15. The names array must keep the order of slotSuffixes.
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[slot * 6 + k]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), ParameterIds::slot (slot, ParameterIds::slotSuffixes[k]));
            EXPECT_EQ (p->getName (100), "Slot " + juce::String (slot + 1) + names[k]);
            EXPECT_EQ (p->getVersionHint(), 1);
        }

    const struct
    {
        const char* id;
        const char* name;
        float min, max, def;
    } globals[] = {
        { "output_trim", "Output", -24.0f, 6.0f, 0.0f },
        { "chain_mix", "Mix", 0.0f, 1.0f, 1.0f },
        { "cut_lo", "Cut Low", 0.0f, 1.0f, 0.0f },
        { "cut_hi", "Cut High", 0.0f, 1.0f, 1.0f },
        { "bypass", "Bypass", 0.0f, 1.0f, 0.0f },
    };
    for (int i = 0; i < 5; ++i)
    {
        // The globals follow the 36 slot parameters, at indices 36 to 40.
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[36 + i]);
        EXPECT_EQ (p->getParameterID(), globals[i].id);
        EXPECT_EQ (p->getName (100), globals[i].name);
        EXPECT_EQ (p->getNormalisableRange().start, globals[i].min);
        EXPECT_EQ (p->getNormalisableRange().end, globals[i].max);
        // getDefaultValue is normalised, so it is turned back into plain units first, with room
        // for rounding; the range ends above must match exactly.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), globals[i].def);
        EXPECT_TRUE (p->isAutomatable());
    }
}

TEST (Parameters, ChoicesAndDefaultsOfASlot)
{
    test::ProcessorFixture f;
    auto* type = dynamic_cast<juce::AudioParameterChoice*> (&f.param ("mod3_type"));
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->getName (100), "Slot 4 Type");
    EXPECT_EQ (type->choices.size(), 17);
    EXPECT_EQ (type->choices[0], "Empty");
    EXPECT_EQ (type->choices[14], "Half-Time");
    EXPECT_EQ (type->choices[16], "Boom Bap");

    auto* style = dynamic_cast<juce::AudioParameterChoice*> (&f.param ("mod3_style"));
    // The stored choices are plain letters; a module's own style names come in through the text
    // conversion, which TextFollowsTheSlotsCurrentType checks.
    EXPECT_EQ (style->choices, juce::StringArray ({ "A", "B", "C", "D", "E" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&f.param ("mod5_mute")), nullptr);
    EXPECT_FLOAT_EQ (f.param ("mod2_p1").getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.param ("mod2_amt").getDefaultValue(), 0.0f);
}

TEST (Parameters, NormalisedValuesMapToPlainValues)
{
    test::ProcessorFixture f;
    // With 17 types the index runs from 0 to 16, so 0.25 means 0.25 * 16 = 4; with five styles 0.5
    // means 0.5 * 4 = 2.
    const struct
    {
        const char* id;
        float normalised, plain;
    } cases[] = {
        { "mod0_type", 0.25f, 4.0f }, // Tape
        { "mod0_type", 1.0f, 16.0f },
        { "mod1_style", 0.5f, 2.0f }, // C
        { "output_trim", 0.0f, -24.0f },
        { "output_trim", 1.0f, 6.0f },
        { "mod2_amt", 0.37f, 0.37f },
        { "bypass", 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        f.param (c.id).setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (f.plain (c.id), c.plain) << c.id;
    }
}

// What hosts and the editor show: each slot control in the units of the module the slot holds
// now, so the same value reads differently after a type change.
TEST (Parameters, TextFollowsTheSlotsCurrentType)
{
    test::ProcessorFixture f;
    f.blank();
    auto text = [&f] (const juce::String& id)
    { return f.param (id).getCurrentValueAsText(); };

    // Neither value is touched again while the types change, so a different text comes from the
    // type alone.
    f.setPlain ("mod1_p1", 0.5f);
    f.setPlain ("mod1_style", 2.0f);
    // 430 ms fits a delay time of 60 + 740 * p1 at 0.5, the same line that TypedTextSetsTheValue
    // inverts. The types here without style names of their own show the letter.
    const struct
    {
        ModuleType type;
        const char* p1;
        const char* style;
    } types[] = {
        { ModuleType::Empty, "50 %", "C" },
        { ModuleType::Delay, "430 ms", "C" },
        { ModuleType::Tremolo, "1.8 Hz", "Square" },
        { ModuleType::Reverse, "1/8", "C" },
        { ModuleType::Drive, "50 %", "Germanium" },
    };
    for (const auto& t : types)
    {
        f.setPlain ("mod1_type", (float) t.type);
        EXPECT_EQ (text ("mod1_type"), moduleTypeNames[(int) t.type]);
        EXPECT_EQ (text ("mod1_p1"), t.p1) << moduleTypeNames[(int) t.type];
        EXPECT_EQ (text ("mod1_style"), t.style) << moduleTypeNames[(int) t.type];
    }
    EXPECT_EQ (text ("mod0_p1"), "50 %"); // another slot, still empty

    // The cut texts fit 20 * 1000^value Hz: 0.4 gives 317 Hz and 0.8 gives 5.02 kHz. The open
    // ends, 0 for the low cut and 1 for the high cut, read Off instead.
    const struct
    {
        const char* id;
        float plain;
        const char* text;
    } globals[] = {
        { "output_trim", -6.0f, "-6.0 dB" },
        { "chain_mix", 0.45f, "45 %" },
        { "cut_lo", 0.0f, "Off" },
        { "cut_lo", 0.4f, "317 Hz" },
        { "cut_hi", 1.0f, "Off" },
        { "cut_hi", 0.8f, "5.02 kHz" },
        { "mod4_mute", 1.0f, "On" },
        { "bypass", 0.0f, "Off" },
    };
    for (const auto& g : globals)
    {
        f.setPlain (g.id, g.plain);
        EXPECT_EQ (text (g.id), g.text) << g.id;
    }
}

// Text typed into a host's field sets the value in the same units; text that says nothing
// leaves a slot control where it is.
TEST (Parameters, TypedTextSetsTheValue)
{
    test::ProcessorFixture f;
    f.blank();
    // P2 is set under Delay and then lives through a change to Drive and back, so the 0.3 that
    // "nonsense" must leave alone is the value still held.
    f.setPlain ("mod2_type", (float) ModuleType::Delay);
    f.setPlain ("mod2_p2", 0.3f);
    f.setPlain ("mod2_type", (float) ModuleType::Drive);
    f.setPlain ("mod2_type", (float) ModuleType::Delay);

    // 420 ms is (420 - 60) / 740. 200 Hz is ten times 20 Hz, one of the three decades up to 20
    // kHz, hence 1/3. A bare 30 counts as percent for the mix, and +40 stops at the trim's maximum
    // of 6.
    const struct
    {
        const char* id;
        const char* typed;
        float plain;
    } cases[] = {
        { "mod2_p1", "420 ms", 360.0f / 740.0f },
        { "mod2_p2", "nonsense", 0.3f },
        { "mod2_amt", "45 %", 0.45f },
        { "mod2_style", "d", 3.0f },
        { "output_trim", "-6.0 dB", -6.0f },
        { "output_trim", "+40", 6.0f },
        { "chain_mix", "30", 0.3f },
        { "cut_lo", "Off", 0.0f },
        { "cut_lo", "200 Hz", 1.0f / 3.0f },
        { "cut_hi", "2 kHz", 2.0f / 3.0f },
        { "cut_hi", "off", 1.0f },
    };
    for (const auto& c : cases)
    {
        auto& p = f.param (c.id);
        // getValueForText only converts: it returns a normalised value and leaves the parameter as
        // it is, so the rows don't affect one another.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.typed)), c.plain, 1.0e-4f) << c.id << " '" << c.typed << "'";
    }

    f.setPlain ("mod2_type", (float) ModuleType::Drive);
    // Germanium is the third of five styles, index 2, so its normalised value is 2 / 4 = 0.5. The
    // name is looked up among the styles of Drive, which the slot now holds.
    EXPECT_EQ (f.param ("mod2_style").getValueForText ("Germanium"), 0.5f);
}
