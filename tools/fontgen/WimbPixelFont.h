#pragma once

// Builds the "Wimb Pixel" TrueType font from the 3 x 5 glyph rows: one 125-unit square contour
// per lit pixel. The output is deterministic, so the committed font can be checked against it.
#include "editor/PixelGlyphs.h"

#include <cstdint>
#include <vector>

namespace WimbPixelFont
{
// Shapes the font has beyond the bitmap text's 42, in the bitmap text's row notation.
inline constexpr PixelGlyph extraGlyphs[] = {
    { U'!', { "010", "010", "010", "000", "010" } },
    { U'#', { "101", "111", "101", "111", "101" } },
    { U'&', { "010", "101", "010", "101", "011" } },
    { U'\'', { "010", "010", "000", "000", "000" } },
    { U'(', { "001", "010", "010", "010", "001" } },
    { U')', { "100", "010", "010", "010", "100" } },
    { U'*', { "101", "010", "101", "000", "000" } },
    { U',', { "000", "000", "000", "010", "010" } },
    { U':', { "000", "010", "000", "010", "000" } },
    { U'<', { "001", "010", "100", "010", "001" } },
    { U'>', { "100", "010", "001", "010", "100" } },
    { U'?', { "110", "001", "010", "000", "010" } },
    { U'\u2039', { "001", "010", "100", "010", "001" } },
    { U'\u203A', { "100", "010", "001", "010", "100" } },
    { U'\u2304', { "000", "000", "101", "010", "000" } },
};

// The complete font file.
std::vector<std::uint8_t> build();
} // namespace WimbPixelFont
