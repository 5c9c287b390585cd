/*
 * Draws buttons, combo boxes and knobs as pixel art and gives text buttons, menus, combo boxes and
 * labels a font from pixelFont, which fits the requested height to pixelScale. Box-shaped controls
 * share PixelArt::bevel, while arrows and knobs are filled block by block on a PixelArt::Grid. The
 * drawing methods look colours up through the component, so one that sets its own colour overrides
 * the scheme from the constructor. A font's height is worked out at the time of the call, so a
 * later change of pixelScale does not reach fonts already handed out.
 */
#include "editor/QuillonLookAndFeel.h"

#include "BinaryData.h"
#include "editor/PixelArt.h"

#include <cmath>

namespace
{
constexpr juce::uint32 knobFace = 0xffece6d6;
constexpr juce::uint32 knobRimLight = 0xffede8d9;
constexpr juce::uint32 knobRimShade = 0xffd2cdbf;
constexpr juce::uint32 knobIndicator = 0xffa14bd6;

constexpr int knobBlock = 4;

} // namespace

// The second initialiser tests typeface, which works because members are initialised in
// declaration order and typeface is declared first.
QuillonLookAndFeel::QuillonLookAndFeel()
    : typeface (juce::Typeface::createSystemTypefaceFor (BinaryData::WimbPixel_ttf, (size_t) BinaryData::WimbPixel_ttfSize))
    , gridTypeface (typeface != nullptr ? PixelArt::gridTypeface() : nullptr)
{
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::textColourId, QuillonColors::textOnDark);
    setColour (juce::ComboBox::backgroundColourId, QuillonColors::chrome);
    setColour (juce::ComboBox::textColourId, QuillonColors::textOnDark);
    setColour (juce::ComboBox::outlineColourId, QuillonColors::panelBorder);
    setColour (juce::ComboBox::arrowColourId, QuillonColors::textMuted);
    setColour (juce::PopupMenu::backgroundColourId, QuillonColors::chrome);
    setColour (juce::PopupMenu::textColourId, QuillonColors::textOnDark);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, QuillonColors::chromeLight);
}

QuillonLookAndFeel::~QuillonLookAndFeel() = default;

juce::Font QuillonLookAndFeel::pixelFont (float height) const
{
    if (typeface == nullptr)
        return juce::Font (14.0f, juce::Font::plain).withHeight (height);

    // Below one screen pixel per logical pixel text is drawn as it always was.
    if (pixelScale < 0.999f)
        return juce::Font (typeface).withHeight (height);

    // Rounds to whole screen pixels per font pixel, at least 1, then converts back to a logical
    // height. Height 15 at scale 2 gives 30 / 6.8 = 4.41, rounded to 4, and a font height of 4 *
    // 6.8 / 2 = 13.6.
    const auto fontPixels = juce::jmax (1, juce::roundToInt (height * pixelScale / heightPerFontPixel));
    return juce::Font (gridTypeface).withHeight ((float) fontPixels * heightPerFontPixel / pixelScale);
}

juce::Typeface::Ptr QuillonLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Once the embedded typeface is loaded, the name and style the font asks for are ignored.
    if (typeface != nullptr)
        return typeface;
    return juce::LookAndFeel::getTypefaceForFont (font);
}

void QuillonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The pressed shade is tested first because the mouse is normally over a button while pressing
    // it, so both flags can be set.
    auto base = button.findColour (juce::TextButton::buttonColourId);
    if (shouldDrawButtonAsDown)
        base = base.darker (0.12f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.1f);

    PixelArt::bevel (g, button.getLocalBounds(), base, pixelInk, button);
}

juce::Font QuillonLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return pixelFont (15.0f); }

juce::Font QuillonLookAndFeel::getPopupMenuFont() { return pixelFont (17.0f); }

void QuillonLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    PixelArt::bevel (g, { 0, 0, width, height }, box.findColour (juce::ComboBox::backgroundColourId), pixelInk, box);

    const PixelArt::Grid grid (g, box);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    // Two stacked bars, 8 and then 4 wide with the second inset by 2 on each side, form the down
    // arrow.
    grid.fill (width - 16, height / 2 - 2, 8, 2);
    grid.fill (width - 14, height / 2, 4, 2);
}

juce::Font QuillonLookAndFeel::getComboBoxFont (juce::ComboBox&) { return pixelFont (14.0f); }

void QuillonLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text ends 18 pixels short of the right edge, clear of the arrow, which starts 16 pixels
    // from it.
    label.setBounds (10, 1, box.getWidth() - 28, box.getHeight() - 2);
    label.setFont (getComboBoxFont (box));
    label.setJustificationType (juce::Justification::centredLeft);
}

// Takes only the height from the label's own font; its face and style give way to the pixel font.
juce::Font QuillonLookAndFeel::getLabelFont (juce::Label& label) { return pixelFont (label.getFont().getHeight()); }

void QuillonLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    // Leaves a margin of 4 on each side, so a 48 x 48 slider gets a radius of 20. The clamp to 0
    // gives a tiny slider a radius of 0, and nothing is drawn.
    const auto w = (float) std::max (0, width - 8);
    const auto h = (float) std::max (0, height - 8);
    const auto r = std::min (w, h) / 2.0f;
    const auto cx = (float) x + 4.0f + w / 2.0f;
    const auto cy = (float) y + 4.0f + h / 2.0f;
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    const PixelArt::Grid grid (g, slider);
    const int R = juce::roundToInt (r);
    const int icx = juce::roundToInt (cx), icy = juce::roundToInt (cy);
    for (int py = icy - R; py < icy + R; py += knobBlock)
    {
        for (int px = icx - R; px < icx + R; px += knobBlock)
        {
            // Distance is measured from the block's centre, so a block is drawn whole or left out
            // and the edge comes out stepped.
            const auto dx = (float) (px + knobBlock / 2) - cx;
            const auto dy = (float) (py + knobBlock / 2) - cy;
            const auto d = std::sqrt (dx * dx + dy * dy);
            if (d > r)
                continue;

            juce::uint32 colour = knobFace;
            // The rings are tested from the outside in. With r = 20, blocks beyond 16 are ink and
            // those beyond 12 are light above the centre and shaded below it; a block exactly
            // level with the centre keeps the face colour.
            if (d > r - 4.0f)
                colour = pixelInk.getARGB();
            else if (d > r - 8.0f && dy < 0.0f)
                colour = knobRimLight;
            else if (d > r - 8.0f && dy > 0.0f)
                colour = knobRimShade;

            g.setColour (juce::Colour (colour));
            grid.fill (px, py, knobBlock, knobBlock);
        }
    }

    auto indicator = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // An ARGB value of 0 selects the default indicator colour instead of drawing an invisible
    // line.
    if (indicator.getARGB() == 0)
        indicator = juce::Colour (knobIndicator);

    // R = 7 is the first radius at which the loop below places a block: t starts at 4 and must
    // stay below R - 2.
    if (R < 7)
        return;

    g.setColour (indicator);
    // Angles run clockwise from twelve o'clock, hence sine for x and negated cosine for y. With R
    // = 20 the blocks lie at t = 4, 8, 12 and 16.
    const auto sinA = std::sin (angle), cosA = std::cos (angle);
    for (int t = 4; t < R - 2; t += 4)
        grid.fill (juce::roundToInt (cx + sinA * (float) t) - 1, juce::roundToInt (cy - cosA * (float) t) - 1, knobBlock, knobBlock);
}
