#pragma once

// The editor's palette and its two pixel-art drawing primitives: a bevelled box and text in a
// 3 x 5 bitmap font that needs no typeface.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace QuillonColors
{
const juce::Colour chrome { 0xff242529 };
const juce::Colour chromeLight { 0xff34363c };
const juce::Colour panelBorder { 0xff35373d };
const juce::Colour textOnDark { 0xffd7dce4 };
const juce::Colour textMuted { 0xff8a93a2 };
} // namespace QuillonColors

const juce::Colour pixelInk { 0xff463c32 };
const juce::Colour buttonFace { 0xffe9dcc0 };
const juce::Colour buttonFacePressed { 0xffd0c4ab };

namespace PixelArt
{
// Fills a component's pixel-art rectangles. Where its pixels fall on whole screen pixels it is a
// plain fill; elsewhere (80 % and 150 % zoom) every edge moves to the nearest screen pixel
// boundary, so that no screen pixel is half covered and blended.
class Grid
{
public:
    Grid (juce::Graphics& g, const juce::Component& owner);

    void fill (int x, int y, int w, int h) const;
    void fill (juce::Rectangle<int> r) const { fill (r.getX(), r.getY(), r.getWidth(), r.getHeight()); }

private:
    float snapX (int v) const;
    float snapY (int v) const;

    juce::Graphics& g;
    float scale = 1.0f;
    juce::Point<int> origin;
    bool snaps = false;
};

// A solid 3-pixel edge with a light top/left band and a shaded bottom/right band inside.
void bevel (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour edge);
// The same, painted by `owner`: where its pixels do not fall on whole screen pixels (the 80 %
// zoom), every edge is moved to the nearest screen pixel boundary, so no edge is half covered.
void bevel (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour edge, const juce::Component& owner);

// Text in the bitmap font; (x, y) is the first glyph's top-left corner and one font pixel is
// scale x scale screen pixels. n characters span 4 * n * scale - scale pixels.
void drawText (juce::Graphics& g, int x, int y, const juce::String& text, int scale, juce::Colour colour);

// The embedded pixel typeface, drawn with every glyph on whole screen pixels; null if the font
// data does not load.
juce::Typeface::Ptr gridTypeface();

// Five rows of three '0'/'1' pixels, top row first; a character without a glyph borrows its
// alias's shape or, failing that, shows the solid missing-glyph block.
const std::array<const char*, 5>& glyph (wchar_t c);
} // namespace PixelArt
