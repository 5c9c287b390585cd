// The look and feel: its fonts, colours, combo box, button background and pixel knob.
#include "editor/QuillonLookAndFeel.h"
#include "editor/PixelArt.h"
#include "editor/PixelProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
constexpr juce::uint32 knobFace = 0xffece6d6;
constexpr float pi = juce::MathConstants<float>::pi;
} // namespace

class QuillonLookAndFeelTest : public PixelProbe::GuiTest
{
protected:
    QuillonLookAndFeel lnf;
};

TEST_F (QuillonLookAndFeelTest, EveryFontIsThePixelTypefaceAtItsHeight)
{
    // The comparisons below use this pointer as their reference, so a null here would make them
    // meaningless.
    ASSERT_NE (lnf.typeface, nullptr);
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    // The label brings its own height and kerning. The look and feel must swap in the pixel
    // typeface yet keep the 11 px height, unlike the other controls, whose heights it picks
    // itself.
    label.setFont (juce::Font (11.0f, juce::Font::plain).withExtraKerningFactor (0.08f));

    struct Case
    {
        const char* what;
        juce::Font font;
        float height;
    };
    const Case cases[] = {
        { "pixelFont", lnf.pixelFont (23.0f), 23.0f },
        { "text button", lnf.getTextButtonFont (button, 80), 15.0f },
        { "popup menu", lnf.getPopupMenuFont(), 17.0f },
        { "combo box", lnf.getComboBoxFont (box), 14.0f },
        { "label", lnf.getLabelFont (label), 11.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.font.getTypefacePtr(), lnf.typeface) << c.what;
        EXPECT_EQ (c.font.getTypefaceName(), "Wimb Pixel") << c.what;
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height) << c.what;
    }

    // The second request names a different family and a bold style, to show that neither gets past
    // the substitution.
    for (const auto& requested : { juce::Font (12.0f), juce::Font ("Serif", 20.0f, juce::Font::bold) })
        EXPECT_EQ (lnf.getTypefaceForFont (requested), lnf.typeface);
}

TEST_F (QuillonLookAndFeelTest, DarkSchemeColours)
{
    struct Case
    {
        int id;
        juce::uint32 argb;
    };
    const Case cases[] = {
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Label::textColourId, 0xffd7dce4 },
        { juce::ComboBox::backgroundColourId, 0xff242529 },
        { juce::ComboBox::textColourId, 0xffd7dce4 },
        { juce::ComboBox::outlineColourId, 0xff35373d },
        { juce::ComboBox::arrowColourId, 0xff8a93a2 },
        { juce::PopupMenu::backgroundColourId, 0xff242529 },
        { juce::PopupMenu::textColourId, 0xffd7dce4 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff34363c },
    };
    for (const auto& c : cases)
        EXPECT_EQ (lnf.findColour (c.id).getARGB(), c.argb) << std::hex << c.id;

    // An untouched base look and feel serves as the reference, so the expected button colour needs
    // no literal here.
    const juce::LookAndFeel_V4 plain;
    EXPECT_EQ (lnf.findColour (juce::TextButton::buttonColourId), plain.findColour (juce::TextButton::buttonColourId)) << "other colours keep the base defaults";
}

TEST_F (QuillonLookAndFeelTest, ComboBoxIsABevelWithATwoBarArrow)
{
    juce::ComboBox box;
    box.setLookAndFeel (&lnf);
    box.setSize (100, 24);
    auto image = PixelProbe::blankImage (100, 24);
    {
        // The inner scope ends the Graphics object before the image is read, so that drawing is
        // complete by then.
        juce::Graphics g (image);
        lnf.drawComboBox (g, 100, 24, true, 0, 0, 100, 24, box);
    }

    const auto arrow = QuillonColors::textMuted.getARGB();
    for (int y = 8; y < 16; ++y)
        for (int x = 80; x < 96; ++x)
        {
            // The upper bar is 8 px wide (84 to 91) and the lower 4 px (86 to 89), both centred on
            // x = 88. Comparing this flag with the colour match checks both directions: no bar
            // pixel is missing and no arrow colour strays elsewhere in the window.
            const bool inArrow = (y >= 10 && y <= 11 && x >= 84 && x <= 91) || (y >= 12 && y <= 13 && x >= 86 && x <= 89);
            EXPECT_EQ (PixelProbe::argb (image, x, y) == arrow, inArrow) << x << ", " << y;
        }
    EXPECT_EQ (PixelProbe::argb (image, 0, 0), pixelInk.getARGB());
    EXPECT_EQ (PixelProbe::argb (image, 40, 12), QuillonColors::chrome.getARGB());

    juce::Label text;
    lnf.positionComboBoxText (box, text);
    // The text area ends at x = 10 + 72 = 82, two pixels short of the arrow's left edge at 84, so
    // a long entry does not run under it.
    EXPECT_EQ (text.getBounds(), juce::Rectangle<int> (10, 1, 72, 22));
    EXPECT_EQ (text.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
    EXPECT_EQ (text.getFont().getTypefacePtr(), lnf.typeface);
    EXPECT_FLOAT_EQ (text.getFont().getHeight(), 14.0f);
    box.setLookAndFeel (nullptr);
}

TEST_F (QuillonLookAndFeelTest, ButtonBackgroundDarkensWhenDownAndBrightensWhenHovered)
{
    // Deliberately translucent, with alpha 0xc0, so a background that was drawn opaque would
    // differ from the expected bevel.
    const juce::Colour base (0xc0808080);
    juce::TextButton button;
    button.setColour (juce::TextButton::buttonColourId, base);
    button.setSize (48, 30);

    struct Case
    {
        bool highlighted, down;
        juce::Colour face;
    };
    // Being down wins over hovering: the last row expects the same darkened face as the one before
    // it, with no brightening mixed in.
    const Case cases[] = {
        { false, false, base },
        { true, false, base.brighter (0.1f) },
        { false, true, base.darker (0.12f) },
        { true, true, base.darker (0.12f) },
    };
    for (const auto& c : cases)
    {
        auto drawn = PixelProbe::blankImage (48, 30), expected = PixelProbe::blankImage (48, 30);
        {
            juce::Graphics g (drawn);
            // The red argument matches nothing expected below. The face must come from the
            // button's own buttonColourId, so red showing up would fail the pixel comparison.
            lnf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        }
        {
            juce::Graphics g (expected);
            // The expected picture uses the same bevel routine, so this compares the choice of
            // face colour and area, not the bevel's own drawing.
            PixelArt::bevel (g, { 0, 0, 48, 30 }, c.face, pixelInk);
        }
        EXPECT_TRUE (PixelProbe::samePixels (drawn, expected)) << "highlighted " << c.highlighted << ", down " << c.down;
        // Checks the table itself: brighter and darker must have left the alpha of the base colour
        // alone.
        EXPECT_EQ (c.face.getAlpha(), base.getAlpha());
    }
}

namespace
{
// Renders a knob on a fresh image over one fixed arc. The position is a proportion from 0 to 1, so
// 0.5 means 1.2 pi + 0.5 * 1.6 pi = 2 pi, straight up.
juce::Image drawKnob (QuillonLookAndFeel& lnf, juce::Slider& slider, int size, float pos)
{
    auto image = PixelProbe::blankImage (size, size);
    juce::Graphics g (image);
    lnf.drawRotarySlider (g, 0, 0, size, size, pos, 1.2f * pi, 2.8f * pi, slider);
    return image;
}

// Direction of the centroid of the pixels in the given colour, in degrees clockwise from up.
std::optional<float> directionOf (const juce::Image& image, juce::uint32 argb, float cx, float cy)
{
    // Sums the offsets of matching pixel centres, hence the added 0.5, from the given centre. The
    // sums are not divided by the count, because the angle depends only on their ratio.
    float sx = 0, sy = 0;
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (PixelProbe::argb (image, x, y) == argb)
            {
                sx += (float) x + 0.5f - cx;
                sy += (float) y + 0.5f - cy;
                ++count;
            }
    // No match needs its own result, since 0 degrees is a valid direction: straight up.
    if (count == 0)
        return std::nullopt;
    // Image y grows downwards, so negating it makes up positive, and passing x first measures the
    // angle clockwise from up. A sum of (5, 0) gives 90 degrees; (-5, 0) gives -90, which the next
    // line turns into 270.
    const auto degrees = juce::radiansToDegrees (std::atan2 (sx, -sy));
    return degrees < 0 ? degrees + 360.0f : degrees;
}
} // namespace

TEST_F (QuillonLookAndFeelTest, KnobIndicatorFollowsTheValueOverAnUnchangingDisc)
{
    // A colour of its own lets the indicator's pixels be told apart from the disc, face and rim.
    constexpr juce::uint32 indicator = 0xff9aa3b2;
    juce::Slider slider;
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (indicator));

    struct Case
    {
        float pos, degrees;
    };
    // The arc runs from 1.2 pi (lower left) through straight up to 2.8 pi (lower right).
    const Case cases[] = { { 0.0f, 216.0f }, { 0.5f, 0.0f }, { 1.0f, 144.0f } };
    // Any one position would do as the reference, because pixels under an indicator in either
    // image are left out of the comparison below.
    const auto reference = drawKnob (lnf, slider, 48, 0.0f);
    for (const auto& c : cases)
    {
        const auto image = drawKnob (lnf, slider, 48, c.pos);
        // Each 4 x 4 indicator block starts one pixel before its point on the ray, so the
        // blocks line up on a ray from one pixel right of and below the centre (24, 24).
        const auto direction = directionOf (image, indicator, 25.0f, 25.0f);
        ASSERT_TRUE (direction.has_value()) << c.pos;
        // Wraps the difference into -180 to 180 degrees. A measured 359 against an expected 0
        // gives -1, not 359, which would fail the tolerance.
        const auto error = std::remainder (*direction - c.degrees, 360.0f);
        EXPECT_LT (std::abs (error), 3.0f) << "value " << c.pos << " points at " << *direction;

        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (PixelProbe::argb (image, x, y) != indicator && PixelProbe::argb (reference, x, y) != indicator)
                {
                    // Outside both indicators the images must agree exactly, so turning the knob
                    // may not redraw the disc differently. ASSERT stops at the first mismatch
                    // instead of reporting up to 2304 pixels.
                    ASSERT_EQ (PixelProbe::argb (image, x, y), PixelProbe::argb (reference, x, y)) << x << ", " << y;
                }
    }

    // Centre block face, rim at the top of the disc, nothing in the corners.
    EXPECT_EQ (PixelProbe::argb (reference, 24, 24), knobFace);
    EXPECT_EQ (PixelProbe::argb (reference, 24, 5), pixelInk.getARGB());
    // Zero is fully transparent: the disc must leave the blank image's corner untouched.
    EXPECT_EQ (PixelProbe::argb (reference, 1, 1), 0u);
}

TEST_F (QuillonLookAndFeelTest, SmallKnobsLoseTheirIndicatorThenEverything)
{
    juce::Slider slider;
    // A fully transparent fill would give an invisible indicator. The knob is expected to draw it
    // in the fallback colour below instead.
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::transparentBlack);
    constexpr juce::uint32 fallback = 0xffa14bd6;

    struct Case
    {
        int size;
        bool disc, indicator;
    };
    // Sizes 8 and below leave no radius; 20 rounds the radius to 6, too small for an indicator.
    for (const auto& c : { Case { 48, true, true }, Case { 22, true, true }, Case { 20, true, false }, Case { 8, false, false }, Case { 3, false, false } })
    {
        const auto image = drawKnob (lnf, slider, c.size, 0.5f);
        EXPECT_EQ (! PixelProbe::inkBounds (image).isEmpty(), c.disc) << c.size;
        // The centre passed here affects only the angle. Whether a value comes back depends solely
        // on finding a pixel of the fallback colour.
        EXPECT_EQ (directionOf (image, fallback, (float) c.size / 2, (float) c.size / 2).has_value(), c.indicator) << c.size;
    }
}
