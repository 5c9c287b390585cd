/*
 * Turns small pixel bitmaps into the bytes of a complete TrueType font in memory. build() draws
 * the outlines, derives the character map from the glyph order, writes each table big-endian
 * through ByteWriter, then places the tables behind a directory and patches the whole-file
 * checksum last. A glyph's index in the sorted glyph list is its id in the cmap, loca and hmtx
 * tables alike, so that list must not change once it is made. No clock or other outside state is
 * read while building.
 */
#include "WimbPixelFont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace WimbPixelFont
{
namespace
{
    constexpr const char* familyName = "Wimb Pixel";
    constexpr const char* styleName = "Regular";
    constexpr const char* fullName = "Wimb Pixel";
    constexpr const char* postScriptName = "WimbPixel-Regular";

    constexpr std::uint32_t fontRevision = 0x00010000; // 1.0 in 16.16 fixed point
    constexpr int unitsPerEm = 1000;
    constexpr int ascender = 700;
    constexpr int descender = -150;
    constexpr int lineGap = 0;
    // Three columns of 125 units fill 375, so the advance leaves one blank pixel column between
    // neighbouring glyphs.
    constexpr int advanceWidth = 500;
    constexpr int weightClass = 400;
    constexpr int pixel = 125;
    constexpr int gridRows = 5;
    constexpr int gridColumns = 3;

    // 2024-01-01 00:00 UTC in seconds since 1904: a fixed date keeps every build's bytes equal.
    constexpr std::int64_t creationTime = 3786912000;

    // A glyph at 1 font pixel per screen pixel: 1000 units / 125.
    constexpr int lowestRecommendedPpem = 8;

    // Flag bits of the points in a simple glyph. The two SameOrPositive bits have a double
    // meaning: beside the short bit they say the one-byte delta is positive, without it they say
    // the coordinate is unchanged and has no bytes at all.
    enum PointFlags : std::uint8_t
    {
        onCurve = 0x01,
        xShortVector = 0x02,
        yShortVector = 0x04,
        repeatFlag = 0x08,
        xSameOrPositive = 0x10,
        ySameOrPositive = 0x20
    };

    // Appends numbers high byte first, as TrueType stores them, whatever the byte order of the
    // machine. Values are cut to the field's width without a check, so callers must stay in range.
    class ByteWriter
    {
    public:
        void u8 (int v) { bytes.push_back ((std::uint8_t) (v & 0xff)); }
        void u16 (int v)
        {
            u8 (v >> 8);
            u8 (v);
        }
        // Masking gives the two's complement form: -150 becomes 0xff6a and is written as ff 6a.
        void i16 (int v) { u16 (v & 0xffff); }
        void u32 (std::uint32_t v)
        {
            u16 ((int) (v >> 16));
            u16 ((int) (v & 0xffff));
        }
        void i64 (std::int64_t v)
        {
            u32 ((std::uint32_t) ((std::uint64_t) v >> 32));
            u32 ((std::uint32_t) ((std::uint64_t) v & 0xffffffffu));
        }
        // Reads exactly four characters, so the text must have at least that many.
        void tag (const char* t)
        {
            for (int i = 0; i < 4; ++i)
                u8 (t[i]);
        }
        void append (const std::vector<std::uint8_t>& other) { bytes.insert (bytes.end(), other.begin(), other.end()); }
        // Pads relative to the start of this writer, and adds nothing when the size already fits.
        // The multiple must not be 0.
        void padTo (std::size_t multiple)
        {
            while (bytes.size() % multiple != 0)
                u8 (0);
        }
        // Overwrites four existing bytes in place; at + 4 must not pass the end.
        void patch32 (std::size_t at, std::uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes[at + (std::size_t) i] = (std::uint8_t) (v >> (24 - 8 * i));
        }
        std::size_t size() const { return bytes.size(); }

        std::vector<std::uint8_t> bytes;
    };

    // Adds the data up as big-endian 32-bit words, wrapping on overflow. Missing bytes of the last
    // word count as zero, so a table gives the same sum with or without its padding: 00 00 00 01
    // 02 gives 1 + 0x02000000 = 0x02000001.
    std::uint32_t checksum (const std::vector<std::uint8_t>& data)
    {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < data.size(); i += 4)
        {
            std::uint32_t word = 0;
            for (std::size_t k = 0; k < 4; ++k)
                word = (word << 8) | (i + k < data.size() ? data[i + k] : 0u);
            sum += word;
        }
        return sum;
    }

    // Searching fields shared by the table directory and cmap format 4: the largest power of
    // two not above count, and its exponent.
    struct BinarySearchHeader
    {
        int largestPowerOfTwo = 1;
        int log2 = 0;
    };

    // Ten entries give 8 and 3. The count must be at least 1, as the result starts at 2 to the
    // power 0.
    BinarySearchHeader binarySearchHeader (int count)
    {
        BinarySearchHeader h;
        while (h.largestPowerOfTwo * 2 <= count)
        {
            h.largestPowerOfTwo *= 2;
            ++h.log2;
        }
        return h;
    }

    // One outline ready for the glyf table, with the figures build() needs for the font-wide
    // limits. The box is in font units and stays all zero for a glyph without pixels.
    struct Glyph
    {
        char32_t character = 0;
        std::vector<std::uint8_t> data; // empty for a glyph without pixels
        int contours = 0;
        int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    };

    struct Point
    {
        int x, y;
    };

    // Draws the lit pixels as squares, then encodes their corners in the simple glyph format:
    // header, contour ends, flags, x deltas, y deltas.
    Glyph makeGlyph (const PixelGlyph& source)
    {
        Glyph glyph;
        glyph.character = source.character;

        // Each lit pixel is its own clockwise square, starting at its top-left corner; rows
        // top to bottom, columns left to right. The bottom row sits on the baseline.
        std::vector<Point> points;
        for (int row = 0; row < gridRows; ++row)
            for (int column = 0; column < gridColumns; ++column)
                if (source.rows[(std::size_t) row][column] == '1')
                {
                    const int x0 = column * pixel, x1 = x0 + pixel;
                    // Rows count downwards but font y grows upwards, hence the flip: row 0 spans
                    // 500 to 625 and row 4 spans 0 to 125.
                    const int y0 = (gridRows - 1 - row) * pixel, y1 = y0 + pixel;
                    points.push_back ({ x0, y1 });
                    points.push_back ({ x1, y1 });
                    points.push_back ({ x1, y0 });
                    points.push_back ({ x0, y0 });
                }

        // The data stays empty, so loca gets two equal offsets for this glyph, which is how
        // TrueType marks a glyph with no outline. Its contour count of 0 also makes build() skip
        // it when measuring.
        if (points.empty())
            return glyph;

        glyph.contours = (int) points.size() / 4;
        // Seeded from a real point rather than from 0, so a glyph that does not touch x = 0 keeps
        // its true left edge.
        glyph.xMin = glyph.xMax = points.front().x;
        glyph.yMin = glyph.yMax = points.front().y;
        for (const auto& p : points)
        {
            glyph.xMin = std::min (glyph.xMin, p.x);
            glyph.xMax = std::max (glyph.xMax, p.x);
            glyph.yMin = std::min (glyph.yMin, p.y);
            glyph.yMax = std::max (glyph.yMax, p.y);
        }

        std::vector<std::uint8_t> flags, xs, ys;
        // Appends one coordinate delta in its shortest form and returns the flag bits that
        // describe it. A delta of 0 takes no bytes, 125 and -125 both store the byte 125 and
        // differ only in the sign bit, and 625 takes the two bytes 02 71 with no flag set.
        auto encode = [] (int delta, std::uint8_t shortFlag, std::uint8_t sameFlag, std::vector<std::uint8_t>& out) -> std::uint8_t
        {
            if (delta == 0)
                return sameFlag;
            if (delta >= -255 && delta <= 255)
            {
                out.push_back ((std::uint8_t) std::abs (delta));
                return (std::uint8_t) (shortFlag | (delta > 0 ? sameFlag : 0));
            }
            out.push_back ((std::uint8_t) ((delta >> 8) & 0xff));
            out.push_back ((std::uint8_t) (delta & 0xff));
            return 0;
        };

        // The format measures the first point from the origin and each later one from the point
        // before, also across contours.
        Point last { 0, 0 };
        for (const auto& p : points)
        {
            std::uint8_t flag = onCurve;
            flag |= encode (p.x - last.x, xShortVector, xSameOrPositive, xs);
            flag |= encode (p.y - last.y, yShortVector, ySameOrPositive, ys);
            flags.push_back (flag);
            last = p;
        }

        ByteWriter w;
        w.i16 (glyph.contours);
        w.i16 (glyph.xMin);
        w.i16 (glyph.yMin);
        w.i16 (glyph.xMax);
        w.i16 (glyph.yMax);
        // Each entry is the index of a contour's last point: 3, 7, 11 and so on, four corners
        // apiece.
        for (int c = 0; c < glyph.contours; ++c)
            w.u16 (c * 4 + 3);
        w.u16 (0); // no instructions

        // Equal flags in a row shrink to the flag with its repeat bit and a count of further
        // copies, so three equal flags become two bytes. The count is one byte, which limits a run
        // to 256 flags: one plus 255 repeats.
        for (std::size_t i = 0; i < flags.size();)
        {
            std::size_t run = 1;
            while (i + run < flags.size() && flags[i + run] == flags[i] && run < 256)
                ++run;
            if (run > 1)
            {
                w.u8 (flags[i] | repeatFlag);
                w.u8 ((int) run - 1);
            }
            else
            {
                w.u8 (flags[i]);
            }
            i += run;
        }
        // The format wants all x deltas before any y delta, which is why the two were gathered
        // apart.
        w.append (xs);
        w.append (ys);
        w.padTo (2); // short loca offsets count in 2-byte words
        glyph.data = std::move (w.bytes);
        return glyph;
    }

    // Collects both bitmap lists in one order, which fixes every glyph id. The missing-glyph shape
    // goes in ahead of the sorted ones because TrueType reserves id 0 for it.
    std::vector<Glyph> makeGlyphs()
    {
        std::vector<const PixelGlyph*> sources;
        for (const auto& g : bitmapGlyphs)
            sources.push_back (&g);
        for (const auto& g : extraGlyphs)
            sources.push_back (&g);
        // Code-point order gives consecutive glyph ids along every run of the character map.
        std::sort (sources.begin(), sources.end(), [] (auto* a, auto* b)
                   { return a->character < b->character; });

        std::vector<Glyph> glyphs { makeGlyph ({ 0, missingGlyphRows }) }; // .notdef
        for (auto* source : sources)
            glyphs.push_back (makeGlyph (*source));
        return glyphs;
    }

    struct Mapping
    {
        std::uint32_t code;
        int glyphId;
    };

    // Lists which glyph each character code shows, several codes often sharing one glyph. Ids
    // start at 1 here, since glyph 0 stands for codes that have no mapping.
    std::vector<Mapping> makeCharacterMap (const std::vector<Glyph>& glyphs)
    {
        std::vector<Mapping> map;
        for (std::size_t id = 1; id < glyphs.size(); ++id)
        {
            const auto c = glyphs[id].character;
            map.push_back ({ (std::uint32_t) c, (int) id });
            // A lower-case letter reuses its capital's glyph, so a to z form a run of ids parallel
            // to A to Z.
            if (c >= U'A' && c <= U'Z')
                map.push_back ({ (std::uint32_t) (c - U'A' + U'a'), (int) id });
        }

        // Returns 0, the missing glyph, when nothing is drawn for the character.
        auto idOf = [&glyphs] (char32_t c)
        {
            for (std::size_t id = 1; id < glyphs.size(); ++id)
                if (glyphs[id].character == c)
                    return (int) id;
            return 0;
        };
        for (const auto& alias : punctuationAliases)
            map.push_back ({ (std::uint32_t) alias.character, idOf (alias.drawnAs) });
        for (char32_t c = latin1LettersStart; c < latin1LettersStart + sizeof (latin1Letters) - 1; ++c)
            map.push_back ({ (std::uint32_t) c, idOf (glyphAliasFor (c)) });

        // Format 4 needs its segments in ascending order, cmapTable() only joins neighbours, and
        // build() takes the first and last codes from the ends of the list. Codes must also be
        // unique, as a repeated one would open an overlapping segment.
        std::sort (map.begin(), map.end(), [] (const Mapping& a, const Mapping& b)
                   { return a.code < b.code; });
        return map;
    }

    // Packs the map into runs and writes them as a format 4 subtable, whose codes and ids are 16
    // bits wide.
    std::vector<std::uint8_t> cmapTable (const std::vector<Mapping>& map)
    {
        struct Segment
        {
            std::uint32_t start, end;
            int delta;
        };

        // A segment spans consecutive codes with consecutive glyph ids, so every one is
        // expressed by its delta alone and no glyph id array is needed.
        std::vector<Segment> segments;
        for (const auto& m : map)
        {
            if (! segments.empty())
            {
                auto& s = segments.back();
                // If 'A' (65) were glyph 34, the segment's delta would be -31; 'B' joins when it
                // is glyph 35, as 66 - 31 = 35. A gap in the codes or a jump in the ids starts a
                // new segment.
                if (m.code == s.end + 1 && (int) m.code + s.delta == m.glyphId)
                {
                    s.end = m.code;
                    continue;
                }
            }
            segments.push_back ({ m.code, m.code, m.glyphId - (int) m.code });
        }
        // Format 4 must close with a segment for 0xffff. Its delta of 1 wraps 65535 round to glyph
        // 0.
        segments.push_back ({ 0xffff, 0xffff, 1 });

        const int segCount = (int) segments.size();
        const auto search = binarySearchHeader (segCount);

        ByteWriter sub;
        sub.u16 (4);
        // Length in bytes: seven 16-bit header fields and the pad word make 16, and each segment
        // adds four 16-bit values. Five segments give 56.
        sub.u16 (16 + 8 * segCount);
        sub.u16 (0); // language
        sub.u16 (2 * segCount);
        // The search fields count bytes of 2 per segment: five segments give 8, 2 and a remainder
        // of 2.
        sub.u16 (2 * search.largestPowerOfTwo);
        sub.u16 (search.log2);
        sub.u16 (2 * segCount - 2 * search.largestPowerOfTwo);
        for (const auto& s : segments)
            sub.u16 ((int) s.end);
        sub.u16 (0); // reservedPad
        for (const auto& s : segments)
            sub.u16 ((int) s.start);
        // Deltas work modulo 65536, so -31 is stored as 0xffe1.
        for (const auto& s : segments)
            sub.u16 (s.delta & 0xffff);
        // A zero here tells the reader to use the delta alone.
        for (int i = 0; i < segCount; ++i)
            sub.u16 (0); // idRangeOffset

        // Unicode BMP and Windows Unicode BMP share the one subtable.
        constexpr int headerSize = 4 + 2 * 8;
        ByteWriter w;
        w.u16 (0);
        w.u16 (2);
        w.u16 (0);
        w.u16 (3);
        w.u32 (headerSize);
        w.u16 (3);
        w.u16 (1);
        w.u32 (headerSize);
        w.append (sub.bytes);
        return w.bytes;
    }

    // Writes each name twice, once for the Macintosh platform and once for Windows, as fixed-size
    // records followed by the shared text.
    std::vector<std::uint8_t> nameTable()
    {
        struct Record
        {
            int platform, encoding, language, nameId;
            std::vector<std::uint8_t> text;
        };

        const std::pair<int, const char*> names[] = { { 1, familyName }, { 2, styleName }, { 4, fullName }, { 6, postScriptName } };

        // Every name is plain ASCII, which Mac Roman and UTF-16BE both carry directly.
        std::vector<Record> records;
        // Records must be sorted by platform, encoding, language and name id, so all Macintosh
        // records come before the Windows ones and the ids in names must stay ascending.
        for (const auto& [id, text] : names)
            records.push_back ({ 1, 0, 0, id, std::vector<std::uint8_t> (text, text + std::strlen (text)) });
        for (const auto& [id, text] : names)
        {
            // A zero high byte before each ASCII character makes UTF-16BE: 'W' becomes 00 57.
            std::vector<std::uint8_t> utf16;
            for (const char* p = text; *p != 0; ++p)
            {
                utf16.push_back (0);
                utf16.push_back ((std::uint8_t) *p);
            }
            records.push_back ({ 3, 1, 0x409, id, utf16 });
        }

        std::vector<std::uint8_t> storage;
        std::vector<std::pair<int, int>> offsets; // offset, length per record; equal strings share
        for (const auto& r : records)
        {
            // Searches only the records already placed. The family and full names are equal, so
            // within each platform name 4 points at the bytes stored for name 1.
            int offset = -1;
            for (std::size_t i = 0; i < offsets.size(); ++i)
                if (records[i].text == r.text)
                    offset = offsets[i].first;
            if (offset < 0)
            {
                offset = (int) storage.size();
                storage.insert (storage.end(), r.text.begin(), r.text.end());
            }
            offsets.push_back ({ offset, (int) r.text.size() });
        }

        ByteWriter w;
        w.u16 (0);
        w.u16 ((int) records.size());
        // Where the text begins, counted from the table start: 6 header bytes and 12 per record,
        // so 102 for the eight records. Text offsets count from there.
        w.u16 (6 + 12 * (int) records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
        {
            w.u16 (records[i].platform);
            w.u16 (records[i].encoding);
            w.u16 (records[i].language);
            w.u16 (records[i].nameId);
            // The format puts the length before the offset, the reverse of the pair's order.
            w.u16 (offsets[i].second);
            w.u16 (offsets[i].first);
        }
        w.append (storage);
        return w.bytes;
    }

    struct Table
    {
        const char* tag;
        std::vector<std::uint8_t> data;
    };
} // namespace

// Assembles the font and returns its bytes. The glyphs come first because the map, the metrics and
// the limits all derive from them.
std::vector<std::uint8_t> build()
{
    const auto glyphs = makeGlyphs();
    const auto map = makeCharacterMap (glyphs);
    const int numGlyphs = (int) glyphs.size();

    int maxContours = 0, minLsb = advanceWidth, minRsb = advanceWidth, maxExtent = 0;
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool anyOutline = false;
    for (const auto& g : glyphs)
    {
        // Glyphs without pixels are left out, or their all-zero boxes would distort the bearings
        // and the font box.
        if (g.contours == 0)
            continue;
        maxContours = std::max (maxContours, g.contours);
        minLsb = std::min (minLsb, g.xMin);
        minRsb = std::min (minRsb, advanceWidth - g.xMax);
        maxExtent = std::max (maxExtent, g.xMax);
        // The first outline sets the box and later ones widen it, so the initial zeros never count
        // as an edge.
        xMin = anyOutline ? std::min (xMin, g.xMin) : g.xMin;
        yMin = anyOutline ? std::min (yMin, g.yMin) : g.yMin;
        xMax = anyOutline ? std::max (xMax, g.xMax) : g.xMax;
        yMax = anyOutline ? std::max (yMax, g.yMax) : g.yMax;
        anyOutline = true;
    }

    ByteWriter glyf, loca;
    for (const auto& g : glyphs)
    {
        // Stored halved, which is exact because makeGlyph() pads each glyph to an even size. Short
        // offsets reach 131070 bytes of outlines at most.
        loca.u16 ((int) glyf.size() / 2);
        glyf.append (g.data);
    }
    // One entry beyond the last glyph: a glyph's length is the next offset minus its own.
    loca.u16 ((int) glyf.size() / 2);

    ByteWriter head;
    head.u32 (0x00010000);
    head.u32 (fontRevision);
    head.u32 (0); // checkSumAdjustment, patched once the whole file is known
    head.u32 (0x5f0f3cf5);
    head.u16 (0x0003); // baseline at y = 0, left side bearing at x = 0
    head.u16 (unitsPerEm);
    head.i64 (creationTime);
    head.i64 (creationTime);
    head.i16 (xMin);
    head.i16 (yMin);
    head.i16 (xMax);
    head.i16 (yMax);
    head.u16 (0); // macStyle: regular
    head.u16 (lowestRecommendedPpem);
    head.i16 (2); // fontDirectionHint
    head.i16 (0); // short loca offsets
    head.i16 (0);

    ByteWriter hhea;
    hhea.u32 (0x00010000);
    hhea.i16 (ascender);
    hhea.i16 (descender);
    hhea.i16 (lineGap);
    hhea.u16 (advanceWidth);
    hhea.i16 (minLsb);
    hhea.i16 (minRsb);
    hhea.i16 (maxExtent);
    hhea.i16 (1); // caret slope: upright
    hhea.i16 (0);
    hhea.i16 (0);
    for (int i = 0; i < 4; ++i)
        hhea.i16 (0);
    hhea.i16 (0);
    // This count must agree with hmtx, which holds a single full record.
    hhea.u16 (1); // one advance serves every glyph

    ByteWriter maxp;
    maxp.u32 (0x00010000);
    maxp.u16 (numGlyphs);
    // Each contour is a four-point square, so a fully lit 3 by 5 grid would need 15 contours and
    // 60 points.
    maxp.u16 (maxContours * 4);
    maxp.u16 (maxContours);
    maxp.u16 (0); // composite points
    maxp.u16 (0); // composite contours
    maxp.u16 (2); // zones
    for (int i = 0; i < 8; ++i)
        maxp.u16 (0); // twilight points, storage, functions, instructions, stack, sizes, components

    ByteWriter os2;
    os2.u16 (4);
    os2.i16 (advanceWidth); // xAvgCharWidth
    os2.u16 (weightClass);
    os2.u16 (5); // medium width
    os2.u16 (0); // installable embedding
    os2.i16 (650); // subscript x size, y size, x offset, y offset
    os2.i16 (600);
    os2.i16 (0);
    os2.i16 (75);
    os2.i16 (650); // superscript
    os2.i16 (600);
    os2.i16 (0);
    os2.i16 (350);
    os2.i16 (pixel); // strikeout: one pixel, the top of the '-' bar
    os2.i16 (3 * pixel);
    os2.i16 (0); // family class
    for (int i = 0; i < 10; ++i)
        os2.u8 (0); // PANOSE: any
    os2.u32 (0x80000003u); // Basic Latin, Latin-1 Supplement, General Punctuation
    os2.u32 (0x00000080u); // Miscellaneous Technical
    os2.u32 (0);
    os2.u32 (0);
    os2.tag ("NONE");
    os2.u16 (0x00c0); // REGULAR, USE_TYPO_METRICS
    os2.u16 ((int) map.front().code);
    // The field has 16 bits, so a higher last code is reported as 0xffff.
    os2.u16 ((int) std::min<std::uint32_t> (map.back().code, 0xffff));
    os2.i16 (ascender);
    os2.i16 (descender);
    os2.i16 (lineGap);
    os2.u16 (ascender);
    // This field measures downwards as a positive number, so -150 is written as 150.
    os2.u16 (-descender);
    os2.u32 (0x00000001u); // Latin 1
    os2.u32 (0);
    os2.i16 (gridRows * pixel); // x height: lower case draws as capitals
    os2.i16 (gridRows * pixel);
    os2.u16 (0);
    os2.u16 (' ');
    os2.u16 (0); // no layout features

    // The first glyph gets an advance and a left bearing, the others only a bearing; readers
    // repeat the last advance given for them.
    ByteWriter hmtx;
    hmtx.u16 (advanceWidth);
    hmtx.i16 (glyphs.front().xMin);
    for (std::size_t i = 1; i < glyphs.size(); ++i)
        hmtx.i16 (glyphs[i].xMin);

    ByteWriter post;
    post.u32 (0x00030000); // no glyph names
    post.u32 (0); // italic angle
    post.i16 (-100); // underline position and thickness
    post.i16 (50);
    post.u32 (1); // fixed pitch
    for (int i = 0; i < 4; ++i)
        post.u32 (0);

    // Table data in the recommended TrueType order; the directory lists them by tag.
    std::vector<Table> tables = {
        { "head", head.bytes },
        { "hhea", hhea.bytes },
        { "maxp", maxp.bytes },
        { "OS/2", os2.bytes },
        { "hmtx", hmtx.bytes },
        { "cmap", cmapTable (map) },
        { "loca", loca.bytes },
        { "glyf", glyf.bytes },
        { "name", nameTable() },
        { "post", post.bytes },
    };

    const int numTables = (int) tables.size();
    const auto search = binarySearchHeader (numTables);
    // A 12-byte header and 16 bytes per table: 172 for ten tables. Table offsets count from the
    // start of the file, so the first table begins here.
    const std::size_t directorySize = 12 + 16 * (std::size_t) numTables;

    std::vector<std::size_t> offsets;
    std::size_t offset = directorySize;
    for (const auto& t : tables)
    {
        offsets.push_back (offset);
        // Rounds up to a multiple of 4, so the 54 bytes of head occupy 56. This must match the
        // padding written after each table below, or the directory would point to the wrong
        // places.
        offset += (t.data.size() + 3) & ~std::size_t (3);
    }

    // Sorts indices rather than the tables, so the directory can run by tag while the data and
    // offsets keep their own order. Comparing bytes puts capitals first, so OS/2 leads.
    std::vector<std::size_t> byTag ((std::size_t) numTables);
    for (std::size_t i = 0; i < byTag.size(); ++i)
        byTag[i] = i;
    std::sort (byTag.begin(), byTag.end(), [&] (std::size_t a, std::size_t b)
               { return std::memcmp (tables[a].tag, tables[b].tag, 4) < 0; });

    ByteWriter file;
    file.u32 (0x00010000);
    file.u16 (numTables);
    // Ten tables give 16 * 8 = 128, then 3, then 160 - 128 = 32.
    file.u16 (16 * search.largestPowerOfTwo);
    file.u16 (search.log2);
    file.u16 (16 * numTables - 16 * search.largestPowerOfTwo);
    for (auto i : byTag)
    {
        file.tag (tables[i].tag);
        // For head this is taken while its adjustment field is still 0, as the format asks, so it
        // must not be recomputed after the patch.
        file.u32 (checksum (tables[i].data));
        file.u32 ((std::uint32_t) offsets[i]);
        // The length without padding.
        file.u32 ((std::uint32_t) tables[i].data.size());
    }
    for (const auto& t : tables)
    {
        file.append (t.data);
        file.padTo (4);
    }

    // The field lies 8 bytes into head, after its version and revision, and head must stay first
    // in tables for offsets.front() to find it. The sum is taken with the field at 0; adding the
    // difference then brings the wrapped sum of the whole file to exactly the constant.
    file.patch32 (offsets.front() + 8, 0xb1b0afbau - checksum (file.bytes));
    return file.bytes;
}
} // namespace WimbPixelFont
