/*
 * Drives a PowerButton with made-up mouse events and checks it through three channels: rendered
 * pixels, its public flags and the bypass parameter of a scratch processor. State flows both ways:
 * writing the parameter must update the button's flag and colours, and a completed click must
 * write the parameter back. A press alone alters only the look; the release position decides
 * whether the click counts. The pixel coordinates and release points depend on the fixed size set
 * in the fixture's constructor.
 */
#include "editor/PowerButton.h"

#include "core/ParameterIds.h"
#include "support/WidgetTestKit.h"

namespace
{
// The faint mark has the same RGB as the lit one but alpha 0x66, which is 40 %. Its colour on
// screen therefore depends on the face behind it, which is why the expected values below use
// overlaidWith.
const juce::Colour faceOn { 0xffd21f26 }, faceBypassed { 0xff5a2a2b };
const juce::Colour lit { 0xfff4f1ea }, faint { 0x66f4f1ea };

class PowerButtonTest : public ::testing::Test
{
protected:
    // With this size the last inside pixel is (35, 49). Changing it shifts both the pixel probes
    // and the release limits.
    PowerButtonTest() { button.setSize (36, 50); }

    bool isBypassed() { return scratch.get (ParameterIds::bypass) > 0.5f; }

    void click (float downX, float downY, float upX, float upY)
    {
        // The release event is given the press position as well as its own, so the button sees
        // both as parts of one gesture.
        button.mouseDown (widgettest::mouseAt (button, downX, downY, { downX, downY }));
        button.mouseUp (widgettest::mouseAt (button, upX, upY, { downX, downY }, true));
    }

    // Must stay declared before the button, whose initialiser reads this processor's parameters.
    // Destruction then runs in reverse, so the button goes first.
    widgettest::ScratchProcessor scratch;
    PowerButton button { scratch.processor.parameters };
};
} // namespace

// On, the I is lit and the O faint; bypassed, the other way round; the face dims when bypassed.
TEST_F (PowerButtonTest, MarksShowTheChainState)
{
    struct Case
    {
        bool bypassed;
        juce::Colour face, iMark, oMark;
    };
    const Case cases[] = {
        { false, faceOn, lit, faceOn.overlaidWith (faint) },
        { true, faceBypassed, faceBypassed.overlaidWith (faint), lit },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bypassed);
        scratch.set (ParameterIds::bypass, c.bypassed ? 1.0f : 0.0f);
        // Stops the test here if the button has not followed the parameter, since the pixel
        // failures below would only be a consequence.
        ASSERT_EQ (button.bypassed, c.bypassed);
        const auto image = widgettest::snapshot (button);

        // The I bar fills (16, 9, 4, 10) and nothing just outside it.
        for (int y = 9; y < 19; ++y)
            for (int x = 16; x < 20; ++x)
                ASSERT_TRUE (widgettest::sameColour (image.getPixelAt (x, y), c.iMark)) << x << "," << y;
        // One probe beyond each edge of the bar: x 15 and 20 beside columns 16 to 19, y 8 and 19
        // above and below rows 9 to 18.
        for (const auto& [x, y] : { std::pair { 15, 12 }, { 20, 12 }, { 17, 8 }, { 17, 19 } })
            EXPECT_TRUE (widgettest::sameColour (image.getPixelAt (x, y), c.face)) << x << "," << y;

        // The O ring fills the square (9, 26, 18, 18) around a 10 x 10 hole at (13, 30).
        for (const auto& [x, y] : { std::pair { 17, 27 }, { 17, 42 }, { 10, 34 }, { 25, 35 } })
            EXPECT_TRUE (widgettest::sameColour (image.getPixelAt (x, y), c.oMark)) << x << "," << y;
        // The hole covers x 13 to 22 and y 30 to 39, so these points lie inside it and must show
        // the bare face.
        for (const auto& [x, y] : { std::pair { 17, 34 }, { 14, 35 }, { 21, 35 }, { 17, 31 }, { 17, 38 } })
            EXPECT_TRUE (widgettest::sameColour (image.getPixelAt (x, y), c.face)) << x << "," << y;
        // Each point is one pixel outside the ring's square, for example y 44 = 26 + 18. The
        // tolerance of 12 makes this check stricter, because a colour merely close to the mark
        // also fails.
        for (const auto& [x, y] : { std::pair { 17, 25 }, { 17, 44 }, { 8, 35 }, { 27, 35 } })
            EXPECT_FALSE (widgettest::sameColour (image.getPixelAt (x, y), c.oMark, 12)) << x << "," << y;

        EXPECT_EQ (widgettest::argb (image, 0, 10), 0xff17140fu); // plate
        EXPECT_EQ (widgettest::argb (image, 10, 1), 0xff3a352cu); // top strip
        EXPECT_EQ (widgettest::argb (image, 3, 20), 0xff0f0d0au); // face frame
        EXPECT_EQ (widgettest::argb (image, 10, 20), c.face.getARGB());
    }
}

TEST_F (PowerButtonTest, FaceDarkensWhileHeld)
{
    scratch.set (ParameterIds::bypass, 0.0f);
    button.mouseDown (widgettest::mouseAt (button, 18, 20));
    // Sampled between press and release, the only time the darker shade is shown.
    EXPECT_EQ (widgettest::argb (widgettest::snapshot (button), 10, 20), faceOn.darker (0.15f).getARGB());
    button.mouseUp (widgettest::mouseAt (button, 18, 20));
    EXPECT_FALSE (button.pressed);
    // The chain started on, so this release completes a click and switches it off. The face goes
    // to the plain bypassed colour rather than back to the bright one.
    EXPECT_EQ (widgettest::argb (widgettest::snapshot (button), 10, 20), faceBypassed.getARGB());
}

// Only a release inside the bounds acts; dragging off first cancels.
TEST_F (PowerButtonTest, ReleaseInsideTogglesReleaseOutsideCancels)
{
    struct Case
    {
        float upX, upY;
        bool toggles;
    };
    // The bounds include their left and top edges and exclude the right and bottom: 35 and 49
    // still toggle, while 36 and 50 cancel.
    const Case cases[] = {
        { 18.0f, 25.0f, true },
        { 0.0f, 0.0f, true },
        { 35.0f, 49.0f, true },
        { 36.0f, 25.0f, false },
        { 18.0f, 50.0f, false },
        { -1.0f, 10.0f, false },
        { 18.0f, -3.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.upX) + "," + juce::String (c.upY));
        for (const bool startBypassed : { false, true })
        {
            scratch.set (ParameterIds::bypass, startBypassed ? 1.0f : 0.0f);
            click (18.0f, 25.0f, c.upX, c.upY);
            // Inequality of two bools acts as exclusive or. Starting bypassed with a toggling
            // release gives true != true, so false is expected; a cancelled release leaves the
            // starting value.
            EXPECT_EQ (isBypassed(), c.toggles != startBypassed);
            EXPECT_EQ (button.bypassed, isBypassed());
            EXPECT_FALSE (button.pressed);
        }
    }
}

TEST_F (PowerButtonTest, TooltipAndCursor)
{
    EXPECT_EQ (button.getTooltip(), juce::String ("Bypass - toggle the whole FX chain on (I) / off (O)"));
    EXPECT_EQ (button.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}
