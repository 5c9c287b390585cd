// The dice, undo and clear buttons and the dot strip: what they paint and how they take clicks.
#include "editor/ClearButton.h"
#include "editor/DiceButton.h"
#include "editor/DotStrip.h"
#include "editor/PixelArt.h"
#include "editor/PixelProbe.h"
#include "editor/UndoButton.h"

#include <gtest/gtest.h>

#include <memory>

using PixelProbe::argb;
using PixelProbe::mouseAt;

// The fixture adds nothing to its base. Tests build their own buttons, so no press, roll or
// enabled flag carries over between them.
class HeaderButtons : public PixelProbe::GuiTest
{
};

TEST_F (HeaderButtons, DicePipsForEveryFace)
{
    // On 32 x 32 the pips are 4 pixels square with their corners at x and y = 6, 14 or 22.
    struct Case
    {
        int face;
        const char* grid; // rows T, M, B of columns L, C, R
    };
    // Faces 0 and 7 lie just outside 1 to 6 and must paint no pips, so a face out of range leaves
    // a blank die.
    const Case cases[] = {
        { 0, "000 000 000" },
        { 1, "000 010 000" },
        { 2, "100 000 001" },
        { 3, "100 010 001" },
        { 4, "101 000 101" },
        { 5, "101 010 101" },
        { 6, "101 101 101" },
        { 7, "000 000 000" },
    };
    const int corners[] = { 6, 14, 22 };

    DiceButton dice;
    dice.setSize (32, 32);
    for (const auto& c : cases)
    {
        dice.face = c.face;
        const auto image = PixelProbe::snapshot (dice);
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
            {
                // A row takes four characters, three digits and a space, so row 2, column 1 reads
                // index 2 * 4 + 1 = 9, the middle digit of the last group.
                const bool pip = c.grid[row * 4 + column] == '1';
                // The scan adds a margin of one pixel around the 4 x 4 square, so a pip that is
                // too large or shifted fails. The windows of neighbouring corners, 5 to 10 and 13
                // to 18, do not meet.
                for (int dy = -1; dy <= 4; ++dy)
                    for (int dx = -1; dx <= 4; ++dx)
                    {
                        const bool inSquare = dx >= 0 && dx < 4 && dy >= 0 && dy < 4;
                        const int x = corners[column] + dx, y = corners[row] + dy;
                        EXPECT_EQ (argb (image, x, y) == pixelInk.getARGB(), pip && inSquare) << "face " << c.face << " at " << x << ", " << y;
                    }
            }
    }
}

TEST_F (HeaderButtons, DiceRollShowsThirteenFacesThenLandsOnTheClampedTarget)
{
    struct Case
    {
        int returned, lands;
    };
    // 7 is cut to 6, and 0 and -3 are raised to 1, while 4 and 2 pass unchanged.
    for (const auto& c : { Case { 7, 6 }, Case { 0, 1 }, Case { -3, 1 }, Case { 4, 4 }, Case { 2, 2 } })
    {
        DiceButton dice;
        dice.setSize (32, 32);
        int rolls = 0;
        dice.onRoll = [&]
        {
            ++rolls;
            return c.returned;
        };

        dice.mouseDown (mouseAt (dice, 10, 10));
        EXPECT_TRUE (dice.pressed);
        dice.mouseUp (mouseAt (dice, 12, 11));
        EXPECT_FALSE (dice.pressed);
        EXPECT_EQ (rolls, 1);
        // The target is clamped and stored on release, before any tick has run.
        EXPECT_EQ (dice.targetFace, c.lands);

        for (int tick = 1; tick <= 13; ++tick)
        {
            // Ticks are called by hand, because a real timer delivers its callbacks through the
            // message loop, which this test never runs. The tick count is therefore exact:
            // thirteen keep rolling and the next one ends the roll.
            dice.timerCallback();
            ASSERT_TRUE (dice.isRolling()) << "tick " << tick;
            ASSERT_GE (dice.face, 1);
            ASSERT_LE (dice.face, 6);
        }
        dice.timerCallback();
        EXPECT_FALSE (dice.isRolling());
        EXPECT_EQ (dice.face, c.lands) << "returned " << c.returned;
    }
}

TEST_F (HeaderButtons, DiceRollRunsOnItsTimerAndRestartsOnANewClick)
{
    DiceButton dice;
    dice.setSize (32, 32);
    int next = 3;
    dice.onRoll = [&]
    { return next; };

    dice.mouseDown (mouseAt (dice, 5, 5));
    dice.mouseUp (mouseAt (dice, 5, 5));
    // Five ticks leave the first roll unfinished, so the second click arrives in mid-roll and must
    // bring rollTicks back to the full 14 and replace the target 3 with 6.
    for (int i = 0; i < 5; ++i)
        dice.timerCallback();
    next = 6;
    dice.mouseDown (mouseAt (dice, 5, 5));
    dice.mouseUp (mouseAt (dice, 5, 5));
    EXPECT_EQ (dice.rollTicks, 14);
    EXPECT_EQ (dice.targetFace, 6);

    // Fourteen ticks of 33 ms: done in well under two seconds of message loop.
    for (int waited = 0; dice.isRolling() && waited < 2000; waited += 20)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The roll needs 14 x 33 = 462 ms, so the cap of 2000 leaves room for a slow machine. The loop
    // also ends when the cap runs out, and this check tells the two endings apart.
    EXPECT_FALSE (dice.isRolling());
    EXPECT_EQ (dice.face, 6);
}

TEST_F (HeaderButtons, DiceWithoutCallbackLandsOnSomeFace)
{
    DiceButton dice;
    dice.setSize (32, 32);
    dice.mouseDown (mouseAt (dice, 5, 5));
    dice.mouseUp (mouseAt (dice, 5, 5));
    // With onRoll unset the button has to choose a face by itself, so the test can ask for no more
    // than a value in range.
    EXPECT_GE (dice.targetFace, 1);
    EXPECT_LE (dice.targetFace, 6);
    EXPECT_TRUE (dice.isRolling());
}

namespace
{
// One of the three square buttons behind a common face, counting the actions it fires.
struct ButtonUnderTest
{
    const char* name;
    // The made button's callback keeps a reference to actions, so the counter must outlive the
    // button. A plain Component is enough for the caller to size it, send it mouse events and take
    // its picture.
    std::function<std::unique_ptr<juce::Component> (int& actions)> make;
};

const ButtonUnderTest buttons[] = {
    { "dice", [] (int& actions)
      {
          auto b = std::make_unique<DiceButton>();
          b->onRoll = [&actions]
          {
              ++actions;
              return 3;
          };
          return std::unique_ptr<juce::Component> (std::move (b));
      } },
    { "undo", [] (int& actions)
      {
          auto b = std::make_unique<UndoButton>();
          // An UndoButton starts disabled and then ignores presses, so it has to be switched on
          // first.
          b->enabled = true;
          b->onClick = [&actions]
          { ++actions; };
          return std::unique_ptr<juce::Component> (std::move (b));
      } },
    { "clear", [] (int& actions)
      {
          auto b = std::make_unique<ClearButton>();
          b->onClick = [&actions]
          { ++actions; };
          return std::unique_ptr<juce::Component> (std::move (b));
      } },
};
} // namespace

TEST_F (HeaderButtons, ButtonsActOnlyWhenReleasedInside)
{
    struct Release
    {
        int x, y;
        bool acts;
    };
    // On a 32 x 32 button 0 and 31 are the last coordinates inside, and -1 and 32 the first
    // outside. Both ends of both axes are tried.
    const Release releases[] = { { 16, 16, true }, { 0, 0, true }, { 31, 31, true }, { 32, 10, false }, { 10, 32, false }, { -1, 10, false }, { 10, -1, false }, { 200, 90, false } };

    for (const auto& b : buttons)
        for (const auto& r : releases)
        {
            int actions = 0;
            auto button = b.make (actions);
            button->setSize (32, 32);

            const auto idle = PixelProbe::snapshot (*button);
            button->mouseDown (mouseAt (*button, 10, 10));
            // Pixel (16, 8) is bare in all three pictures: no die face has a top middle pip, the
            // undo arrow has nothing in that column above y = 14, and the dustbin has a gap
            // between rows 7 and 9. It therefore shows the face colour alone.
            EXPECT_EQ (argb (PixelProbe::snapshot (*button), 16, 8), buttonFacePressed.getARGB()) << b.name;
            button->mouseUp (mouseAt (*button, r.x, r.y));
            EXPECT_EQ (actions, r.acts ? 1 : 0) << b.name << " released at " << r.x << ", " << r.y;
            EXPECT_EQ (argb (PixelProbe::snapshot (*button), 16, 8), buttonFace.getARGB()) << b.name << " redraws unpressed";
            // A release inside sets the dice rolling, so their picture may rightly differ from the
            // idle one. The full comparison is kept for releases that do nothing.
            if (! r.acts)
            {
                EXPECT_TRUE (PixelProbe::samePixels (PixelProbe::snapshot (*button), idle)) << b.name;
            }
        }
}

TEST_F (HeaderButtons, MissingCallbacksDoNothing)
{
    UndoButton undo;
    undo.enabled = true;
    ClearButton clear;
    for (juce::Component* c : { (juce::Component*) &undo, (juce::Component*) &clear })
    {
        c->setSize (32, 32);
        c->mouseDown (mouseAt (*c, 5, 5));
        c->mouseUp (mouseAt (*c, 5, 5));
    }
    EXPECT_FALSE (undo.pressed);
    EXPECT_FALSE (clear.pressed);
}

TEST_F (HeaderButtons, UndoIsTranslucentAndDeafUntilEnabled)
{
    UndoButton undo;
    undo.setSize (32, 32);
    int clicks = 0;
    undo.onClick = [&]
    { ++clicks; };

    undo.mouseDown (mouseAt (undo, 10, 10));
    EXPECT_FALSE (undo.pressed);
    const auto disabled = PixelProbe::snapshot (undo);
    undo.mouseUp (mouseAt (undo, 10, 10));
    EXPECT_EQ (clicks, 0);

    // A press that began while enabled does not fire once the button has been switched off.
    undo.enabled = true;
    undo.mouseDown (mouseAt (undo, 10, 10));
    // The flag changes between press and release, so mouseUp has to look at it again and not rely
    // on the press. pressed must be cleared all the same.
    undo.enabled = false;
    undo.mouseUp (mouseAt (undo, 10, 10));
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (undo.pressed);

    undo.enabled = true;
    const auto enabled = PixelProbe::snapshot (undo);

    // Face, shaft, tip of the arrow, and the bevel edge.
    EXPECT_EQ (argb (enabled, 16, 8), buttonFace.getARGB());
    EXPECT_EQ (disabled.getPixelAt (16, 8).getAlpha(), 0x8c);
    for (const auto& p : { juce::Point<int> (20, 15), juce::Point<int> (7, 16), juce::Point<int> (26, 17) })
    {
        EXPECT_EQ (argb (enabled, p.x, p.y), pixelInk.getARGB()) << p.toString();
        const auto a = disabled.getPixelAt (p.x, p.y).getAlpha();
        // Where the arrow lies over the face two translucent layers add up, so the alpha exceeds
        // the face's 0x8c (140 of 255, about 55 %) yet stays below opaque.
        EXPECT_GT (a, 0x8c) << p.toString();
        EXPECT_LT (a, 0xff) << p.toString();
    }
    EXPECT_EQ (argb (disabled, 0, 0), pixelInk.getARGB()) << "the edge stays opaque";
    EXPECT_EQ (argb (disabled, 2, 20), pixelInk.getARGB());
}

TEST_F (HeaderButtons, UndoArrowShape)
{
    UndoButton undo;
    undo.enabled = true;
    undo.setSize (32, 32);
    const auto image = PixelProbe::snapshot (undo);
    auto ink = [&] (int x, int y)
    { return argb (image, x, y) == pixelInk.getARGB(); };

    // n = 8: the triangle's column at x = 7 + i spans y = 16 - i .. 16 + i; the shaft is x 14..26, y 14..17.
    for (int x = 5; x < 29; ++x)
        for (int y = 5; y < 27; ++y)
        {
            // i is the distance from the tip: x = 10 gives i = 3 and rows 13 to 19. The widest
            // column, i = 7 at x = 14, spans rows 9 to 23 and shares that x with the start of the
            // shaft. The scan begins at 5 to keep clear of the inked edge.
            const int i = x - 7;
            const bool triangle = i >= 0 && i < 8 && y >= 16 - i && y <= 16 + i;
            const bool shaft = x >= 14 && x <= 26 && y >= 14 && y <= 17;
            EXPECT_EQ (ink (x, y), triangle || shaft) << x << ", " << y;
        }
}

TEST_F (HeaderButtons, ClearButtonDrawsADustbin)
{
    ClearButton clear;
    clear.setSize (32, 32);
    const auto image = PixelProbe::snapshot (clear);

    // cx 16, t 9, q 13.
    const juce::Rectangle<int> parts[] = { { 12, 6, 8, 2 }, { 6, 9, 20, 3 }, { 8, 14, 2, 13 }, { 22, 14, 2, 13 }, { 8, 25, 16, 2 }, { 12, 16, 2, 7 }, { 18, 16, 2, 7 } };
    // The walls and the base overlap in the bottom corners. That does no harm, since containsPoint
    // asks whether any rectangle in the list holds the point.
    juce::RectangleList<int> bin;
    for (const auto& part : parts)
        bin.addWithoutMerging (part);
    for (int x = 5; x < 27; ++x)
        for (int y = 5; y < 27; ++y)
            EXPECT_EQ (argb (image, x, y) == pixelInk.getARGB(), bin.containsPoint ({ x, y })) << x << ", " << y;
}

TEST_F (HeaderButtons, DotStripSquaresSitTwentyOnePixelsApart)
{
    const juce::uint32 colours[] = { 0xffe5484d, 0xffe5a23a, 0xffe7d64b, 0xff5bc873, 0xff3fb6c9, 0xff4f7bf0, 0xff8a5cf0, 0xffd05ce0 };
    constexpr juce::uint32 frame = 0xff382a1c;

    DotStrip strip;
    // Eight squares of 13 pixels at a pitch of 21 need 7 x 21 + 13 = 160 pixels. That leaves no
    // room for a frame left of the first square or right of the last, hence the conditions on i
    // below.
    strip.setSize (160, 17);
    // Both flags start as true, so finding them false proves that the call has written them.
    bool clicks = true, childClicks = true;
    strip.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks);
    const auto image = PixelProbe::snapshot (strip);

    for (int i = 0; i < 8; ++i)
    {
        const int x = 21 * i;
        const auto colour = juce::Colour (colours[i]);
        EXPECT_EQ (argb (image, x + 6, 8), colours[i]) << i;
        EXPECT_EQ (argb (image, x + 12, 14), colours[i]) << i;
        EXPECT_EQ (argb (image, x + 6, 2), colour.brighter (0.4f).getARGB()) << i;
        EXPECT_EQ (argb (image, x, 10), colour.brighter (0.4f).getARGB()) << i;
        EXPECT_EQ (argb (image, x + 6, 1), frame) << i;
        EXPECT_EQ (argb (image, x + 6, 15), frame) << i;
        if (i > 0)
        {
            EXPECT_EQ (argb (image, x - 1, 8), frame) << i;
        }
        if (i < 7)
        {
            EXPECT_EQ (argb (image, x + 13, 8), frame) << i;
            // x + 17 lies in the gap: this square's frame is at x + 13 and the next one's at x +
            // 20, and the strip paints nothing between them.
            EXPECT_EQ (argb (image, x + 17, 8), 0u) << i;
        }
    }
    EXPECT_EQ (argb (image, 159, 8), colours[7]) << "the last square ends at the right edge";
    EXPECT_EQ (argb (image, 6, 0), 0u);
}

TEST_F (HeaderButtons, TooltipsAndCursors)
{
    DiceButton dice;
    UndoButton undo;
    ClearButton clear;
    DotStrip strip;

    struct Case
    {
        juce::Component& component;
        juce::String tooltip, expected;
        bool hand;
    };
    // The strip lets clicks through, so it must not show the hand that marks the other three as
    // clickable.
    const Case cases[] = {
        { dice, dice.getTooltip(), "Randomize - reroll the modules, their order, how many, and every knob value", true },
        { undo, undo.getTooltip(), "Undo the last dice roll - bring back the modules you had before rerolling", true },
        { clear, clear.getTooltip(), "Clear all modules (undoable)", true },
        { strip, {}, {}, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.tooltip, c.expected);
        EXPECT_EQ (c.component.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::PointingHandCursor), c.hand) << c.expected;
    }
}
