/*
 * Tests the animated module pictures by reading their pixels back. makeIcon sets type, size and
 * colour directly and starts no timer, so a test chooses the frame itself. IconPixels then turns a
 * snapshot into a coarse grid with its origin in the middle of the icon. The last two tests cover
 * the clock behind the pictures: timerCallback adds a step to phase, and frame is the whole part
 * of phase.
 */
#include "editor/Module3DIcon.h"

#include "support/WidgetTestKit.h"

#include <map>

namespace
{
const juce::Colour drive { 0xFFD6454F };

// The icon read back as icon pixels: the colour at the centre of each grid square.
struct IconPixels
{
    // The snapshot is taken once, here, so a change of frame needs a new IconPixels. The sizes
    // follow the icon's own grid: 60 x 60 gives 60 / 15 = 4 pixels per square with the origin at
    // (30, 30).
    IconPixels (Module3DIcon& icon)
        : image (widgettest::snapshot (icon))
        , px (std::max (3, std::min (icon.getWidth(), icon.getHeight()) / 15))
        , cx (icon.getWidth() / 2)
        , cy (icon.getHeight() / 2)
    {
    }

    // Squares off the image read as empty. On a 60 x 60 icon i = -8 samples x = 0, while i = 8
    // would sample x = 64, so callers may scan -8 to 8 without checking the size.
    juce::uint32 at (int i, int j) const
    {
        const int x = cx + i * px + px / 2, y = cy + j * px + px / 2;
        return image.getBounds().contains (x, y) ? widgettest::argb (image, x, y) : 0u;
    }

    bool rowHasInk (int j) const
    {
        for (int i = -8; i <= 8; ++i)
            if (at (i, j) != 0)
                return true;
        return false;
    }

    juce::Image image;
    int px, cx, cy;
};

std::unique_ptr<Module3DIcon> makeIcon (int type, int w = 60, int h = 60)
{
    auto icon = std::make_unique<Module3DIcon>();
    icon->setSize (w, h);
    icon->type = type;
    icon->colour = drive;
    return icon;
}
} // namespace

TEST (Module3DIcon, GridSizeAndOrigin)
{
    struct Case
    {
        int w, h, px, cx, cy;
    };
    // A square is a fifteenth of the shorter side but at least 3: 30 / 15 = 2 and 20 / 15 = 1 are
    // both raised to 3, and 76 / 15 is cut to 5.
    const Case cases[] = {
        { 60, 60, 4, 30, 30 },
        { 30, 40, 3, 15, 20 },
        { 76, 76, 5, 38, 38 },
        { 20, 20, 3, 10, 10 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        // Delay's hourglass: its top-left corner is icon pixel (-3, -3), its neck (0, 0).
        auto icon = makeIcon (6, c.w, c.h);
        icon->frame = 3; // the grain sits at (0, 1), off the corner and the neck
        const auto image = widgettest::snapshot (*icon);
        const int left = c.cx - 3 * c.px, top = c.cy - 3 * c.px;

        EXPECT_EQ (widgettest::argb (image, left, top), drive.getARGB());
        EXPECT_EQ (widgettest::argb (image, left + c.px - 1, top + c.px - 1), drive.getARGB());
        if (left > 0)
        {
            EXPECT_EQ (widgettest::argb (image, left - 1, top), 0u);
        }
        // The neck is one square wide, so the pixels just left and right of it must be empty.
        EXPECT_EQ (widgettest::argb (image, c.cx, c.cy), drive.getARGB());
        EXPECT_EQ (widgettest::argb (image, c.cx + c.px, c.cy), 0u);
        EXPECT_EQ (widgettest::argb (image, c.cx - 1, c.cy), 0u);
    }
}

TEST (Module3DIcon, EmptyAndUnknownTypesDrawNothing)
{
    for (const int type : { 0, 17, -1 })
    {
        auto icon = makeIcon (type);
        const auto image = widgettest::snapshot (*icon);
        // A square is 4 pixels wide at this size, so probing every third pixel cannot step over
        // one.
        for (int y = 0; y < 60; y += 3)
            for (int x = 0; x < 60; x += 3)
                ASSERT_EQ (widgettest::argb (image, x, y), 0u) << type;
    }
}

TEST (Module3DIcon, EveryTypeHasItsOwnPicture)
{
    for (const int frame : { 0, 7, 123 })
    {
        SCOPED_TRACE (frame);
        std::vector<juce::Image> pictures;
        for (int type = 1; type <= 16; ++type)
        {
            auto icon = makeIcon (type, 76, 76);
            icon->frame = frame;
            pictures.push_back (widgettest::snapshot (*icon));

            int inked = 0;
            for (int y = 0; y < 76; ++y)
                for (int x = 0; x < 76; ++x)
                    inked += widgettest::argb (pictures.back(), x, y) != 0u ? 1 : 0;
            EXPECT_GE (inked, 6 * 25) << type; // at least six icon pixels of 5 x 5
        }

        // Each of the 120 pairs is compared once. All sixteen icons were given the same colour and
        // frame, so the drawing alone has to tell them apart.
        for (size_t i = 0; i < pictures.size(); ++i)
            for (size_t j = i + 1; j < pictures.size(); ++j)
                EXPECT_FALSE (widgettest::sameImage (pictures[i], pictures[j])) << i + 1 << " vs " << j + 1;
    }
}

// The flame hides trunc((1 - Amount) * 3.5) of its ten rows, from the top.
TEST (Module3DIcon, FlameRowsFollowAmount)
{
    struct Case
    {
        float amount;
        int hiddenRows;
    };
    // 0.72 gives 0.28 x 3.5 = 0.98 and still hides nothing, since the value is cut and not
    // rounded. 0.5 gives 1.75 and hides one row, 0.3 gives 2.45 and hides two.
    const Case cases[] = { { 1.0f, 0 }, { 0.72f, 0 }, { 0.5f, 1 }, { 0.3f, 2 }, { 0.0f, 3 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.amount);
        auto icon = makeIcon (1);
        icon->amount = c.amount;
        for (const int frame : { 0, 5 })
        {
            icon->frame = frame;
            const IconPixels pixels (*icon);
            // Row r sits at j = r - 5, so the flame runs from -5 to 4 and the row below it, 5,
            // must be empty.
            for (int r = 0; r < 10; ++r)
                EXPECT_EQ (pixels.rowHasInk (r - 5), r >= c.hiddenRows) << "row " << r << " frame " << frame;
            EXPECT_FALSE (pixels.rowHasInk (5));
        }
    }
}

// The flame keeps its own colours and sways at most one pixel at the base, two at the tip.
TEST (Module3DIcon, FlameSwaysWithinItsBounds)
{
    auto icon = makeIcon (1);
    icon->amount = 1.0f;
    const std::set<juce::uint32> flameColours { 0xfffce260, 0xfff08e2c, 0xffca3420, 0 };

    for (int frame = 0; frame < 40; ++frame)
    {
        icon->frame = frame;
        const IconPixels pixels (*icon);
        // 99 stands for not found. It lies far outside the limits below, so a frame with no base
        // or no tip fails them.
        int baseLeft = 99, tipX = 99;
        for (int i = -8; i <= 8; ++i)
        {
            ASSERT_TRUE (flameColours.count (pixels.at (i, 0)) == 1);
            if (pixels.at (i, 4) != 0 && baseLeft == 99)
                baseLeft = i;
            if (pixels.at (i, -5) != 0)
                tipX = i;
        }
        EXPECT_LE (std::abs (baseLeft - -1), 1) << frame; // "..ooo.." starts at column 2
        EXPECT_LE (std::abs (tipX), 2) << frame;
    }
}

// The spoke sits right, down, left, up of each hub for frames 0, 1, 2, 3, then repeats.
TEST (Module3DIcon, TapeSpokesTurnAQuarterPerFrame)
{
    constexpr juce::uint32 hub = 0xff3a2c1e, window = 0xffeee2ca;
    const std::pair<int, int> spokes[] = { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
    auto icon = makeIcon (4);

    for (int frame = 0; frame < 8; ++frame)
    {
        icon->frame = frame;
        const IconPixels pixels (*icon);
        for (const int hubX : { -3, 3 })
        {
            EXPECT_EQ (pixels.at (hubX, -1), hub);
            for (int k = 0; k < 4; ++k)
            {
                const auto [dx, dy] = spokes[k];
                // One of the four neighbours carries the hub colour and the other three the
                // window's. Frame 5 gives 5 % 4 = 1, the square below the hub.
                EXPECT_EQ (pixels.at (hubX + dx, -1 + dy), k == frame % 4 ? hub : window) << frame << " " << k;
            }
        }
        EXPECT_EQ (pixels.at (-6, -4), 0xff60482fu); // cassette corner
    }
}

TEST (Module3DIcon, DigitalNoiseIsStablePerFrame)
{
    auto icon = makeIcon (3);
    const auto light = drive.brighter (0.45f).getARGB();

    std::map<int, juce::Image> byFrame;
    for (const int frame : { 0, 1, 2, 50 })
    {
        icon->frame = frame;
        const auto first = widgettest::snapshot (*icon);
        // Two snapshots of one frame must match, so the noise has to follow from the frame number
        // and not from a fresh random draw at each paint.
        EXPECT_TRUE (widgettest::sameImage (first, widgettest::snapshot (*icon))) << frame;
        byFrame[frame] = first;

        // Noise is base or light only; the frame around it is dark.
        const IconPixels pixels (*icon);
        int lit = 0;
        for (int y = -3; y <= 2; ++y)
            for (int x = -3; x <= 3; ++x)
            {
                const auto c = pixels.at (x, y);
                EXPECT_TRUE (c == drive.getARGB() || c == light);
                lit += c == light ? 1 : 0;
            }
        // The noise field is 7 x 6 = 42 squares. The limits ask for at least six light ones and at
        // least six of the base colour.
        EXPECT_GT (lit, 5);
        EXPECT_LT (lit, 37);
        EXPECT_EQ (pixels.at (-4, -4), drive.darker (0.45f).getARGB());
    }
    EXPECT_FALSE (widgettest::sameImage (byFrame[0], byFrame[1]));
    EXPECT_FALSE (widgettest::sameImage (byFrame[1], byFrame[50]));
}

TEST (Module3DIcon, BoomBapPadsChangeEveryFourthFrame)
{
    auto icon = makeIcon (16);
    const auto light = drive.brighter (0.45f).getARGB();
    const std::pair<int, int> padCorners[] = { { 1, -2 }, { 4, -2 }, { 1, 1 }, { 4, 1 } };

    auto litPads = [&] (int frame)
    {
        icon->frame = frame;
        const IconPixels pixels (*icon);
        int mask = 0;
        for (int k = 0; k < 4; ++k)
            if (pixels.at (padCorners[k].first, padCorners[k].second) == light)
                mask |= 1 << k;
        return mask;
    };

    for (int group = 0; group < 6; ++group)
    {
        // Group 2 covers frames 8 to 11, which must all light the same pads.
        const int mask = litPads (4 * group);
        const int count = (mask & 1) + ((mask >> 1) & 1) + ((mask >> 2) & 1) + ((mask >> 3) & 1);
        EXPECT_TRUE (count == 1 || count == 2) << group;
        for (int f = 1; f < 4; ++f)
            EXPECT_EQ (litPads (4 * group + f), mask) << group << " " << f;
    }
}

TEST (Module3DIcon, ReverbRingStepsOutward)
{
    auto icon = makeIcon (7, 76, 76);
    const auto light = drive.brighter (0.45f).getARGB();
    for (int frame = 0; frame < 6; ++frame)
    {
        icon->frame = frame;
        const IconPixels pixels (*icon);
        for (int k = 0; k < 3; ++k)
        {
            const int R = 3 + 2 * k;
            // The rings have radius 3, 5 and 7 and are read at their topmost square. Frame 4 gives
            // 4 % 3 = 1 and lights the one of radius 5.
            EXPECT_EQ (pixels.at (0, -R), k == frame % 3 ? light : drive.getARGB()) << frame << " R " << R;
        }
        EXPECT_EQ (pixels.at (0, 0), light);
    }
}

// A light band three pixels wide sweeps the arrow's shaft from right to left.
TEST (Module3DIcon, ReverseBandSweepsRightToLeft)
{
    struct Case
    {
        int frame;
        int firstLit, lastLit;
    };
    // The table fits a band centred on 5 - frame / 2 and cut to the shaft's -4 to 4. Frame 0
    // centres on 5, so only x = 4 shows; frame 10 centres on 0 and frame 20 on -5. At frame 22 the
    // sweep has started over.
    const Case cases[] = { { 0, 4, 4 }, { 4, 2, 4 }, { 10, -1, 1 }, { 16, -4, -2 }, { 20, -4, -4 }, { 22, 4, 4 } };

    auto icon = makeIcon (8);
    const auto light = drive.brighter (0.45f).getARGB();
    for (const auto& c : cases)
    {
        icon->frame = c.frame;
        const IconPixels pixels (*icon);
        for (int x = -4; x <= 4; ++x)
            EXPECT_EQ (pixels.at (x, 0), x >= c.firstLit && x <= c.lastLit ? light : drive.getARGB()) << c.frame << " x " << x;
    }
}

// Each tick advances the phase by 0.05 + 0.55 * Amount, Reverb at 9 % of that.
TEST (Module3DIcon, TimerStepFollowsAmount)
{
    struct Case
    {
        int type;
        float amount, step;
    };
    // Half amount gives 0.05 + 0.55 x 0.5 = 0.325, and type 7 at full amount 0.6 x 0.09 = 0.054.
    // Type 0 draws nothing but still advances.
    const Case cases[] = { { 1, 0.0f, 0.05f }, { 1, 1.0f, 0.6f }, { 4, 0.5f, 0.325f }, { 7, 1.0f, 0.054f }, { 0, 1.0f, 0.6f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        auto icon = makeIcon (c.type);
        icon->amount = c.amount;
        for (int tick = 1; tick <= 40; ++tick)
        {
            icon->timerCallback();
            ASSERT_NEAR (icon->phase, c.step * (float) tick, 1.0e-4f);
            ASSERT_EQ (icon->frame, (int) icon->phase);
        }
    }

    auto icon = makeIcon (1);
    // One step of 0.6 takes the phase past a million, where it restarts from exactly 0 and drops
    // the excess.
    icon->phase = 999999.9f;
    icon->amount = 1.0f;
    icon->timerCallback();
    EXPECT_EQ (icon->phase, 0.0f);
    EXPECT_EQ (icon->frame, 0);
}

TEST (Module3DIcon, ShowTypeStartsTheAnimationAndKnobsClamp)
{
    Module3DIcon icon;
    EXPECT_FALSE (icon.isTimerRunning());
    icon.showType (9, drive);
    EXPECT_TRUE (icon.isTimerRunning());
    EXPECT_EQ (icon.type, 9);
    EXPECT_EQ (icon.colour, drive);

    icon.phase = 12.5f;
    icon.frame = 12;
    // Type 0 is the empty picture, yet showing it must leave the timer running.
    icon.showType (0, juce::Colour (0xff888888));
    EXPECT_TRUE (icon.isTimerRunning());
    EXPECT_EQ (icon.frame, 12); // a new picture continues from the current frame

    icon.setKnobs (1.7f, -0.2f);
    EXPECT_EQ (icon.amount, 1.0f);
    EXPECT_EQ (icon.p1, 0.0f);
}
