/*
 * Paints into images in memory and reads the pixels back, so tests can check drawing exactly.
 * Images start fully transparent, which lets inkBounds take any non-zero alpha as painted, and
 * samePixels compares colours with no tolerance. Fixtures derived from GuiTest keep the framework
 * running for the whole test body.
 */
#pragma once

// Helpers for the editor tests: a fixture that starts the GUI framework, painting into images,
// reading pixels back, and synthetic mouse events.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace PixelProbe
{
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

inline juce::Image blankImage (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

inline juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

inline juce::uint32 argb (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

// Smallest rectangle holding every pixel that is not fully transparent.
inline juce::Rectangle<int> inkBounds (const juce::Image& image)
{
    // Stays empty when nothing was painted. Ink in columns 5 to 10 of rows 11 and 12 gives { 5,
    // 11, 6, 2 }.
    juce::Rectangle<int> bounds;
    bool any = false;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
            {
                const juce::Rectangle<int> pixel (x, y, 1, 1);
                bounds = any ? bounds.getUnion (pixel) : pixel;
                any = true;
            }
    return bounds;
}

inline bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (argb (a, x, y) != argb (b, x, y))
                return false;
    return true;
}

// Builds a single click without a drag: the press position and time equal the event's own, and x
// and y are relative to c, which is both the event's component and its originator.
inline juce::MouseEvent mouseAt (juce::Component& c, int x, int y)
{
    const auto position = juce::Point<int> (x, y).toFloat();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &c, &c, now, position, now, 1, false);
}
} // namespace PixelProbe
