// The two drawing primitives, checked pixel by pixel.
#include "editor/PixelArt.h"
#include "editor/PixelProbe.h"

#include <gtest/gtest.h>

namespace
{
const juce::Colour fill { 0xff8c7a5e };
const juce::Colour edge { 0xff201810 };

struct BevelCase
{
    int w, h;
    // One letter per pixel: E edge, L light band, S shaded band, F fill.
    std::vector<const char*> rows;
};

const BevelCase bevelCases[] = {
    { 6, 6, { "EEEEEE", "EEEEEE", "EEEEEE", "EEEEEE", "EEEEEE", "EEEEEE" } },
    { 10, 10, { "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEELLSSEEE", "EEELLSSEEE", "EEESSSSEEE", "EEESSSSEEE", "EEEEEEEEEE", "EEEEEEEEEE", "EEEEEEEEEE" } },
    { 14, 11, { "EEEEEEEEEEEEEE", "EEEEEEEEEEEEEE", "EEEEEEEEEEEEEE", "EEELLLLLLSSEEE", "EEELLLLLLSSEEE", "EEELLFFFFSSEEE", "EEESSSSSSSSEEE", "EEESSSSSSSSEEE", "EEEEEEEEEEEEEE", "EEEEEEEEEEEEEE", "EEEEEEEEEEEEEE" } },
};

juce::Image drawText (const juce::String& text, int scale, int w = 200, int h = 40)
{
    auto image = PixelProbe::blankImage (w, h);
    juce::Graphics g (image);
    PixelArt::drawText (g, 0, 0, text, scale, juce::Colours::black);
    return image;
}
} // namespace

class PixelArtDrawing : public PixelProbe::GuiTest
{
};

TEST_F (PixelArtDrawing, BevelRingsAndBands)
{
    const std::map<char, juce::uint32> colours { { 'E', edge.getARGB() }, { 'L', fill.brighter (0.18f).getARGB() }, { 'S', fill.darker (0.22f).getARGB() }, { 'F', fill.getARGB() } };
    for (const auto& c : bevelCases)
    {
        // Drawn one pixel in from the image corner, so anything outside the box shows.
        auto image = PixelProbe::blankImage (c.w + 2, c.h + 2);
        {
            juce::Graphics g (image);
            PixelArt::bevel (g, { 1, 1, c.w, c.h }, fill, edge);
        }
        for (int y = 0; y < c.h + 2; ++y)
            for (int x = 0; x < c.w + 2; ++x)
            {
                const bool inside = x >= 1 && y >= 1 && x <= c.w && y <= c.h;
                const auto expected = inside ? colours.at (c.rows[(std::size_t) y - 1][x - 1]) : 0u;
                EXPECT_EQ (PixelProbe::argb (image, x, y), expected) << c.w << " x " << c.h << " at " << x << ", " << y;
            }
    }
}

TEST_F (PixelArtDrawing, BevelNeverPaintsOutsideItsBox)
{
    // Boxes thinner than the bands: the bands would reach a row or column past the box.
    const juce::Rectangle<int> boxes[] = { { 4, 4, 20, 4 }, { 4, 4, 20, 3 }, { 4, 4, 4, 20 }, { 4, 4, 3, 20 }, { 4, 4, 2, 2 }, { 4, 4, 0, 9 } };
    for (const auto& box : boxes)
    {
        auto image = PixelProbe::blankImage (32, 32);
        {
            juce::Graphics g (image);
            PixelArt::bevel (g, box, fill, edge);
        }
        if (! box.isEmpty())
            EXPECT_EQ (PixelProbe::inkBounds (image), box) << box.toString();
        else
            EXPECT_TRUE (PixelProbe::inkBounds (image).isEmpty()) << box.toString();
    }
}

TEST_F (PixelArtDrawing, TextWidthIsFourPixelsPerCharacterLessOne)
{
    struct Case
    {
        const char* text;
        int scale;
    };
    // First and last glyphs fill their outer columns and rows, so the ink spans the whole text.
    for (const auto& c : { Case { "SAVE PRESET", 3 }, Case { "WIMB FX", 6 }, Case { "I", 1 }, Case { "0%", 2 } })
    {
        const int n = juce::String (c.text).length();
        EXPECT_EQ (PixelProbe::inkBounds (drawText (c.text, c.scale, 200, 40)), juce::Rectangle<int> (0, 0, 4 * n * c.scale - c.scale, 5 * c.scale)) << c.text;
    }

    const auto savePreset = drawText ("SAVE PRESET", 3);
    for (int x = 45; x < 60; ++x)
        for (int y = 0; y < 15; ++y)
            ASSERT_EQ (savePreset.getPixelAt (x, y).getAlpha(), 0) << "the space advances without drawing, x " << x;
}

TEST_F (PixelArtDrawing, LowerCaseDrawsAsCapitals)
{
    const auto lower = drawText ("abc", 1, 16, 8);
    EXPECT_TRUE (PixelProbe::samePixels (lower, drawText ("ABC", 1, 16, 8)));
    EXPECT_EQ (lower.getPixelAt (8, 1).getAlpha(), 255) << "C's stem at the third letter's first column";
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ (lower.getPixelAt (7, y).getAlpha(), 0);
}

TEST_F (PixelArtDrawing, CharactersWithoutGlyphsShowABlockOrACloseShape)
{
    // One character, then "A" one cell further on: the A must be there in every case.
    auto expected = [] (const juce::String& shape, int scale)
    {
        auto image = PixelProbe::blankImage (60, 20);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        if (shape.isEmpty())
        {
            g.fillRect (0, 0, 3 * scale, 5 * scale);
            PixelArt::drawText (g, 4 * scale, 0, "A", scale, juce::Colours::black);
        }
        else
        {
            PixelArt::drawText (g, 0, 0, shape + "A", scale, juce::Colours::black);
        }
        return image;
    };
    auto utf8 = [] (const char* text)
    { return juce::String (juce::CharPointer_UTF8 (text)); };

    const struct
    {
        juce::String text, drawnAs; // empty: the solid missing-glyph block
    } cases[] = {
        { utf8 ("\xe2\x82\xac"), "" }, // the euro sign: three bytes of UTF-8, one character
        { "~", "" },
        { "@", "" },
        { utf8 ("\xe4\xb8\xad"), "" },
        { utf8 ("\xc3\xa9"), "E" },
        { utf8 ("\xc3\x9c"), "U" },
        { utf8 ("\xe2\x80\x9c"), "\"" },
        { utf8 ("\xe2\x80\x99"), "'" },
        { utf8 ("\xe2\x80\x94"), "-" },
        { "\"", "\"" },
    };
    for (const auto& c : cases)
        for (int scale : { 1, 3 })
            EXPECT_TRUE (PixelProbe::samePixels (drawText (c.text + "A", scale, 60, 20), expected (c.drawnAs, scale))) << c.text << " at scale " << scale;

    // A quote is not blank: the delete entry's quotes must show.
    EXPECT_EQ (drawText ("\"", 1, 8, 8).getPixelAt (0, 0).getAlpha(), 255);
}

TEST_F (PixelArtDrawing, TextIsDrawnInTheGivenColourAtTheGivenCorner)
{
    auto image = PixelProbe::blankImage (20, 20);
    {
        juce::Graphics g (image);
        PixelArt::drawText (g, 5, 7, "-", 2, juce::Colour (0xff123456));
        PixelArt::drawText (g, 0, 0, "", 2, juce::Colours::white);
    }
    EXPECT_EQ (PixelProbe::inkBounds (image), juce::Rectangle<int> (5, 11, 6, 2));
    EXPECT_EQ (PixelProbe::argb (image, 5, 11), 0xff123456u);
}

TEST_F (PixelArtDrawing, BevelUnderAClipMatchesTheWholeBevelClipped)
{
    // A repaint of a small area leaves out the outline rings that miss it; at the window's 0.8
    // scale, where ring edges fall between device pixels, the pixels inside the clip must be
    // exactly those of the whole bevel, whether the clip lies well inside, touches a ring or
    // crosses it.
    const juce::Rectangle<int> box { 3, 5, 150, 120 };
    const juce::Rectangle<int> clips[] = { { 40, 40, 30, 30 }, { 6, 8, 20, 20 }, { 7, 9, 5, 5 }, { 8, 10, 40, 4 }, { 5, 30, 1, 10 }, { 150, 40, 3, 3 }, { 0, 0, 200, 200 }, { 60, 124, 10, 1 } };

    const auto paint = [&] (juce::Rectangle<int> clip, bool whole)
    {
        auto image = PixelProbe::blankImage (160, 140);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (0.8f));
        g.reduceClipRegion (clip);
        if (whole)
        {
            // The bevel drawn without looking at the clip.
            g.setColour (fill);
            g.fillRect (box);
            g.setColour (edge);
            for (int ring = 0; ring < 3; ++ring)
                g.drawRect (box.reduced (ring), 1);
            g.setColour (fill.brighter (0.18f));
            g.fillRect (box.getX() + 3, box.getY() + 3, box.getWidth() - 6, 2);
            g.fillRect (box.getX() + 3, box.getY() + 3, 2, box.getHeight() - 6);
            g.setColour (fill.darker (0.22f));
            g.fillRect (box.getX() + 3, box.getBottom() - 5, box.getWidth() - 6, 2);
            g.fillRect (box.getRight() - 5, box.getY() + 3, 2, box.getHeight() - 6);
        }
        else
            PixelArt::bevel (g, box, fill, edge);
        return image;
    };

    for (const auto& clip : clips)
    {
        const auto expected = paint (clip, true), actual = paint (clip, false);
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                ASSERT_EQ (actual.getPixelAt (x, y).getARGB(), expected.getPixelAt (x, y).getARGB()) << "clip " << clip.toString() << " at " << x << ", " << y;
    }
}
