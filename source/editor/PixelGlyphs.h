#pragma once

// The 3 x 5 letter shapes shared by the bitmap text and the embedded TrueType font. Plain data
// without framework types, so the font generator can read it too.
#include <array>

struct PixelGlyph
{
    char32_t character;
    std::array<const char*, 5> rows; // top row first; '1' lit, '0' empty, leftmost column first
};

inline constexpr PixelGlyph bitmapGlyphs[] = {
    { U'A', { "010", "101", "111", "101", "101" } },
    { U'B', { "110", "101", "110", "101", "110" } },
    { U'C', { "011", "100", "100", "100", "011" } },
    { U'D', { "110", "101", "101", "101", "110" } },
    { U'E', { "111", "100", "110", "100", "111" } },
    { U'F', { "111", "100", "110", "100", "100" } },
    { U'G', { "011", "100", "101", "101", "011" } },
    { U'H', { "101", "101", "111", "101", "101" } },
    { U'I', { "111", "010", "010", "010", "111" } },
    { U'J', { "001", "001", "001", "101", "010" } },
    { U'K', { "101", "101", "110", "101", "101" } },
    { U'L', { "100", "100", "100", "100", "111" } },
    { U'M', { "101", "111", "111", "101", "101" } },
    { U'N', { "101", "111", "111", "111", "101" } },
    { U'O', { "010", "101", "101", "101", "010" } },
    { U'P', { "110", "101", "110", "100", "100" } },
    { U'Q', { "010", "101", "101", "111", "011" } },
    { U'R', { "110", "101", "110", "101", "101" } },
    { U'S', { "011", "100", "010", "001", "110" } },
    { U'T', { "111", "010", "010", "010", "010" } },
    { U'U', { "101", "101", "101", "101", "111" } },
    { U'V', { "101", "101", "101", "101", "010" } },
    { U'W', { "101", "101", "111", "111", "101" } },
    { U'X', { "101", "101", "010", "101", "101" } },
    { U'Y', { "101", "101", "010", "010", "010" } },
    { U'Z', { "111", "001", "010", "100", "111" } },
    { U'0', { "111", "101", "101", "101", "111" } },
    { U'1', { "010", "110", "010", "010", "111" } },
    { U'2', { "110", "001", "010", "100", "111" } },
    { U'3', { "110", "001", "010", "001", "110" } },
    { U'4', { "101", "101", "111", "001", "001" } },
    { U'5', { "111", "100", "110", "001", "110" } },
    { U'6', { "011", "100", "110", "101", "010" } },
    { U'7', { "111", "001", "010", "010", "010" } },
    { U'8', { "010", "101", "010", "101", "010" } },
    { U'9', { "010", "101", "011", "001", "110" } },
    { U'%', { "101", "001", "010", "100", "101" } },
    { U'+', { "000", "010", "111", "010", "000" } },
    { U'/', { "001", "001", "010", "100", "100" } },
    { U'-', { "000", "000", "111", "000", "000" } },
    { U' ', { "000", "000", "000", "000", "000" } },
    { U'.', { "000", "000", "000", "000", "010" } },
};

// Punctuation and marks beyond the letters, digits and the few signs above; the bitmap text and
// the TrueType font both draw them.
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
    { U'"', { "101", "101", "000", "000", "000" } },
    { U'=', { "000", "111", "000", "111", "000" } },
    { U'_', { "000", "000", "000", "000", "111" } },
    { U'\u2039', { "001", "010", "100", "010", "001" } },
    { U'\u203A', { "100", "010", "001", "010", "100" } },
    { U'\u2304', { "000", "000", "101", "010", "000" } },
};

// What a character without a shape of its own is drawn as: a solid block, which no real glyph
// looks like, so that a missing letter shows instead of leaving a gap. The font's .notdef.
inline constexpr std::array<const char*, 5> missingGlyphRows { "111", "111", "111", "111", "111" };

// Characters drawn with another character's shape: typographic quotes and dashes, and the Latin-1
// letters as their unaccented capitals (lower case draws as capitals throughout).
struct GlyphAlias
{
    char32_t character, drawnAs;
};

inline constexpr GlyphAlias punctuationAliases[] = {
    { U'`', U'\'' },
    { U'\u00B4', U'\'' },
    { U'\u2018', U'\'' },
    { U'\u2019', U'\'' },
    { U'\u201A', U'\'' },
    { U'\u2032', U'\'' },
    { U'\u201C', U'"' },
    { U'\u201D', U'"' },
    { U'\u201E', U'"' },
    { U'\u2033', U'"' },
    { U'\u2010', U'-' },
    { U'\u2013', U'-' },
    { U'\u2014', U'-' },
    { U'\u00AB', U'<' },
    { U'\u00BB', U'>' },
};

// U+00C0 to U+00FF in order.
inline constexpr char latin1Letters[] = "AAAAAAACEEEEIIIIDNOOOOOXOUUUUYPSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYPY";
inline constexpr char32_t latin1LettersStart = 0xC0;

// The shape a character borrows, or 0 when it has none to borrow.
constexpr char32_t glyphAliasFor (char32_t c)
{
    for (const auto& a : punctuationAliases)
        if (a.character == c)
            return a.drawnAs;
    if (c >= latin1LettersStart && c < latin1LettersStart + sizeof (latin1Letters) - 1)
        return (char32_t) latin1Letters[c - latin1LettersStart];
    return 0;
}
