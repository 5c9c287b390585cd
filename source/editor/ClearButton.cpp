/*
 * Draws a bevelled dustbin out of grid rectangles and turns a press followed by a release inside
 * the bounds into one onClick call; pressed only picks the face colour.
 */
#include "editor/ClearButton.h"

#include "editor/PixelArt.h"

ClearButton::ClearButton()
{
    setTooltip ("Clear all modules (undoable)");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ClearButton::paint (juce::Graphics& g)
{
    const PixelArt::Grid grid (g, *this);
    const int w = getWidth(), h = getHeight();
    PixelArt::bevel (g, getLocalBounds(), pressed ? buttonFacePressed : buttonFace, pixelInk, *this);

    // At height 40, t is 12 and q is 16, so walls and floor both end at row 33.
    const int cx = w / 2, t = 30 * h / 100, q = 42 * h / 100;
    g.setColour (pixelInk);
    grid.fill (cx - 4, t - 3, 8, 2); // handle
    grid.fill (cx - 10, t, 20, 3); // lid
    grid.fill (cx - 8, t + 5, 2, q); // walls
    grid.fill (cx + 6, t + 5, 2, q);
    grid.fill (cx - 8, t + q + 3, 16, 2); // floor
    grid.fill (cx - 4, t + 7, 2, q - 6); // ribs
    grid.fill (cx + 2, t + 7, 2, q - 6);
}

void ClearButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void ClearButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    // Sliding off before release cancels the click.
    if (getLocalBounds().contains (e.x, e.y) && onClick != nullptr)
        onClick();
}
