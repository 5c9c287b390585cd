/*
 * Checks how MeterPanel turns three processor levels into three bars of ten segments. A test
 * writes the input level, output level and limiter gain, calls timerCallback by hand, and then
 * reads either the panel's level fields or single pixels of a snapshot. The tick carries the
 * levels into the panel, so it must come between writing and looking. Levels rise at once but fall
 * in steps, so what a panel shows can depend on the ticks before.
 */
#include "editor/MeterPanel.h"

#include "support/WidgetTestKit.h"

#include <cmath>

namespace
{
constexpr juce::uint32 unlit = 0xff413a33, green = 0xff5bc873, yellow = 0xffe7d64b, red = 0xffe5484d, reduction = 0xffe06a3a;
constexpr int barX[] = { 5, 19, 33 }; // IN, OUT, GR

// Segment colours of one bar, bottom segment first, read from the row each segment starts on.
std::array<juce::uint32, 10> segmentColours (const juce::Image& image, int bar)
{
    // Segment i starts on row 35 - 3 * (i + 1), which is row 32 for the bottom one and row 5 for
    // the top one. Offset 4 is the middle column of a nine-pixel bar.
    std::array<juce::uint32, 10> colours {};
    for (int i = 0; i < 10; ++i)
        colours[(size_t) i] = widgettest::argb (image, barX[bar] + 4, 35 - 3 * (i + 1));
    return colours;
}

int litSegments (const juce::Image& image, int bar)
{
    int lit = 0;
    for (auto c : segmentColours (image, bar))
        lit += c != unlit ? 1 : 0;
    return lit;
}

float dbfs (float db) { return std::pow (10.0f, db / 20.0f); }

class MeterPanelTest : public ::testing::Test
{
protected:
    MeterPanelTest() { meters.setSize (46, 46); }

    void feed (float in, float out, float gain)
    {
        scratch.processor.inputLevel = in;
        scratch.processor.outputLevel = out;
        scratch.processor.limiterGain = gain;
    }

    // Must stay declared before meters, which is built from this processor and has to be destroyed
    // before it.
    widgettest::ScratchProcessor scratch;
    MeterPanel meters { scratch.processor };
};
} // namespace

TEST_F (MeterPanelTest, SegmentsSitOnThreePixelPitchBetweenRowsFiveAndThirtyThree)
{
    // Gain 0 is full reduction, so all three bars are lit from end to end and their segment rows
    // can be probed. Ten segments of two rows and nine gaps of one make the 29 rows from 5 to 33.
    feed (1.0f, 1.0f, 0.0f);
    meters.timerCallback();
    const auto image = widgettest::snapshot (meters);

    for (int bar = 0; bar < 3; ++bar)
    {
        SCOPED_TRACE (bar);
        const int x = barX[bar] + 4;
        EXPECT_EQ (widgettest::argb (image, x, 4), 0xff2a2622u); // above the top segment
        EXPECT_NE (widgettest::argb (image, x, 5), 0xff2a2622u); // top segment, first row
        EXPECT_NE (widgettest::argb (image, x, 6), 0xff2a2622u); // top segment, second row
        EXPECT_EQ (widgettest::argb (image, x, 7), 0xff2a2622u); // gap row
        EXPECT_NE (widgettest::argb (image, x, 33), 0xff2a2622u); // bottom segment, last row
        EXPECT_EQ (widgettest::argb (image, x, 34), 0xff2a2622u); // below the bottom segment
        EXPECT_EQ (widgettest::argb (image, barX[bar], 20), widgettest::argb (image, barX[bar] + 8, 20));
        EXPECT_EQ (widgettest::argb (image, barX[bar] + 9, 20), 0xff2a2622u); // bars are 9 wide
    }
    EXPECT_EQ (widgettest::argb (image, 0, 0), 0xff5b5348u);
    EXPECT_EQ (widgettest::argb (image, 1, 1), 0xff5b5348u);
    // The frame is two pixels thick: 44 and 45 are the last two positions of 46, and x = 2 is
    // already inside.
    EXPECT_EQ (widgettest::argb (image, 44, 20), 0xff5b5348u);
    EXPECT_EQ (widgettest::argb (image, 20, 45), 0xff5b5348u);
    EXPECT_EQ (widgettest::argb (image, 2, 20), 0xff2a2622u);
}

TEST_F (MeterPanelTest, LevelsLightTheirSegments)
{
    struct Case
    {
        const char* what;
        float in, out, gain;
        int litIn, litOut, litGr;
    };
    // Levels span 48 dB: -6 dBFS is 42 / 48 of the bar, 8.75 segments, shown as 9. Reduction spans
    // 12 dB: gain 0.5 is about 6.02 dB, 5.02 segments, shown as 5. Both fit rounding to the
    // nearest segment.
    const Case cases[] = {
        { "-6 dBFS in, 0 dBFS out, gain 0.5", dbfs (-6.0f), 1.0f, 0.5f, 9, 10, 5 },
        { "silence, no reduction", 0.0f, 0.0f, 1.0f, 0, 0, 0 },
        { "-48 dBFS is empty, gain 0 is full", dbfs (-48.0f), dbfs (-24.0f), 0.0f, 0, 5, 10 },
        { "negative and NaN read as the floor", -0.5f, std::nanf (""), 1.0f, 0, 0, 0 },
        { "over full scale clamps", 4.0f, 1.5f, dbfs (-12.0f), 10, 10, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own panel, because a bar falls one step per tick and a panel used
        // before would still show part of the earlier level.
        widgettest::ScratchProcessor fresh;
        MeterPanel panel (fresh.processor);
        panel.setSize (46, 46);
        fresh.processor.inputLevel = c.in;
        fresh.processor.outputLevel = c.out;
        fresh.processor.limiterGain = c.gain;
        panel.timerCallback();

        const auto image = widgettest::snapshot (panel);
        EXPECT_EQ (litSegments (image, 0), c.litIn);
        EXPECT_EQ (litSegments (image, 1), c.litOut);
        EXPECT_EQ (litSegments (image, 2), c.litGr);
    }
}

TEST_F (MeterPanelTest, LevelSegmentsAreGreenThenYellowThenRed)
{
    feed (dbfs (-6.0f), 1.0f, 0.5f);
    meters.timerCallback();
    const auto image = widgettest::snapshot (meters);

    const auto in = segmentColours (image, 0);
    for (int i = 0; i <= 6; ++i)
        EXPECT_EQ (in[(size_t) i], green) << i;
    EXPECT_EQ (in[7], yellow);
    EXPECT_EQ (in[8], yellow);
    EXPECT_EQ (in[9], unlit);

    // Input at -6 dBFS leaves its top segment dark, so the red is read from the output bar at full
    // scale.
    EXPECT_EQ (segmentColours (image, 1)[9], red);

    const auto gr = segmentColours (image, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (gr[(size_t) i], reduction) << i;
    EXPECT_EQ (gr[5], unlit);
}

TEST_F (MeterPanelTest, RisesAtOnceAndFallsFourHundredthsPerTick)
{
    feed (1.0f, 1.0f, 0.0f);
    meters.timerCallback();
    EXPECT_FLOAT_EQ (meters.inLevel, 1.0f);

    feed (0.0f, 0.0f, 1.0f);
    for (int tick = 1; tick <= 25; ++tick)
    {
        meters.timerCallback();
        EXPECT_NEAR (meters.inLevel, 1.0f - 0.04f * (float) tick, 1.0e-5f) << tick;
        EXPECT_NEAR (meters.outLevel, meters.inLevel, 1.0e-6f);
        EXPECT_NEAR (meters.grLevel, meters.inLevel, 1.0e-6f);
        // After five ticks the level is 1 - 5 x 0.04 = 0.8, or eight segments.
        if (tick == 5)
        {
            EXPECT_EQ (litSegments (widgettest::snapshot (meters), 0), 8);
        }
    }
    // Twenty-five steps of 0.04 reach zero only to within float rounding. One more tick must land
    // on exactly 0 and not go below it.
    meters.timerCallback();
    EXPECT_EQ (meters.inLevel, 0.0f);
    EXPECT_EQ (litSegments (widgettest::snapshot (meters), 0), 0);

    // A new peak during the fall jumps straight back up.
    feed (dbfs (-6.0f), 0.0f, 1.0f);
    meters.timerCallback();
    EXPECT_FLOAT_EQ (meters.inLevel, 42.0f / 48.0f);
}

// The fall lands on a lower target rather than dipping under it, so a steady level holds still.
TEST_F (MeterPanelTest, SteadyLevelDoesNotFlicker)
{
    feed (1.0f, 1.0f, 1.0f);
    meters.timerCallback();
    feed (dbfs (-6.0f), dbfs (-6.0f), 1.0f);

    // The drop from 1 to 0.875 takes four ticks, the last a part step from 0.88, so ten are more
    // than enough to settle.
    for (int tick = 0; tick < 10; ++tick)
        meters.timerCallback();
    for (int tick = 0; tick < 6; ++tick)
    {
        meters.timerCallback();
        EXPECT_FLOAT_EQ (meters.inLevel, 42.0f / 48.0f) << tick;
        EXPECT_EQ (litSegments (widgettest::snapshot (meters), 0), 9) << tick;
    }
}

TEST_F (MeterPanelTest, CaptionsAndTooltip)
{
    const auto image = widgettest::snapshot (meters);
    // "IN" at x = 6, y = 39: the I's top row is lit across its three columns.
    for (int x = 6; x <= 8; ++x)
        EXPECT_EQ (widgettest::argb (image, x, 39), 0xffb0a89au) << x;
    // "GR": the G's top-left pixel is empty, its top middle lit.
    EXPECT_EQ (widgettest::argb (image, 34, 39), 0xff2a2622u);
    EXPECT_EQ (widgettest::argb (image, 35, 39), 0xffb0a89au);
    EXPECT_EQ (meters.getTooltip(), juce::String ("Meters - input / output peak, and limiter gain-reduction (GR)"));
}
