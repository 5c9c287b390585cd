#pragma once

// Builds the "Wimb Pixel" TrueType font from the 3 x 5 glyph rows: one 125-unit square contour
// per lit pixel. The output is deterministic, so the committed font can be checked against it.
#include "editor/PixelGlyphs.h"

#include <cstdint>
#include <vector>

namespace WimbPixelFont
{
// The complete font file.
std::vector<std::uint8_t> build();
} // namespace WimbPixelFont
