#include "editor/PixelArt.h"

#include "BinaryData.h"
#include "editor/PixelGlyphs.h"

#include <cmath>
#include <cwctype>
#include <unordered_map>

namespace
{
// The pixel typeface as one that asks to be drawn at whole pixel positions: the renderer then
// rounds each glyph's x as it already rounds the baseline.
class GridTypeface : public juce::Typeface
{
public:
    explicit GridTypeface (juce::Typeface::Ptr source)
        : juce::Typeface (source->getName(), source->getStyle()), inner (std::move (source))
    {
    }

    float getAscent() const override { return inner->getAscent(); }
    float getDescent() const override { return inner->getDescent(); }
    float getHeightToPointsFactor() const override { return inner->getHeightToPointsFactor(); }
    float getStringWidth (const juce::String& text) override { return inner->getStringWidth (text); }
    void getGlyphPositions (const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override { inner->getGlyphPositions (text, glyphs, xOffsets); }
    bool getOutlineForGlyph (int glyph, juce::Path& path) override { return inner->getOutlineForGlyph (glyph, path); }
    juce::EdgeTable* getEdgeTableForGlyph (int glyph, const juce::AffineTransform& t, float height) override { return inner->getEdgeTableForGlyph (glyph, t, height); }
    bool isHinted() const override { return true; }

private:
    const juce::Typeface::Ptr inner;
};
} // namespace

namespace PixelArt
{
juce::Typeface::Ptr gridTypeface()
{
    static const juce::Typeface::Ptr grid = []() -> juce::Typeface::Ptr
    {
        auto source = juce::Typeface::createSystemTypefaceFor (BinaryData::WimbPixel_ttf, (size_t) BinaryData::WimbPixel_ttfSize);
        return source != nullptr ? new GridTypeface (source) : nullptr;
    }();
    return grid;
}

void bevel (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour edge)
{
    const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    auto box = [] (int bx, int by, int bw, int bh)
    { return juce::Rectangle<int> (bx, by, std::max (0, bw), std::max (0, bh)); };

    g.setColour (fill);
    g.fillRect (box (x, y, w, h));

    // An outline builds a rectangle list and an edge table even when the clip is far from it,
    // which on a scaled window costs more than the rest of a column's paint; an icon's repaint
    // clips its column to the icon inside, where no ring reaches. A ring none of whose sides
    // meets the clip is left out: it would change no pixel.
    auto ringMeetsClip = [&g] (juce::Rectangle<int> o)
    {
        return g.clipRegionIntersects (o.withHeight (1)) || g.clipRegionIntersects (o.withTop (o.getBottom() - 1))
               || g.clipRegionIntersects (o.withWidth (1)) || g.clipRegionIntersects (o.withLeft (o.getRight() - 1));
    };

    g.setColour (edge);
    for (int ring = 0; ring < 3; ++ring)
    {
        const auto outline = box (x + ring, y + ring, w - 2 * ring, h - 2 * ring);
        if (ringMeetsClip (outline))
            g.drawRect (outline, 1);
    }

    // On boxes under 5 pixels high or wide the 2-pixel bands would poke out of r.
    auto band = [&] (int bx, int by, int bw, int bh)
    { return box (bx, by, bw, bh).getIntersection (r); };

    g.setColour (fill.brighter (0.18f));
    g.fillRect (band (x + 3, y + 3, w - 6, 2));
    g.fillRect (band (x + 3, y + 3, 2, h - 6));

    // Drawn after the light, so the two crossing corners end up shaded.
    g.setColour (fill.darker (0.22f));
    g.fillRect (band (x + 3, y + h - 5, w - 6, 2));
    g.fillRect (band (x + w - 5, y + 3, 2, h - 6));
}

Grid::Grid (juce::Graphics& graphics, const juce::Component& owner)
    : g (graphics), scale (graphics.getInternalContext().getPhysicalPixelScaleFactor())
{
    snaps = scale > 0.0f && std::abs (scale - std::round (scale)) >= 0.001f;
    // The screen's pixel grid is that of the nearest transformed ancestor (the scaled editor
    // root) times the context's scale.
    for (auto* c = &owner; ! c->isTransformed() && c->getParentComponent() != nullptr; c = c->getParentComponent())
        origin += c->getPosition();
}

float Grid::snapX (int v) const { return std::round ((float) (v + origin.x) * scale) / scale - (float) origin.x; }

float Grid::snapY (int v) const { return std::round ((float) (v + origin.y) * scale) / scale - (float) origin.y; }

void Grid::fill (int x, int y, int w, int h) const
{
    if (w <= 0 || h <= 0)
        return;
    if (! snaps)
    {
        g.fillRect (x, y, w, h);
        return;
    }
    const auto left = snapX (x), top = snapY (y), right = snapX (x + w), bottom = snapY (y + h);
    if (right > left && bottom > top)
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, top, right, bottom));
}

void bevel (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour edge, const juce::Component& owner)
{
    const Grid grid (g, owner);
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (scale <= 0.0f || std::abs (scale - std::round (scale)) < 0.001f)
    {
        bevel (g, r, fill, edge);
        return;
    }

    auto fillSnapped = [&grid] (int x, int y, int w, int h)
    { grid.fill (x, y, w, h); };

    const int x = r.getX(), y = r.getY(), w = r.getWidth(), h = r.getHeight();
    g.setColour (fill);
    fillSnapped (x, y, w, h);

    g.setColour (edge);
    for (int ring = 0; ring < 3; ++ring)
    {
        const int rx = x + ring, ry = y + ring, rw = w - 2 * ring, rh = h - 2 * ring;
        if (rw <= 0 || rh <= 0)
            break;
        fillSnapped (rx, ry, rw, 1);
        fillSnapped (rx, ry + rh - 1, rw, 1);
        fillSnapped (rx, ry + 1, 1, rh - 2);
        fillSnapped (rx + rw - 1, ry + 1, 1, rh - 2);
    }

    auto band = [&] (int bx, int by, int bw, int bh)
    {
        const auto b = juce::Rectangle<int> (bx, by, std::max (0, bw), std::max (0, bh)).getIntersection (r);
        fillSnapped (b.getX(), b.getY(), b.getWidth(), b.getHeight());
    };
    g.setColour (fill.brighter (0.18f));
    band (x + 3, y + 3, w - 6, 2);
    band (x + 3, y + 3, 2, h - 6);
    g.setColour (fill.darker (0.22f));
    band (x + 3, y + h - 5, w - 6, 2);
    band (x + w - 5, y + 3, 2, h - 6);
}

const std::array<const char*, 5>& glyph (wchar_t c)
{
    static const std::unordered_map<wchar_t, std::array<const char*, 5>> font = []
    {
        std::unordered_map<wchar_t, std::array<const char*, 5>> table;
        for (const auto& entry : bitmapGlyphs)
            table.emplace ((wchar_t) entry.character, entry.rows);
        for (const auto& entry : extraGlyphs)
            table.emplace ((wchar_t) entry.character, entry.rows);
        return table;
    }();

    auto found = font.find (c);
    if (found == font.end())
        if (const auto alias = glyphAliasFor ((char32_t) c); alias != 0)
            found = font.find ((wchar_t) alias);
    return found != font.end() ? found->second : missingGlyphRows;
}

void drawText (juce::Graphics& g, int x, int y, const juce::String& text, int scale, juce::Colour colour)
{
    g.setColour (colour);
    if (text.isEmpty())
        return;

    // Where a font pixel would not land on whole screen pixels (a zoom like 150 %), the same
    // glyphs come from the font snapped to the screen grid; below 100 % they stay as they were.
    const auto physical = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (physical > 0.999f && std::abs (physical - std::round (physical)) > 0.001f)
    {
        if (auto grid = gridTypeface())
        {
            const auto fontPixels = juce::jmax (1, juce::roundToInt ((float) scale * physical));
            g.setFont (juce::Font (grid).withHeight ((float) fontPixels * 6.8f / physical));
            g.drawSingleLineText (text.toUpperCase(), x, y + 5 * scale);
            return;
        }
    }

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (wchar_t) p.getAndAdvance();
        const auto& rows = glyph ((wchar_t) std::towupper ((wint_t) c));
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 3; ++j)
                if (rows[(size_t) i][j] == '1')
                    g.fillRect (x + j * scale, y + i * scale, scale, scale);
        x += 4 * scale;
    }
}
} // namespace PixelArt
