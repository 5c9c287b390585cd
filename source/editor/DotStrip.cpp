/*
 * Paints a fixed row of framed, highlighted squares from the left edge, centred vertically, with
 * no state of its own.
 */
#include "editor/DotStrip.h"

#include "editor/PixelArt.h"

namespace
{
constexpr juce::uint32 dotColours[] = { 0xffe5484d, 0xffe5a23a, 0xffe7d64b, 0xff5bc873, 0xff3fb6c9, 0xff4f7bf0, 0xff8a5cf0, 0xffd05ce0 };
constexpr juce::uint32 frameColour = 0xff382a1c;

constexpr int dotSize = 13;
// Measured from left edge to left edge: 13 pixels of square and 8 between, so the eight squares
// span 7 x 21 + 13 = 160.
constexpr int dotPitch = 21;
} // namespace

DotStrip::DotStrip() { setInterceptsMouseClicks (false, false); }

void DotStrip::paint (juce::Graphics& g)
{
    const PixelArt::Grid grid (g, *this);
    const int y0 = (getHeight() - dotSize) / 2;
    int x = 0;
    for (const auto argb : dotColours)
    {
        const juce::Colour colour (argb);
        g.setColour (juce::Colour (frameColour));
        grid.fill (x - 1, y0 - 1, dotSize + 2, 1);
        grid.fill (x - 1, y0 + dotSize, dotSize + 2, 1);
        grid.fill (x - 1, y0, 1, dotSize);
        grid.fill (x + dotSize, y0, 1, dotSize);
        g.setColour (colour);
        grid.fill (x, y0, dotSize, dotSize);
        // Drawn after the fill, so the lighter top and left edges stay visible.
        g.setColour (colour.brighter (0.4f));
        grid.fill (x, y0, dotSize, 2);
        grid.fill (x, y0, 2, dotSize);
        x += dotPitch;
    }
}
