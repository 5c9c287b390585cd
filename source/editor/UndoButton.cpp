/*
 * Draws a bevelled arrow button and runs onClick when a press that began on it also ends on it.
 * The pressed flag carries the press from mouseDown to mouseUp. Both flags are plain fields, so an
 * owner that sets enabled also has to call repaint for it to show.
 */
#include "editor/UndoButton.h"

#include "editor/PixelArt.h"

namespace
{
constexpr juce::uint32 disabledFace = 0x8ce9dcc0;
constexpr juce::uint32 disabledGlyph = 0x59463c32;
} // namespace

UndoButton::UndoButton()
{
    setTooltip ("Undo the last dice roll - bring back the modules you had before rerolling");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void UndoButton::paint (juce::Graphics& g)
{
    const PixelArt::Grid grid (g, *this);
    const int w = getWidth(), h = getHeight();
    const auto faceColour = enabled ? (pressed ? buttonFacePressed : buttonFace) : juce::Colour (disabledFace);
    const auto glyphColour = enabled ? pixelInk : juce::Colour (disabledGlyph);

    PixelArt::bevel (g, getLocalBounds(), faceColour, pixelInk, *this);

    // A left-pointing triangle whose tip is at x = w / 2 - n - 1, then the shaft.
    g.setColour (glyphColour);
    // With w = 32, n is 8: the columns grow from 1 pixel high at x = 7 to 15 high at x = 14, where
    // the shaft begins.
    const int n = std::max (4, w / 4);
    for (int i = 0; i < n; ++i)
        grid.fill (w / 2 - n - 1 + i, h / 2 - i, 1, 2 * i + 1);
    grid.fill (w / 2 - 2, h / 2 - 2, n + 5, 4);
}

void UndoButton::mouseDown (const juce::MouseEvent&)
{
    if (! enabled)
        return;
    pressed = true;
    repaint();
}

void UndoButton::mouseUp (const juce::MouseEvent& e)
{
    // Worked out before pressed is cleared. enabled is tested again because it may have changed
    // during the press.
    const bool act = pressed && enabled && getLocalBounds().contains (e.x, e.y);
    pressed = false;
    repaint();
    // Called last, so the callback finds the button already released.
    if (act && onClick != nullptr)
        onClick();
}
