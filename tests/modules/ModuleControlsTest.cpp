// The control table: value text in each module's own units, typed text back to a position, and
// the table's numbers against what the modules themselves do with a control.
#include "modules/ModuleControls.h"
#include "modules/Digital.h"
#include "modules/Exciter.h"
#include "modules/FilterEq.h"
#include "modules/Galaxy.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
using T = ModuleType;
using C = SlotControl;

constexpr C controls[] = { C::amount, C::p1, C::p2 };
} // namespace

TEST (ModuleControls, TextInTheModulesOwnUnits)
{
    // Rows inside the range pin the curve as well as the ends. Filter amount is geometric from 40
    // Hz to 18 kHz, so its middle is sqrt(40 * 18000), about 849 Hz, while Digital p2 is linear: 1
    // + 39 * 0.3 gives /12.7.
    const struct
    {
        ModuleType type;
        SlotControl control;
        float position;
        const char* text;
    } cases[] = {
        { T::Drive, C::amount, 0.45f, "45 %" },
        { T::Empty, C::p1, 0.5f, "50 %" },
        { T::Tremolo, C::p1, 0.0f, "0.20 Hz" },
        { T::Tremolo, C::p1, 0.5f, "1.8 Hz" },
        { T::Tremolo, C::p1, 1.0f, "16.0 Hz" },
        { T::Digital, C::p1, 0.0f, "16.0 bit" },
        { T::Digital, C::p1, 1.0f, "2.0 bit" },
        { T::Digital, C::p2, 0.3f, "/12.7" },
        { T::Tape, C::p2, 0.5f, "8.50 kHz" },
        { T::Filter, C::amount, 1.0f, "18.0 kHz" },
        { T::Filter, C::amount, 0.5f, "849 Hz" },
        { T::Delay, C::p1, 0.4864865f, "420 ms" },
        { T::Delay, C::p2, 1.0f, "90 %" },
        { T::Reverb, C::p2, 0.0f, "2.00 kHz" },
        { T::Reverse, C::p1, 0.0f, "1/64" },
        { T::Reverse, C::p1, 0.5f, "1/8" },
        { T::Reverse, C::p1, 1.0f, "1/2" },
        { T::Galaxy, C::p1, 1.0f, "680 ms" },
        { T::Chorus, C::p1, 0.0f, "x0.33" },
        { T::Chorus, C::p2, 1.0f, "x2.20" },
        { T::EQ, C::p1, 0.5f, "x1.00" },
        { T::Wah, C::p2, 0.0f, "90.0 Hz" },
        { T::Phaser, C::p1, 0.0f, "0.05 Hz" },
        { T::HalfTime, C::p1, 1.0f, "90 ms" },
        { T::HalfTime, C::p2, 1.0f, "18.0 kHz" },
        { T::Exciter, C::p1, 0.0f, "1.50 kHz" },
        { T::Exciter, C::p2, 0.5f, "x2.50" },
        { T::BoomBap, C::p2, 1.0f, "100 %" },
        { T::Drive, C::amount, 1.7f, "100 %" }, // clamped
    };

    for (const auto& c : cases)
        EXPECT_EQ (controlText (c.type, c.control, c.position), c.text) << moduleTypeNames[(int) c.type] << " " << (int) c.control << " at " << c.position;
}

// Checks controlValueFromText as the inverse of controlText, and what it accepts beyond the exact
// text: a leading space, a missing unit, another unit (0.5 s is 500 ms) and values outside the
// range, which land on the nearer end.
TEST (ModuleControls, TypedTextGivesThePosition)
{
    // Delay p1 spans 60 to 800 ms linearly, so 420 ms gives (420 - 60) / 740 and 0.5 s gives (500
    // - 60) / 740. Reverse p1 has six lengths from 1/64 to 1/2 spaced 0.2 apart; 1/8 is the
    // fourth, at 3 / 5 = 0.6.
    const struct
    {
        ModuleType type;
        SlotControl control;
        const char* text;
        // Empty when the text holds no usable number, as with a lone minus sign or a zero
        // denominator. A plain zero still counts: 0 Hz goes to the bottom of the Tremolo range,
        // although a geometric scale has no position for it.
        std::optional<float> position;
    } cases[] = {
        { T::Delay, C::p1, "420 ms", 360.0f / 740.0f },
        { T::Delay, C::p1, " 420", 360.0f / 740.0f },
        { T::Delay, C::p1, "0.5 s", 440.0f / 740.0f },
        { T::Delay, C::p1, "5000 ms", 1.0f },
        { T::Delay, C::p2, "45 %", 0.5f },
        { T::Drive, C::amount, "45%", 0.45f },
        { T::Drive, C::amount, "-3", 0.0f },
        { T::Filter, C::amount, "18 kHz", 1.0f },
        { T::Filter, C::amount, "40 Hz", 0.0f },
        { T::Exciter, C::p1, "5.25 kHz", 0.5f },
        { T::Exciter, C::p2, "x2.5", 0.5f },
        { T::EQ, C::p1, "x2", 1.0f },
        { T::Digital, C::p2, "/40", 1.0f },
        { T::Digital, C::p1, "9 bit", 0.5f },
        { T::Reverse, C::p1, "1/8", 0.6f },
        { T::Reverse, C::p1, "1/4", 0.8f },
        { T::Reverse, C::p1, "1/3", 0.8f }, // the nearest length
        { T::Reverse, C::p1, "1/0", std::nullopt },
        { T::Tremolo, C::p1, "", std::nullopt },
        { T::Tremolo, C::p1, "fast", std::nullopt },
        { T::Tremolo, C::p1, "-", std::nullopt },
        { T::Tremolo, C::p1, "0 Hz", 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto position = controlValueFromText (c.type, c.control, c.text);
        // Stops the test at the first disagreement, so past this line both optionals are filled or
        // both are empty, and testing one of them guards both dereferences.
        ASSERT_EQ (position.has_value(), c.position.has_value()) << c.text;
        if (position)
        {
            EXPECT_NEAR (*position, *c.position, 1.0e-5f) << moduleTypeNames[(int) c.type] << " '" << c.text << "'";
        }
    }
}

// Text read back gives the text again, for every control of every type along its whole range:
// what a host shows can be typed in and stays put.
TEST (ModuleControls, TextRoundTripsForEveryControl)
{
    for (int t = 0; t < numModuleTypes; ++t)
        for (const auto control : controls)
            for (int step = 0; step <= 100; ++step)
            {
                const auto type = (ModuleType) t;
                const auto text = controlText (type, control, (float) step / 100.0f);
                const auto position = controlValueFromText (type, control, text);
                ASSERT_TRUE (position.has_value()) << text;
                // Compares texts and not positions, since rounding and stepped controls lose
                // detail: Reverse p1 at 0.5 shows 1/8, which reads back as 0.6 and shows 1/8
                // again.
                EXPECT_EQ (controlText (type, control, *position), text) << moduleTypeNames[t] << " " << (int) control << " step " << step;
                EXPECT_LE (text.length(), 10) << text;
            }
}

// Where a module maps a control itself, the table must say what the module does.
TEST (ModuleControls, AgreeWithTheModulesOwnMappings)
{
    Digital digital;
    Galaxy galaxy;
    Exciter exciter;
    FilterEq filter;
    for (IEffect* module : std::initializer_list<IEffect*> { &digital, &galaxy, &exciter, &filter })
        module->prepare (test::spec());

    // The inner positions matter: a linear and a geometric curve with the same ends agree at 0 and
    // 1 and part in between.
    for (const float v : { 0.0f, 0.13f, 0.5f, 0.77f, 1.0f })
    {
        // The setters take the same 0 to 1 position as controlValue. Reading the target and not
        // the current value keeps smoothing out of the comparison, so no audio has to be rendered.
        digital.setBits (v);
        digital.setRate (v);
        galaxy.setTime (v);
        exciter.setFreq (v);
        exciter.setDrive (v);
        filter.setFreq (v);
        EXPECT_EQ (digital.bits.getTargetValue(), controlValue (T::Digital, C::p1, v)) << v;
        EXPECT_EQ (digital.rate.getTargetValue(), controlValue (T::Digital, C::p2, v)) << v;
        EXPECT_EQ (galaxy.time.getTargetValue(), controlValue (T::Galaxy, C::p1, v)) << v;
        EXPECT_EQ (exciter.freq.getTargetValue(), controlValue (T::Exciter, C::p1, v)) << v;
        EXPECT_EQ (exciter.drive.getTargetValue(), controlValue (T::Exciter, C::p2, v)) << v;
        // The filter may differ by a few units in the last place. The checks above are exact, so a
        // formula rewritten on one side can fail them through rounding alone.
        EXPECT_FLOAT_EQ (filter.freq.getTargetValue(), controlValue (T::Filter, C::amount, v)) << v;
    }
}

// styleText has to repeat each module's own fallback for a style past its last voice, or the name
// shown would differ from the sound. Where the styles have no names, 0 to 4 show as A to E.
TEST (ModuleControls, StyleNamesFollowWhatTheModulePlays)
{
    const struct
    {
        ModuleType type;
        int style;
        const char* text;
    } cases[] = {
        { T::Drive, 2, "Germanium" },
        { T::Reverb, 0, "Room" },
        { T::Reverb, 4, "Starfall" }, // plays as the last voice
        { T::Chorus, 4, "Dimension" },
        { T::Wah, 4, "1/8" }, // any other style is an eighth
        { T::HalfTime, 4, "1/2" }, // plays as the first
        { T::Phaser, 3, "Hyper" },
        { T::BoomBap, 4, "Classic" },
        { T::Tape, 1, "B" }, // its styles change nothing: the letter
        { T::Delay, 0, "A" },
        { T::Empty, 4, "E" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (styleText (c.type, c.style), c.text) << moduleTypeNames[(int) c.type] << " " << c.style;

    // Reading back accepts a name whatever its case, or the style's letter, so Germanium and C
    // both give 2.
    EXPECT_EQ (styleFromText (T::Drive, "germanium"), 2);
    EXPECT_EQ (styleFromText (T::Drive, "C"), 2);
    // Reverb styles 2 and 4 both show Starfall; the name reads back as the lower number.
    EXPECT_EQ (styleFromText (T::Reverb, "Starfall"), 2);
    EXPECT_EQ (styleFromText (T::Tape, "d"), 3);
    EXPECT_EQ (styleFromText (T::Tape, "503 Tape"), std::nullopt);
    // The letters end at E, the fifth style.
    EXPECT_EQ (styleFromText (T::Drive, "F"), std::nullopt);
}
