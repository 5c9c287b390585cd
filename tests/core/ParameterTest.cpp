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
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[36 + i]);
        EXPECT_EQ (p->getParameterID(), globals[i].id);
        EXPECT_EQ (p->getName (100), globals[i].name);
        EXPECT_EQ (p->getNormalisableRange().start, globals[i].min);
        EXPECT_EQ (p->getNormalisableRange().end, globals[i].max);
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
    EXPECT_EQ (style->choices, juce::StringArray ({ "A", "B", "C", "D", "E" }));
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (&f.param ("mod5_mute")), nullptr);
    EXPECT_FLOAT_EQ (f.param ("mod2_p1").getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (f.param ("mod2_amt").getDefaultValue(), 0.0f);
}

TEST (Parameters, NormalisedValuesMapToPlainValues)
{
    test::ProcessorFixture f;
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
