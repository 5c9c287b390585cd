/*
 * Paints a two-state switch as a bevelled box holding a slot, one half of which is filled
 * according to the button's toggle state.
 */
#include "editor/MuteToggle.h"

#include "editor/PixelArt.h"

namespace
{
const juce::Colour face { 0xffcfc7b8 };
const juce::Colour slotColour { 0xff5b5348 };
const juce::Colour mutedColour { 0xff8a8378 };
} // namespace

MuteToggle::MuteToggle()
    : juce::Button ("mute")
{
    // Space or Return would toggle a focused switch that shows no focus.
    setWantsKeyboardFocus (false);
}

void MuteToggle::paintButton (juce::Graphics& g, bool, bool)
{
    const PixelArt::Grid grid (g, *this);
    const auto w = getWidth(), h = getHeight();
    PixelArt::bevel (g, getLocalBounds(), face, pixelInk, *this);

    const auto iw = juce::jmax (0, w - 8);
    const auto ih = juce::jmax (0, h - 6);
    g.setColour (slotColour);
    grid.fill (4, 3, iw, ih);

    if (getToggleState())
    {
        g.setColour (mutedColour);
        // An odd slot height leaves the middle row in slotColour: with ih at 13 this fills rows 10
        // to 15, the other branch fills 3 to 8, and row 9 stays.
        grid.fill (4, ih - ih / 2 + 3, iw, ih / 2);
    }
    else
    {
        g.setColour (onColour);
        grid.fill (4, 3, iw, ih / 2);
    }
}
