/*
 * Splits one press into a click or a column drag. Below the distance limit, events pass to
 * juce::Button as usual; at the limit dragging is set, the parent is handed to ModuleDrag, and the
 * button hears no more of that press.
 */
#include "editor/DragButton.h"

#include "editor/ModuleColumn.h"
#include "editor/PixelArt.h"

namespace
{
constexpr int dragDistance = 6;
}

// Space or Return would click a focused button that shows no focus.
DragButton::DragButton() { setWantsKeyboardFocus (false); }

void DragButton::mouseDown (const juce::MouseEvent& e)
{
    dragging = false;
    juce::Button::mouseDown (e);
}

void DragButton::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        return;

    if (e.getDistanceFromDragStart() < dragDistance)
    {
        juce::Button::mouseDrag (e);
        return;
    }

    // Set before the drag starts, so later moves return early and the release skips the click.
    dragging = true;
    ModuleDrag::start (getParentComponent());
}

void DragButton::mouseUp (const juce::MouseEvent& e)
{
    // A press that became a drag never clicks.
    if (! dragging)
        juce::Button::mouseUp (e);

    dragging = false;
}

void DragButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const PixelArt::Grid grid (g, *this);
    auto base = findColour (juce::TextButton::buttonColourId);
    if (shouldDrawButtonAsDown)
        base = base.darker (0.12f);
    else if (shouldDrawButtonAsHighlighted)
        base = base.brighter (0.1f);

    PixelArt::bevel (g, getLocalBounds(), base, pixelInk, *this);

    g.setColour (findColour (juce::TextButton::textColourOffId));
    const auto f = juce::jmax (0, getHeight() - 10);
    const auto gw = juce::jmax (0, getWidth() - 10);
    const auto m = juce::jmin (f, gw);
    if (m == 0)
        return;

    // Two diagonals of 2 x 2 squares inside a 5 px margin.
    const auto d = m < 3 ? 1 : m - 1;
    // For a 20 x 20 button m is 10 and d is 9: offsets run from 0 to 8, so one diagonal goes from
    // x 5 to 13 and the other from 13 to 5.
    for (int j = 0; j < m; ++j)
    {
        const auto xs = j * (gw - 2) / d;
        const auto ys = j * (f - 2) / d;
        grid.fill (xs + 5, ys + 5, 2, 2);
        grid.fill (gw + 3 - xs, ys + 5, 2, 2);
    }
}
