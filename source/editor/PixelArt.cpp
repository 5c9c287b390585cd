#include "editor/PixelArt.h"

#include "editor/PixelGlyphs.h"

#include <cwctype>
#include <unordered_map>

namespace PixelArt
{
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
