#include "editor/PixelArt.h"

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

    g.setColour (edge);
    for (int ring = 0; ring < 3; ++ring)
        g.drawRect (box (x + ring, y + ring, w - 2 * ring, h - 2 * ring), 1);

    g.setColour (fill.brighter (0.18f));
    g.fillRect (box (x + 3, y + 3, w - 6, 2));
    g.fillRect (box (x + 3, y + 3, 2, h - 6));

    // Drawn after the light, so the two crossing corners end up shaded.
    g.setColour (fill.darker (0.22f));
    g.fillRect (box (x + 3, y + h - 5, w - 6, 2));
    g.fillRect (box (x + w - 5, y + 3, 2, h - 6));
}

const std::array<const char*, 5>& glyph (wchar_t c)
{
    static const std::unordered_map<wchar_t, std::array<const char*, 5>> font {
        { L'A', { "010", "101", "111", "101", "101" } },
        { L'B', { "110", "101", "110", "101", "110" } },
        { L'C', { "011", "100", "100", "100", "011" } },
        { L'D', { "110", "101", "101", "101", "110" } },
        { L'E', { "111", "100", "110", "100", "111" } },
        { L'F', { "111", "100", "110", "100", "100" } },
        { L'G', { "011", "100", "101", "101", "011" } },
        { L'H', { "101", "101", "111", "101", "101" } },
        { L'I', { "111", "010", "010", "010", "111" } },
        { L'J', { "001", "001", "001", "101", "010" } },
        { L'K', { "101", "101", "110", "101", "101" } },
        { L'L', { "100", "100", "100", "100", "111" } },
        { L'M', { "101", "111", "111", "101", "101" } },
        { L'N', { "101", "111", "111", "111", "101" } },
        { L'O', { "010", "101", "101", "101", "010" } },
        { L'P', { "110", "101", "110", "100", "100" } },
        { L'Q', { "010", "101", "101", "111", "011" } },
        { L'R', { "110", "101", "110", "101", "101" } },
        { L'S', { "011", "100", "010", "001", "110" } },
        { L'T', { "111", "010", "010", "010", "010" } },
        { L'U', { "101", "101", "101", "101", "111" } },
        { L'V', { "101", "101", "101", "101", "010" } },
        { L'W', { "101", "101", "111", "111", "101" } },
        { L'X', { "101", "101", "010", "101", "101" } },
        { L'Y', { "101", "101", "010", "010", "010" } },
        { L'Z', { "111", "001", "010", "100", "111" } },
        { L'0', { "111", "101", "101", "101", "111" } },
        { L'1', { "010", "110", "010", "010", "111" } },
        { L'2', { "110", "001", "010", "100", "111" } },
        { L'3', { "110", "001", "010", "001", "110" } },
        { L'4', { "101", "101", "111", "001", "001" } },
        { L'5', { "111", "100", "110", "001", "110" } },
        { L'6', { "011", "100", "110", "101", "010" } },
        { L'7', { "111", "001", "010", "010", "010" } },
        { L'8', { "010", "101", "010", "101", "010" } },
        { L'9', { "010", "101", "011", "001", "110" } },
        { L'%', { "101", "001", "010", "100", "101" } },
        { L'+', { "000", "010", "111", "010", "000" } },
        { L'/', { "001", "001", "010", "100", "100" } },
        { L'-', { "000", "000", "111", "000", "000" } },
        { L' ', { "000", "000", "000", "000", "000" } },
        { L'.', { "000", "000", "000", "000", "010" } },
    };
    static const std::array<const char*, 5> blank { "000", "000", "000", "000", "000" };

    const auto found = font.find (c);
    return found != font.end() ? found->second : blank;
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
