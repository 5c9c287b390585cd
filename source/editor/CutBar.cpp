/*
 * Draws two arrows over a framed track and turns mouse drags into changes of the two cut
 * parameters. A press picks the nearer arrow, opens a gesture on its attachment and moves it at
 * once; drags go on moving it, and the release closes the gesture. The mouse code never writes
 * lowPos or highPos itself: values go out through the attachments, whose callbacks store them and
 * repaint.
 */
#include "editor/CutBar.h"

#include "core/ParameterIds.h"
#include "editor/PixelArt.h"

#include <cmath>

namespace
{
const juce::Colour frameColour { 0xff382a1c };
const juce::Colour track { 0xff2b2620 };
const juce::Colour barOutside { 0xff4a4640 };
const juce::Colour barInside { 0xff9fb6d8 };
const juce::Colour barCap { 0xffd6e2f2 };
const juce::Colour cursorLine { 0xd9382a1c };
const juce::Colour arrowColour { 0xffdcd5c9 };

constexpr int trackInset = 14;

// x and y give the tip; rows widen away from it from 1 to 13 pixels, upward when pointsDown is
// set.
void drawArrow (juce::Graphics& g, const PixelArt::Grid& grid, int x, int y, bool pointsDown, juce::Colour colour, bool active)
{
    const auto fill = active ? colour.brighter (0.3f) : colour;
    const int dir = pointsDown ? -1 : 1; // from the tip toward the wide row

    for (int k = 0; k <= 6; ++k)
    {
        const int row = y + dir * k;
        g.setColour (frameColour);
        grid.fill (x - 1 - k, row, 1, 1);
        grid.fill (x + 1 + k, row, 1, 1);
        g.setColour (fill);
        grid.fill (x - k, row, 2 * k + 1, 1);
    }

    // The loop outlines just the slopes, so the wide end and the pixel beyond the tip are closed
    // here.
    g.setColour (frameColour);
    grid.fill (x - 6, y + dir * 7, 13, 1);
    grid.fill (x, y - dir, 1, 1);

    g.setColour (fill.brighter (0.6f));
    grid.fill (x - 6, y + dir * 6, 13, 1);
}

// A fixed pseudo-random height per bar, falling toward the high end.
int spectrumBarHeight (int centre, int trackLength)
{
    // Bar centres lie inside the track, so t stays between 0 and 1 and pow gets a positive base.
    const float t = (float) (centre - trackInset) / (float) trackLength;
    const float a = std::pow (1.0f - t, 0.45f) * 0.64f;
    // Hashing the column with wrapping unsigned arithmetic gives the same height on every repaint,
    // so the picture does not flicker.
    juce::uint32 k = (juce::uint32) centre * 2654435761u;
    k ^= k >> 13;
    k *= 0x4bf19f61u;
    const float u = (float) ((k & 0xffffu) ^ (k >> 16)) / 65535.0f;
    // With a below 0.64 and u at most 1, f runs from just over 0.26 to about 1.09 before the
    // limit, which gives bars of 3 to 13 pixels.
    const float f = (0.7f + 0.6f * u) * a + 0.26f;
    return std::max (2, juce::roundToInt (juce::jlimit (0.14f, 1.0f, f) * 13.0f));
}
} // namespace

// Both ids must exist in state, because the parameter pointers are dereferenced here.
CutBar::CutBar (juce::AudioProcessorValueTreeState& state)
    : lowAttachment (*state.getParameter (ParameterIds::cutLow), [this] (float v)
                     { positionChanged (lowPos, v); })
    , highAttachment (*state.getParameter (ParameterIds::cutHigh), [this] (float v)
                      { positionChanged (highPos, v); })
{
    // Runs the callbacks once so the arrows start at the parameters' current values.
    lowAttachment.sendInitialUpdate();
    highAttachment.sendInitialUpdate();
}

void CutBar::positionChanged (float& position, float value)
{
    position = value;
    repaint();
}

int CutBar::positionToX (float p) const { return trackInset + juce::roundToInt (p * (float) (getWidth() - 2 * trackInset)); }

float CutBar::xToPosition (float x) const
{
    // A bar too narrow for a track must still never hand a parameter a NaN.
    const int trackLength = std::max (1, getWidth() - 2 * trackInset);
    return juce::jlimit (0.0f, 1.0f, (x - (float) trackInset) / (float) trackLength);
}

void CutBar::mouseDown (const juce::MouseEvent& e)
{
    const float x = e.position.x;
    const float toLow = std::abs (x - (float) positionToX (lowPos));
    const float toHigh = std::abs (x - (float) positionToX (highPos));
    // A press equally far from both arrows takes the low one.
    dragging = toHigh < toLow ? 1 : 0;

    if (onGestureStart)
        onGestureStart();

    (dragging == 1 ? highAttachment : lowAttachment).beginGesture();
    // Must follow beginGesture, since the value is set as part of that gesture.
    moveDraggedArrow (x);
}

void CutBar::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging == 0 || dragging == 1)
        moveDraggedArrow (e.position.x);
}

void CutBar::mouseUp (const juce::MouseEvent&)
{
    if (dragging == 0)
        lowAttachment.endGesture();
    else if (dragging == 1)
        highAttachment.endGesture();

    // Noted before the reset, so onGestureEnd runs only after a real drag and sees the bar already
    // idle.
    const bool wasDragging = dragging == 0 || dragging == 1;
    dragging = -1;
    repaint();
    if (wasDragging && onGestureEnd)
        onGestureEnd();
}

void CutBar::moveDraggedArrow (float x)
{
    const float p = xToPosition (x);
    // With highPos at 0.5 the low arrow stops at 0.44. The outer limit keeps the value in range
    // when the other arrow is nearer to an end than the gap.
    if (dragging == 0)
        lowAttachment.setValueAsPartOfGesture (juce::jlimit (0.0f, 1.0f, std::min (highPos - minimumGap, p)));
    else
        highAttachment.setValueAsPartOfGesture (juce::jlimit (0.0f, 1.0f, std::max (lowPos + minimumGap, p)));
}

void CutBar::paint (juce::Graphics& g)
{
    static const juce::String caption ("CUT");

    const int w = getWidth(), h = getHeight();
    const PixelArt::Grid grid (g, *this);
    const int trackLength = w - 2 * trackInset;
    const int loX = positionToX (lowPos);
    const int hiX = positionToX (highPos);

    g.setColour (frameColour);
    grid.fill (12, 11, std::max (w, 24) - 24, 19);
    g.setColour (track);
    grid.fill (trackInset, 13, trackLength, 15);

    // 34 is the smallest width at which one bar fits; it also keeps trackLength positive for the
    // division in spectrumBarHeight.
    if (w >= 34)
    {
        for (int x = 15; x + 4 < w - trackInset; x += 6)
        {
            const int c = x + 2;
            const int H = spectrumBarHeight (c, trackLength);
            const bool inside = loX <= c && c <= hiX;
            g.setColour (inside ? barInside : barOutside);
            grid.fill (x, 27 - H, 4, H);
            if (inside)
            {
                g.setColour (barCap);
                grid.fill (x, 27 - H, 4, 2);
            }
        }
    }

    g.setColour (cursorLine);
    grid.fill (loX - 1, 13, 2, 15);
    grid.fill (hiX - 1, 13, 2, 15);

    // The tips touch the track from above and below, and the arrow being dragged is drawn
    // brighter.
    drawArrow (g, grid, hiX, 12, true, arrowColour, dragging == 1);
    drawArrow (g, grid, loX, 28, false, arrowColour, dragging == 0);

    PixelArt::drawText (g, (w - 8 * 3 + 2) / 2, h - 9, caption, 2, frameColour);
}
