// Reads the embedded pixel font back table by table, compares it with the generator, and loads
// and renders it through the framework.
#include "WimbPixelFont.h"
#include "BinaryData.h"
#include "editor/PixelArt.h"
#include "editor/PixelProbe.h"
#include "editor/PluginEditor.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Copies the resource as unsigned bytes, so that values above 127 are not sign-extended when the
// reader joins them into larger numbers.
Bytes embeddedFont()
{
    const auto* data = reinterpret_cast<const std::uint8_t*> (BinaryData::WimbPixel_ttf);
    return Bytes (data, data + BinaryData::WimbPixel_ttfSize);
}

// A minimal big-endian sfnt reader; bounds are checked so a broken file fails the test
// instead of reading past the end.
struct Sfnt
{
    struct Table
    {
        std::size_t offset = 0, length = 0;
        std::uint32_t checksum = 0;
    };

    // Reads the table directory: the table count is at byte 4, and 16-byte entries follow from
    // byte 12, so the second entry starts at 28. An entry holds tag, checksum, offset and length
    // in that order, while Table takes offset and length first, hence the reads at 8, 12 and 4.
    explicit Sfnt (Bytes b)
        : bytes (std::move (b))
    {
        const int numTables = u16 (4);
        for (int i = 0; i < numTables; ++i)
        {
            const std::size_t entry = 12 + 16 * (std::size_t) i;
            const std::string tag (bytes.begin() + (long) entry, bytes.begin() + (long) entry + 4);
            tagOrder.push_back (tag);
            tables[tag] = { u32 (entry + 8), u32 (entry + 12), u32 (entry + 4) };
        }
    }

    bool inRange (std::size_t at, std::size_t n) const { return at + n <= bytes.size(); }
    // Out of range gives -1, which no real unsigned byte or 16-bit value can be, so a failed read
    // does not look like data.
    int u8 (std::size_t at) const { return inRange (at, 1) ? bytes[at] : -1; }
    int u16 (std::size_t at) const { return inRange (at, 2) ? (bytes[at] << 8) | bytes[at + 1] : -1; }
    // Reinterprets the 16 bits as two's complement: 0xff6a becomes -150.
    int s16 (std::size_t at) const { return (std::int16_t) (std::uint16_t) u16 (at); }
    // Out of range gives 0 here, since all 32-bit patterns are possible values; a caller can't
    // tell that from a stored zero.
    std::uint32_t u32 (std::size_t at) const { return inRange (at, 4) ? ((std::uint32_t) u16 (at) << 16) | (std::uint32_t) u16 (at + 2) : 0; }

    // Turns an offset within a table into one within the file. A missing table makes the map's
    // at() throw, which fails the test that asked.
    std::size_t at (const std::string& tag, std::size_t offset = 0) const { return tables.at (tag).offset + offset; }

    // The sfnt checksum: big-endian 32-bit words added with wrap-around. A length that is no
    // multiple of 4 is filled up with zero bytes, so a table of 5 bytes adds its last byte shifted
    // left by 24.
    std::uint32_t sum (std::size_t offset, std::size_t length) const
    {
        std::uint32_t s = 0;
        for (std::size_t i = 0; i < length; i += 4)
            for (std::size_t k = 0; k < 4; ++k)
                s += (std::uint32_t) (offset + i + k < bytes.size() && i + k < length ? bytes[offset + i + k] : 0) << (24 - 8 * k);
        return s;
    }

    int numGlyphs() const { return u16 (at ("maxp", 4)); }

    // The hmtx table holds 4 bytes for each full record, with the advance first. Glyphs beyond the
    // last record share its advance, hence the min: with one record, every glyph reads record 0.
    int advance (int glyph) const
    {
        const int hMetrics = u16 (at ("hhea", 34));
        return u16 (at ("hmtx", 4 * (std::size_t) std::min (glyph, hMetrics - 1)));
    }

    // The UTF-16BE Windows name or the Mac Roman name with the given id.
    std::optional<std::string> name (int platform, int nameId) const
    {
        // The header gives the record count at 2 and the start of the string storage at 4,
        // relative to the table. Records of 12 bytes follow from 6.
        const auto base = at ("name");
        const int count = u16 (base + 2);
        const auto storage = base + (std::size_t) u16 (base + 4);
        for (int i = 0; i < count; ++i)
        {
            const auto r = base + 6 + 12 * (std::size_t) i;
            // Encoding and language are not compared, so the first record with this platform and
            // id wins.
            if (u16 (r) != platform || u16 (r + 6) != nameId)
                continue;
            const auto length = (std::size_t) u16 (r + 8);
            const auto text = storage + (std::size_t) u16 (r + 10);
            std::string s;
            // The stored length counts bytes, so UTF-16 text advances by two. The cast keeps only
            // the low byte of each unit, which is enough for the ASCII names compared here.
            for (std::size_t k = 0; k < length; k += (platform == 3 ? 2 : 1))
                s += (char) (platform == 3 ? u16 (text + k) : u8 (text + k));
            return s;
        }
        return std::nullopt;
    }

    // Returns the subtable's offset in the file, or 0 when there is none. Zero can't be a real
    // result because the file begins with the sfnt header. Callers must check it before reading
    // the subtable.
    std::size_t cmapSubtable (int platform, int encoding) const
    {
        const auto base = at ("cmap");
        for (int i = 0; i < u16 (base + 2); ++i)
        {
            const auto r = base + 4 + 8 * (std::size_t) i;
            if (u16 (r) == platform && u16 (r + 2) == encoding)
                return base + u32 (r + 4);
        }
        return 0;
    }

    // Every character a format 4 subtable maps to a glyph other than .notdef.
    std::map<std::uint32_t, int> characterMap (std::size_t sub) const
    {
        std::map<std::uint32_t, int> map;
        // The field stores twice the segment count.
        const auto segCount = (std::size_t) u16 (sub + 6) / 2;
        // Four parallel arrays of 16-bit values, with two padding bytes after the first. For two
        // segments they start at 14, 20, 24 and 28 from the subtable.
        const auto ends = sub + 14, starts = ends + 2 * segCount + 2;
        const auto deltas = starts + 2 * segCount, rangeOffsets = deltas + 2 * segCount;
        for (std::size_t s = 0; s < segCount; ++s)
        {
            const int start = u16 (starts + 2 * s), end = u16 (ends + 2 * s);
            const int delta = u16 (deltas + 2 * s);
            const auto rangeOffsetAt = rangeOffsets + 2 * s;
            const int rangeOffset = u16 (rangeOffsetAt);
            // Format 4 closes with a segment for 0xffff, which is no character and is left out.
            for (int c = start; c <= end && c != 0xffff; ++c)
            {
                int glyph = 0;
                // Without a range offset the glyph is the character plus the delta, modulo 65536:
                // 'A' (65) with a delta of 65472 gives glyph 1. Otherwise the offset counts from
                // its own place in the file to an array of glyph numbers. A zero there means no
                // glyph, so the delta must not be added to it.
                if (rangeOffset == 0)
                    glyph = (c + delta) & 0xffff;
                else if (const int raw = u16 (rangeOffsetAt + (std::size_t) rangeOffset + 2 * (std::size_t) (c - start)); raw > 0)
                    glyph = (raw + delta) & 0xffff;
                // Leaving glyph 0 out lets the tests use count() to ask whether the font has a
                // character, and size() to count those it has.
                if (glyph != 0)
                    map[(std::uint32_t) c] = glyph;
            }
        }
        return map;
    }

    // Returns where a glyph's outline starts in the file and its length in bytes. The length is
    // the distance to the next glyph's offset, so loca needs one entry more than there are glyphs,
    // and equal neighbours mean an empty glyph. Short offsets are stored halved: entries 10 and 25
    // mean offset 20 and length 30.
    std::pair<std::size_t, std::size_t> glyphData (int glyph) const
    {
        const bool longOffsets = s16 (at ("head", 50)) == 1;
        auto offset = [&] (int i)
        { return longOffsets ? (std::size_t) u32 (at ("loca", 4 * (std::size_t) i)) : 2 * (std::size_t) u16 (at ("loca", 2 * (std::size_t) i)); };
        return { at ("glyf", offset (glyph)), offset (glyph + 1) - offset (glyph) };
    }

    struct Point
    {
        int x, y;
        bool onCurve;
    };

    // The contours of a simple glyph, in font units.
    std::vector<std::vector<Point>> contours (int glyph) const
    {
        const auto [start, length] = glyphData (glyph);
        // An empty glyph has no header to read; the bytes at its offset belong to the next glyph.
        if (length == 0)
            return {};
        const int numContours = s16 (start);
        std::vector<int> ends;
        for (int c = 0; c < numContours; ++c)
            ends.push_back (u16 (start + 10 + 2 * (std::size_t) c));
        // Each entry is the index of a contour's last point, so the last entry plus one is the
        // number of points.
        const int numPoints = ends.empty() ? 0 : ends.back() + 1;
        auto p = start + 10 + 2 * (std::size_t) numContours;
        // Skips the hinting instructions: a 16-bit length and that many bytes.
        p += 2 + (std::size_t) u16 (p);

        std::vector<int> flags;
        while ((int) flags.size() < numPoints)
        {
            const int f = u8 (p++);
            flags.push_back (f);
            // Bit 0x08 means that the next byte says how many more times this flag applies, so a
            // count of 3 stands for four points in all. The loop above therefore counts flags, not
            // bytes.
            if ((f & 0x08) != 0)
                for (int r = u8 (p++); r > 0; --r)
                    flags.push_back (f);
        }

        // Decodes one axis, in which each value is a difference from the previous point. It moves
        // the shared position p forward, so it has to run for x first and then for y, as the two
        // arrays lie in the file.
        auto readCoordinates = [&] (int shortBit, int sameBit)
        {
            std::vector<int> values;
            int value = 0;
            for (int i = 0; i < numPoints; ++i)
            {
                const int f = flags[(std::size_t) i];
                // With the short bit set, one byte holds the distance and the other bit its sign:
                // 125 with that bit clear moves by -125. Without the short bit, the other bit
                // means unchanged, and if it is clear too a signed 16-bit difference follows.
                if ((f & shortBit) != 0)
                    value += ((f & sameBit) != 0 ? 1 : -1) * u8 (p++);
                else if ((f & sameBit) == 0)
                {
                    value += s16 (p);
                    p += 2;
                }
                values.push_back (value);
            }
            return values;
        };
        const auto xs = readCoordinates (0x02, 0x10);
        const auto ys = readCoordinates (0x04, 0x20);

        std::vector<std::vector<Point>> result (1);
        for (int i = 0; i < numPoints; ++i)
        {
            result.back().push_back ({ xs[(std::size_t) i], ys[(std::size_t) i], (flags[(std::size_t) i] & 1) != 0 });
            // Opens the next contour after the last point of the current one, but not after the
            // final point, which would leave an empty contour at the end.
            if (i == ends[result.size() - 1] && i + 1 < numPoints)
                result.emplace_back();
        }
        return result;
    }

    // The glyph's lit pixels as five rows of '0'/'1', top row first, or an error message
    // when a contour is not a clockwise 125-unit square on the pixel grid.
    std::string pixelRows (int glyph) const
    {
        // Fifteen cells, all dark, so a glyph without contours such as the space returns five
        // empty rows.
        std::string rows = "000000000000000";
        for (const auto& contour : contours (glyph))
        {
            if (contour.size() != 4)
                return "contour with " + std::to_string (contour.size()) + " points";
            int xMin = contour[0].x, yMin = contour[0].y, xMax = xMin, yMax = yMin;
            // The shoelace sum. With y pointing up, a clockwise contour is negative: (0,0),
            // (0,125), (125,125), (125,0) gives -31250.
            long twiceArea = 0;
            for (std::size_t i = 0; i < 4; ++i)
            {
                const auto& a = contour[i];
                const auto& b = contour[(i + 1) % 4];
                // Each corner must share x or y with the next, and the modulo includes the closing
                // edge back to the first corner.
                if (! a.onCurve || (a.x != b.x && a.y != b.y))
                    return "not an axis-aligned polygon";
                xMin = std::min (xMin, a.x);
                xMax = std::max (xMax, a.x);
                yMin = std::min (yMin, a.y);
                yMax = std::max (yMax, a.y);
                twiceArea += (long) a.x * b.y - (long) b.x * a.y;
            }
            if (xMax - xMin != 125 || yMax - yMin != 125 || xMin % 125 != 0 || yMin % 125 != 0)
                return "square off the pixel grid";
            // Zero is refused as well, so four points that enclose no area don't pass as a pixel.
            if (twiceArea >= 0)
                return "counter-clockwise contour";
            // Font y grows upwards from the baseline while rows count down from the top, hence the
            // subtraction. A square at (250, 125) is column 2, row 3, and so cell 11.
            const int column = xMin / 125, row = 4 - yMin / 125;
            if (column < 0 || column > 2 || row < 0 || row > 4)
                return "pixel outside the 3 x 5 grid";
            rows[(std::size_t) (row * 3 + column)] = '1';
        }
        return rows.substr (0, 3) + " " + rows.substr (3, 3) + " " + rows.substr (6, 3) + " " + rows.substr (9, 3) + " " + rows.substr (12, 3);
    }

    Bytes bytes;
    // Keeps the order of the directory in the file, which the map below loses by sorting its keys.
    std::vector<std::string> tagOrder;
    std::map<std::string, Table> tables;
};

// Brings the editor's bitmap rows into the spaced form that pixelRows returns, so the two compare
// as plain strings.
std::string joined (const std::array<const char*, 5>& rows)
{
    return std::string (rows[0]) + " " + rows[1] + " " + rows[2] + " " + rows[3] + " " + rows[4];
}

// The font-only shapes, written out again here so that a slip in the generator's table shows.
struct ExtraShape
{
    std::uint32_t code;
    const char* rows;
};

constexpr ExtraShape extraShapes[] = {
    { '!', "010 010 010 000 010" },
    { '#', "101 111 101 111 101" },
    { '&', "010 101 010 101 011" },
    { '\'', "010 010 000 000 000" },
    { '(', "001 010 010 010 001" },
    { ')', "100 010 010 010 100" },
    { '*', "101 010 101 000 000" },
    { ',', "000 000 000 010 010" },
    { ':', "000 010 000 010 000" },
    { '<', "001 010 100 010 001" },
    { '>', "100 010 001 010 100" },
    { '?', "110 001 010 000 010" },
    { '"', "101 101 000 000 000" },
    { '=', "000 111 000 111 000" },
    { '_', "000 000 000 000 111" },
    { 0x2039, "001 010 100 010 001" },
    { 0x203a, "100 010 001 010 100" },
    { 0x2304, "000 000 101 010 000" },
};

// These 42 characters and the 18 extra shapes above make up the 60 drawn glyphs; .notdef is the
// 61st.
const char* const bitmapCharacters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789%+/- .";

class WimbPixelFontFile : public ::testing::Test
{
protected:
    Sfnt font { embeddedFont() };
};
} // namespace

TEST_F (WimbPixelFontFile, HasExactlyTheTenTablesWithValidChecksums)
{
    const std::vector<std::string> expected { "OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post" };
    EXPECT_EQ (font.u32 (0), 0x00010000u);
    EXPECT_EQ (font.tagOrder, expected);

    for (const auto& [tag, table] : font.tables)
    {
        SCOPED_TRACE (tag);
        // Stops before the sum, which would silently take bytes beyond the end of the file as
        // zeros.
        ASSERT_TRUE (font.inRange (table.offset, table.length));
        EXPECT_EQ (table.offset % 4, 0u);
        auto sum = font.sum (table.offset, table.length);
        // The head checksum is defined with the adjustment word at offset 8 taken as zero. That
        // word is aligned to 4 within the table, so subtracting it has the same effect.
        if (tag == "head")
            sum -= font.u32 (table.offset + 8);
        EXPECT_EQ (sum, table.checksum);
    }
    // The adjustment word in head is chosen so that the whole file sums to this fixed value of the
    // format, so a change to any single byte breaks it.
    EXPECT_EQ (font.sum (0, font.bytes.size()), 0xb1b0afbau);
}

TEST_F (WimbPixelFontFile, MetricsAndNames)
{
    const auto head = font.at ("head"), hhea = font.at ("hhea"), os2 = font.at ("OS/2");
    struct Field
    {
        const char* what;
        long value, expected;
    };
    // The ascent and descent are stored three times, in hhea and twice in OS/2, and all must
    // agree. The descent is negative in the first two and positive in the win field, where it is a
    // distance below the baseline.
    const Field fields[] = {
        { "font revision", (long) font.u32 (head + 4), 0x00010000 },
        { "magic", (long) font.u32 (head + 12), 0x5f0f3cf5 },
        { "units per em", font.u16 (head + 18), 1000 },
        { "hhea ascender", font.s16 (hhea + 4), 700 },
        { "hhea descender", font.s16 (hhea + 6), -150 },
        { "hhea line gap", font.s16 (hhea + 8), 0 },
        { "advance width max", font.u16 (hhea + 10), 500 },
        { "weight", font.u16 (os2 + 4), 400 },
        { "typo ascender", font.s16 (os2 + 68), 700 },
        { "typo descender", font.s16 (os2 + 70), -150 },
        { "typo line gap", font.s16 (os2 + 72), 0 },
        { "win ascent", font.u16 (os2 + 74), 700 },
        { "win descent", font.u16 (os2 + 76), 150 },
        { "glyphs", font.numGlyphs(), 61 },
    };
    for (const auto& f : fields)
        EXPECT_EQ (f.value, f.expected) << f.what;

    // Fixed width: 500 units are four font pixels of 125, three for the shape and one for the gap.
    for (int glyph = 0; glyph < font.numGlyphs(); ++glyph)
        EXPECT_EQ (font.advance (glyph), 500) << "glyph " << glyph;

    struct Name
    {
        int id;
        const char* text;
    };
    for (const auto& n : { Name { 1, "Wimb Pixel" }, Name { 2, "Regular" }, Name { 4, "Wimb Pixel" }, Name { 6, "WimbPixel-Regular" } })
        for (int platform : { 1, 3 })
            EXPECT_EQ (font.name (platform, n.id).value_or ("<missing>"), n.text) << "name " << n.id << ", platform " << platform;
}

TEST_F (WimbPixelFontFile, CharacterMapCoversTheShapesAndTheirAliasesOnBothPlatforms)
{
    // The Unicode and the Windows subtable, both for 16-bit code points; they must hold the same
    // map.
    const auto unicode = font.cmapSubtable (0, 3), windows = font.cmapSubtable (3, 1);
    // Stops here because an offset of 0 would make the following reads take the file header for a
    // subtable.
    ASSERT_NE (unicode, 0u);
    ASSERT_NE (windows, 0u);
    EXPECT_EQ (font.u16 (unicode), 4);
    EXPECT_EQ (font.u16 (windows), 4);

    const auto map = font.characterMap (windows);
    EXPECT_EQ (map, font.characterMap (unicode));
    // 60 shapes, a to z, 15 quotes and dashes, the 64 Latin-1 letters and signs.
    EXPECT_EQ (map.size(), 165u);

    std::set<int> glyphs;
    for (const auto& entry : map)
        glyphs.insert (entry.second);
    EXPECT_EQ (glyphs.size(), 60u) << "every glyph but .notdef is reachable, a to z share A to Z";

    // Looks for both characters before using at(), so a missing one gives a failed expectation
    // instead of an exception.
    auto sameGlyph = [&map] (std::uint32_t c, std::uint32_t as)
    { return map.count (c) != 0 && map.count (as) != 0 && map.at (c) == map.at (as); };
    for (char c = 'a'; c <= 'z'; ++c)
        EXPECT_TRUE (sameGlyph ((std::uint32_t) c, (std::uint32_t) (c - 'a' + 'A'))) << c;

    const struct
    {
        std::uint32_t code, drawnAs;
    } aliases[] = {
        { 0x2018, '\'' },
        { 0x2019, '\'' },
        { 0x201c, '"' },
        { 0x201d, '"' },
        { 0x2013, '-' },
        { 0x2014, '-' },
        { 0xc0, 'A' },
        { 0xe9, 'E' },
        { 0xc7, 'C' },
        { 0xf1, 'N' },
        { 0xd6, 'O' },
        { 0xfc, 'U' },
        { 0xdf, 'S' },
        { 0xd7, 'X' },
        { 0xff, 'Y' },
    };
    for (const auto& a : aliases)
        EXPECT_TRUE (sameGlyph (a.code, a.drawnAs)) << "U+" << std::hex << a.code;
}

TEST_F (WimbPixelFontFile, EveryGlyphIsItsBitmapShapePixelForPixel)
{
    const auto map = font.characterMap (font.cmapSubtable (3, 1));
    // A missing character falls back to glyph 0, so the comparison below shows it as the solid
    // block.
    auto glyphOf = [&] (std::uint32_t c)
    { return map.count (c) != 0 ? map.at (c) : 0; };

    for (const char* p = bitmapCharacters; *p != 0; ++p)
    {
        SCOPED_TRACE (std::string ("character '") + *p + "'");
        // Blank rows alone would not be enough for the space: its glyph must have no outline data
        // at all.
        if (*p == ' ')
        {
            EXPECT_EQ (font.glyphData (glyphOf (' ')).second, 0u) << "space is empty";
        }
        EXPECT_EQ (font.pixelRows (glyphOf ((std::uint32_t) *p)), joined (PixelArt::glyph ((wchar_t) *p)));
    }

    for (const auto& shape : extraShapes)
        EXPECT_EQ (font.pixelRows (glyphOf (shape.code)), shape.rows) << "U+" << std::hex << shape.code;

    EXPECT_EQ (font.pixelRows (0), "111 111 111 111 111") << ".notdef is the solid block";
}

TEST_F (WimbPixelFontFile, EveryTextTheEditorWritesIsInTheFont)
{
    const auto map = font.characterMap (font.cmapSubtable (3, 1));
    widgettest::ScratchProcessor scratch;
    scratch.processor.saveUserPreset ("My Crunch 1"); // current, so the menu offers to delete it
    QuillonFxAudioProcessorEditor editor (scratch.processor);

    std::vector<juce::String> texts;
    // Walks the component tree. The casts are separate ifs because one component can match
    // several: a button gives both its text and its tooltip. It is a std::function so that the
    // lambda can call itself.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* button = dynamic_cast<juce::Button*> (&c))
            texts.push_back (button->getButtonText());
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            texts.push_back (label->getText());
        if (auto* tip = dynamic_cast<juce::TooltipClient*> (&c))
            texts.push_back (tip->getTooltip());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (editor);

    // Follows submenus too, so the entries below the top level are checked as well.
    std::function<void (const juce::PopupMenu&)> collectMenu = [&] (const juce::PopupMenu& menu)
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            texts.push_back (it.getItem().text);
            if (it.getItem().subMenu != nullptr)
                collectMenu (*it.getItem().subMenu);
        }
    };
    collectMenu (editor.root.toolbar.buildPresetMenu());

    // Starts at 1, so type 0 adds no texts.
    for (int t = 1; t < numModuleTypes; ++t)
    {
        const auto info = moduleInfo ((ModuleType) t);
        texts.insert (texts.end(), { info.name, info.amountLabel, info.p1Label, info.p2Label });
        for (const auto& preset : modulePresets ((ModuleType) t))
            texts.push_back (preset.name);
    }

    // Steps through whole code points rather than UTF-8 bytes, since the character map is keyed by
    // code point.
    for (const auto& text : texts)
        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (std::uint32_t) p.getAndAdvance();
            EXPECT_EQ (map.count (c), 1u) << "U+" << std::hex << c << " in \"" << text << "\"";
        }
}

// Compares three copies: what the generator builds now, what is compiled into the binary and what
// lies in the source tree. A changed shape therefore needs the font file written again and the
// binary rebuilt.
TEST (WimbPixelFontGenerator, CommittedFontIsWhatTheGeneratorWrites)
{
    const auto generated = WimbPixelFont::build();
    EXPECT_TRUE (generated == embeddedFont()) << "regenerate with: cmake --build build --target regenerate_font";

    // A file that can't be opened reads as empty and so fails the comparison below.
    std::ifstream file (WIMBFX_SOURCE_DIR "/resources/WimbPixel.ttf", std::ios::binary);
    const Bytes onDisk ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    EXPECT_TRUE (generated == onDisk);
}

class WimbPixelTypeface : public PixelProbe::GuiTest
{
protected:
    juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (BinaryData::WimbPixel_ttf, (size_t) BinaryData::WimbPixel_ttfSize);
};

TEST_F (WimbPixelTypeface, LoadsWithItsNameAndMetrics)
{
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface->getName(), "Wimb Pixel");
    EXPECT_EQ (typeface->getStyle(), "Regular");
    // The framework scales metrics so that ascent plus descent is 1, here 700 + 150 = 850 units.
    // Widths use the same scale, so three characters are 3 * 500 / 850.
    EXPECT_NEAR (typeface->getAscent(), 700.0f / 850.0f, 1e-6f);
    EXPECT_NEAR (typeface->getStringWidth ("Ab?"), 3 * 500.0f / 850.0f, 1e-5f);
}

TEST_F (WimbPixelTypeface, RendersOnThePixelGrid)
{
    // 34 units of height put 5 screen pixels on each 125-unit font pixel.
    constexpr int px = 5, left = 2, baseline = 30;
    const juce::String text ("Kw4#");
    auto image = PixelProbe::blankImage (100, 40);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (typeface).withHeight (34.0f));
        g.drawSingleLineText (text, left, baseline);
    }

    // The lower-case w is expected in the shape of W, because both map to one glyph.
    const std::map<char, std::string> shapes = { { 'K', joined (PixelArt::glyph (L'K')) }, { 'w', joined (PixelArt::glyph (L'W')) }, { '4', joined (PixelArt::glyph (L'4')) }, { '#', "101 111 101 111 101" } };
    for (int k = 0; k < text.length(); ++k)
    {
        const auto& rows = shapes.at ((char) text[k]);
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 4; ++column)
            {
                // Samples the middle of each 5-pixel block. For the second character, row 0 and
                // column 0, that is x = 2 + 20 + 2 = 24 and y = 30 - 25 + 2 = 7.
                const int x = left + (4 * k + column) * px + px / 2, y = baseline - (5 - row) * px + px / 2;
                // The fourth column is the gap between characters and must stay empty. Rows are
                // four apart in the string because of the space after each.
                const bool lit = column < 3 && rows[(std::size_t) (row * 4 + column)] == '1';
                // Exact alpha, so a pixel that is only partly covered fails too.
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), lit ? 255 : 0) << text[k] << " row " << row << " column " << column;
            }
    }
}

TEST_F (WimbPixelTypeface, CharactersItLacksRenderAsTheBlockNotAsAGap)
{
    constexpr int px = 5, left = 2, baseline = 30;
    // The euro sign, a CJK ideograph, a typographic quote, an accented letter.
    const juce::String text (juce::CharPointer_UTF8 ("\xe2\x82\xac\xe4\xb8\xad\xe2\x80\x9c\xc3\xa9"));
    // The euro sign and the ideograph are not in the font and get the solid .notdef block. The
    // quote and the accented letter are mapped, to the shapes of the straight quote and E.
    const char* const expected[] = { "111 111 111 111 111", "111 111 111 111 111", "101 101 000 000 000", "111 100 110 100 111" };
    auto image = PixelProbe::blankImage (100, 40);
    {
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (typeface).withHeight (34.0f));
        g.drawSingleLineText (text, left, baseline);
    }

    // The length counts characters, four here, not the eleven bytes of the UTF-8 literal.
    for (int k = 0; k < text.length(); ++k)
        for (int row = 0; row < 5; ++row)
            for (int column = 0; column < 3; ++column)
            {
                const int x = left + (4 * k + column) * px + px / 2, y = baseline - (5 - row) * px + px / 2;
                const bool lit = expected[k][row * 4 + column] == '1';
                EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), lit ? 255 : 0) << "character " << k << " row " << row << " column " << column;
            }
}
