/*
 * Drives the two-arrow cut bar with made-up mouse events and checks the result in three places:
 * the bar's own positions, the two cut parameters and the painted pixels. The fixture owns a
 * processor, a bar bound to its parameters and a gesture log on each parameter. A press picks an
 * arrow and opens a gesture, drags move that arrow up to a minimum distance from the other, and
 * the release closes the gesture. The painting tests take snapshots at a fixed size, so their
 * coordinates hold only for that layout.
 */
#include "editor/CutBar.h"

#include "core/ParameterIds.h"
#include "support/WidgetTestKit.h"

namespace
{
const juce::Colour arrowFill { 0xffdcd5c9 };
constexpr juce::uint32 outline = 0xff382a1c, track = 0xff2b2620, barInside = 0xff9fb6d8, barOutside = 0xff4a4640, barCap = 0xffd6e2f2;

// Counts gesture begins and ends of one parameter.
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { (starting ? begins : ends) += 1; }
    int begins = 0, ends = 0;
};

class CutBarTest : public ::testing::Test
{
protected:
    // At 270 pixels wide, arrow positions run from x = 14 to 256, a span of 242. A position p
    // therefore lands at 14 + 242 * p, rounded, and the numbers in the tests below come from that.
    CutBarTest()
    {
        bar.setSize (270, 52);
        setCuts (0.0f, 1.0f);
        low().addListener (&lowGestures);
        high().addListener (&highGestures);
    }

    // The logs are declared last and so die first, while the parameters still exist. Unregistering
    // here keeps the parameters from holding pointers to dead listeners.
    ~CutBarTest() override
    {
        low().removeListener (&lowGestures);
        high().removeListener (&highGestures);
    }

    juce::RangedAudioParameter& low() { return *scratch.processor.parameters.getParameter (ParameterIds::cutLow); }
    juce::RangedAudioParameter& high() { return *scratch.processor.parameters.getParameter (ParameterIds::cutHigh); }

    void setCuts (float lo, float hi)
    {
        scratch.set (ParameterIds::cutLow, lo);
        scratch.set (ParameterIds::cutHigh, hi);
    }

    // The three helpers stay at y = 20, inside the track, so only x matters. A drag or release
    // also carries the x where the press began.
    void press (float x) { bar.mouseDown (widgettest::mouseAt (bar, x, 20.0f, { x, 20.0f })); }
    void drag (float x, float downX) { bar.mouseDrag (widgettest::mouseAt (bar, x, 20.0f, { downX, 20.0f }, true)); }
    void release (float x, float downX) { bar.mouseUp (widgettest::mouseAt (bar, x, 20.0f, { downX, 20.0f }, true)); }

    widgettest::ScratchProcessor scratch;
    // Must come after the processor, whose parameters it refers to, so that it is destroyed first.
    CutBar bar { scratch.processor.parameters };
    GestureLog lowGestures, highGestures;
};

// The arrow's tip pixel and its widest row: 13 highlighted pixels between outline pixels.
void expectArrowAt (const juce::Image& image, int x, int tipY, int towardWide, juce::Colour fill)
{
    EXPECT_EQ (widgettest::argb (image, x, tipY), fill.getARGB());
    EXPECT_EQ (widgettest::argb (image, x - 1, tipY), outline);
    EXPECT_EQ (widgettest::argb (image, x + 1, tipY), outline);
    EXPECT_EQ (widgettest::argb (image, x, tipY - towardWide), outline);

    // The widest row lies six rows from the tip. A tip at 28 with direction 1 gives row 34, and a
    // tip at 12 with direction -1 gives row 6. The highlight covers x - 6 to x + 6.
    const int wideY = tipY + 6 * towardWide;
    const auto highlight = fill.brighter (0.6f).getARGB();
    EXPECT_EQ (widgettest::argb (image, x - 6, wideY), highlight);
    EXPECT_EQ (widgettest::argb (image, x + 6, wideY), highlight);
    EXPECT_EQ (widgettest::argb (image, x - 7, wideY), outline);
    EXPECT_EQ (widgettest::argb (image, x + 7, wideY), outline);
    EXPECT_EQ (widgettest::argb (image, x, wideY + towardWide), outline);
}

// Height of the spectrum bar whose left column is x, counted up from row 26.
int barHeight (const juce::Image& image, int x)
{
    int height = 0;
    // Walks up from the base through the bar's third column until a colour that is not part of a
    // bar appears. Row 13 is the last one tried, so the result is at most 14.
    for (int y = 26; y >= 13; --y)
    {
        const auto c = widgettest::argb (image, x + 2, y);
        if (c != barInside && c != barOutside && c != barCap)
            break;
        ++height;
    }
    return height;
}
} // namespace

TEST_F (CutBarTest, ArrowsSitAtTheirParameterPositions)
{
    struct Case
    {
        float lo, hi;
        int loX, hiX;
    };
    // For example 0.3 * 242 + 14 = 86.6 rounds to 87, and 0.8 gives 207.6, so 208.
    const Case cases[] = {
        { 0.0f, 1.0f, 14, 256 },
        { 0.3f, 0.8f, 87, 208 },
        { 0.1f, 0.2f, 38, 62 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lo) + " " + juce::String (c.hi));
        // Sets the parameters, not the bar, so the arrows also have to follow changes made
        // elsewhere.
        setCuts (c.lo, c.hi);
        EXPECT_EQ (bar.positionToX (bar.lowPos), c.loX);
        EXPECT_EQ (bar.positionToX (bar.highPos), c.hiX);

        const auto image = widgettest::snapshot (bar);
        expectArrowAt (image, c.hiX, 12, -1, arrowFill); // above the track, pointing down
        expectArrowAt (image, c.loX, 28, 1, arrowFill); // below it, pointing up
    }
}

TEST_F (CutBarTest, ArrowBeingDraggedIsBrighter)
{
    press (20.0f);
    const auto image = widgettest::snapshot (bar);
    // Read after the press, because the press has already moved the low arrow from 14 to 20.
    const int loX = bar.positionToX (bar.lowPos);
    expectArrowAt (image, loX, 28, 1, arrowFill.brighter (0.3f));
    expectArrowAt (image, 256, 12, -1, arrowFill);
    release (20.0f, 20.0f);
    expectArrowAt (widgettest::snapshot (bar), loX, 28, 1, arrowFill);
}

// A press takes the nearer arrow (a tie takes the low one) and moves it to the click at once.
TEST_F (CutBarTest, PressMovesTheNearestArrow)
{
    struct Case
    {
        float lo, hi, x;
        bool movesHigh;
        float value;
    };
    // With the arrows at 14 and 256, x = 135 is 121 pixels from both, so the low one moves, to 121
    // / 242 = 0.5. One pixel further right the high one is nearer. Clicks at 3 and 269 lie beyond
    // the ends and clamp to 0 and 1, and 90.5 shows that fractions of a pixel count.
    const Case cases[] = {
        { 0.0f, 1.0f, 100.0f, false, 86.0f / 242.0f },
        { 0.0f, 1.0f, 135.0f, false, 0.5f },
        { 0.0f, 1.0f, 136.0f, true, 122.0f / 242.0f },
        { 0.0f, 1.0f, 250.0f, true, 236.0f / 242.0f },
        { 0.0f, 1.0f, 3.0f, false, 0.0f },
        { 0.0f, 1.0f, 269.0f, true, 1.0f },
        { 0.3f, 0.8f, 90.5f, false, 76.5f / 242.0f },
        { 0.3f, 0.8f, 200.0f, true, 186.0f / 242.0f },
        { 0.3f, 0.8f, 160.0f, true, 146.0f / 242.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        setCuts (c.lo, c.hi);
        // Assigning a fresh log zeroes the counts but keeps the object's address, so it stays
        // registered. Done after setCuts, so that nothing from the setup is counted.
        lowGestures = {};
        highGestures = {};

        press (c.x);
        // The field holds 0 for the low arrow, 1 for the high one and -1 when none is held.
        EXPECT_EQ (bar.dragging, c.movesHigh ? 1 : 0);
        EXPECT_NEAR (scratch.get (c.movesHigh ? ParameterIds::cutHigh : ParameterIds::cutLow), c.value, 1.0e-6f);
        EXPECT_FLOAT_EQ (scratch.get (c.movesHigh ? ParameterIds::cutLow : ParameterIds::cutHigh), c.movesHigh ? c.lo : c.hi);
        EXPECT_NEAR (c.movesHigh ? bar.highPos : bar.lowPos, c.value, 1.0e-6f);
        // Hosts group automation by gesture, so the moved parameter needs one begin at the press
        // and one end at the release, and the other parameter neither.
        EXPECT_EQ ((c.movesHigh ? highGestures : lowGestures).begins, 1);
        EXPECT_EQ ((c.movesHigh ? lowGestures : highGestures).begins, 0);

        release (c.x, c.x);
        EXPECT_EQ (bar.dragging, -1);
        EXPECT_EQ ((c.movesHigh ? highGestures : lowGestures).ends, 1);
        EXPECT_EQ ((c.movesHigh ? lowGestures : highGestures).ends, 0);
    }
}

TEST_F (CutBarTest, DraggedArrowStopsShortOfTheOther)
{
    struct Case
    {
        const char* what;
        float lo, hi, downX, dragX;
        float expectLo, expectHi;
    };
    // The arrows keep at least 0.06 between them, and the held one gives way: low stops at 1.0 -
    // 0.06 = 0.94, high at 0.5 + 0.06 = 0.56. The last case hits the end of the range instead.
    const Case cases[] = {
        { "low past high", 0.0f, 1.0f, 14.0f, 300.0f, 0.94f, 1.0f },
        { "low onto high", 0.2f, 0.5f, 62.0f, 135.0f, 0.44f, 0.5f },
        { "high past low", 0.5f, 1.0f, 256.0f, -20.0f, 0.5f, 0.56f },
        { "high onto low", 0.4f, 0.9f, 232.0f, 111.0f, 0.4f, 0.46f },
        { "high across the top", 0.0f, 1.0f, 256.0f, 400.0f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setCuts (c.lo, c.hi);
        press (c.downX);
        // Going through the halfway point shows that the limit also holds over several moves in
        // one press.
        drag ((c.downX + c.dragX) / 2.0f, c.downX);
        drag (c.dragX, c.downX);
        EXPECT_NEAR (scratch.get (ParameterIds::cutLow), c.expectLo, 1.0e-6f);
        EXPECT_NEAR (scratch.get (ParameterIds::cutHigh), c.expectHi, 1.0e-6f);
        release (c.dragX, c.downX);
    }

    // About 15 pixels short on a 242-pixel track.
    setCuts (0.0f, 1.0f);
    press (14.0f);
    drag (400.0f, 14.0f);
    release (400.0f, 14.0f);
    // Position 0.94 is 241.48, drawn at 241, and 256 - 241 = 15.
    EXPECT_EQ (bar.positionToX (bar.highPos) - bar.positionToX (bar.lowPos), 15);
}

TEST_F (CutBarTest, DragWithoutPressChangesNothing)
{
    setCuts (0.3f, 0.8f);
    // Nothing was pressed, so no arrow is held. Neither the moves nor the release may change a
    // value or end a gesture that never began.
    drag (20.0f, 20.0f);
    drag (250.0f, 20.0f);
    bar.mouseUp (widgettest::mouseAt (bar, 250.0f, 20.0f));
    EXPECT_FLOAT_EQ (scratch.get (ParameterIds::cutLow), 0.3f);
    EXPECT_FLOAT_EQ (scratch.get (ParameterIds::cutHigh), 0.8f);
    EXPECT_EQ (lowGestures.ends + highGestures.ends, 0);
}

// The spectrum bars between the arrows are lit; the landscape is fixed and falls to the right.
TEST_F (CutBarTest, SpectrumLightsTheBandBetweenTheArrows)
{
    setCuts (0.3f, 0.8f); // arrows at 87 and 208
    const auto image = widgettest::snapshot (bar);
    // Two snapshots in a row must match, so the landscape may not depend on time or fresh random
    // numbers.
    EXPECT_TRUE (widgettest::sameImage (image, widgettest::snapshot (bar)));

    int bars = 0, leftSum = 0, rightSum = 0;
    // Bars are four pixels wide with a two-pixel gap. They start at 15, 21 and so on up to 249,
    // the last that still fits before 256, which makes 40.
    for (int x = 15; x + 4 < 256; x += 6, ++bars)
    {
        SCOPED_TRACE (x);
        const int c = x + 2;
        // A bar is lit or dark as a whole, decided by its third column, with both arrow columns
        // counted as inside. Here that lights the bars with centres from 89 to 203.
        const bool inside = 87 <= c && c <= 208;
        EXPECT_EQ (widgettest::argb (image, c, 26), inside ? barInside : barOutside);

        const int height = barHeight (image, x);
        EXPECT_GE (height, 2);
        EXPECT_LE (height, 13);
        if (inside)
        {
            // A bar of height 5 covers rows 22 to 26, so its cap is row 22 and row 21 is bare
            // track again.
            EXPECT_EQ (widgettest::argb (image, c, 27 - height), barCap);
        }
        EXPECT_EQ (widgettest::argb (image, c, 26 - height), track);
        EXPECT_EQ (widgettest::argb (image, x + 4, 26), track);
        (bars < 10 ? leftSum : rightSum) += bars < 10 || bars >= 30 ? height : 0;
    }
    EXPECT_EQ (bars, 40);
    // Compares the ten leftmost bars with the ten rightmost; the twenty between add nothing to
    // either sum.
    EXPECT_GT (leftSum, rightSum);
}

TEST_F (CutBarTest, SpectrumOnlyFromThirtyFourPixels)
{
    struct Case
    {
        int width;
        bool hasBar;
    };
    // The arrow range ends 14 pixels before the right edge. At width 34 that is x = 20, just past
    // the first bar's gap column at 19; at width 33 it is 19 and the bar no longer fits.
    const Case cases[] = { { 33, false }, { 34, true }, { 40, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.width);
        bar.setSize (c.width, 52);
        const auto image = widgettest::snapshot (bar);
        EXPECT_EQ (widgettest::argb (image, 16, 26), c.hasBar ? barInside : track);
    }
}

TEST_F (CutBarTest, FrameTrackAndCaption)
{
    const auto image = widgettest::snapshot (bar);
    EXPECT_EQ (widgettest::argb (image, 12, 20), outline);
    EXPECT_EQ (widgettest::argb (image, 257, 20), outline);
    EXPECT_EQ (widgettest::argb (image, 100, 11), outline);
    EXPECT_EQ (widgettest::argb (image, 100, 29), outline);
    // Column 100 is clear of both arrows and of the caption, so just below the frame nothing may
    // be painted.
    EXPECT_EQ (widgettest::argb (image, 100, 30), 0u);
    EXPECT_EQ (widgettest::argb (image, 258, 20), 0u);
    EXPECT_EQ (widgettest::argb (image, 100, 13), track);

    // "CUT" at scale 2 from (124, 43): the C's top row leaves its first column empty.
    EXPECT_EQ (widgettest::argb (image, 124, 43), 0u);
    // Each font pixel covers 2 x 2 screen pixels, so x = 126 is the second column of the C and y =
    // 45 its second row.
    EXPECT_EQ (widgettest::argb (image, 126, 43), outline);
    EXPECT_EQ (widgettest::argb (image, 124, 45), outline);
}
