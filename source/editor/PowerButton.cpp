/*
 * Draws a two-state rocker and keeps it in step with the bypass parameter in both directions. A
 * click does not flip the cached flag itself: mouseUp sends the opposite value through the
 * attachment, whose callback then sets the flag and repaints, so a change from the host and one
 * from the mouse take the same path. paint reads only the two flags and the component's size.
 */
#include "editor/PowerButton.h"

#include "core/ParameterIds.h"
#include "editor/PixelArt.h"

namespace
{
const juce::Colour plate { 0xff17140f };
const juce::Colour topStrip { 0xff3a352c };
const juce::Colour faceFrame { 0xff0f0d0a };
const juce::Colour faceOn { 0xffd21f26 };
const juce::Colour faceBypassed { 0xff5a2a2b };
const juce::Colour symbolLit { 0xfff4f1ea };
const juce::Colour symbolFaint { 0x66f4f1ea };
} // namespace

PowerButton::PowerButton (juce::AudioProcessorValueTreeState& state)
    : attachment (*state.getParameter (ParameterIds::bypass), [this] (float v)
                  { bypassChanged (v); })
{
    setTooltip ("Bypass - toggle the whole FX chain on (I) / off (O)");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The attachment reports only later changes, so this call loads the present value into the
    // flag before the first paint.
    attachment.sendInitialUpdate();
}

void PowerButton::bypassChanged (float value)
{
    // The parameter arrives as a float; exactly 0.5 counts as not bypassed.
    bypassed = value > 0.5f;
    repaint();
}

void PowerButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void PowerButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();

    // Releasing off the button cancels the press.
    if (getLocalBounds().contains (e.getPosition()))
        attachment.setValueAsCompleteGesture (bypassed ? 0.0f : 1.0f);
}

void PowerButton::paint (juce::Graphics& g)
{
    const PixelArt::Grid grid (g, *this);
    const int w = getWidth(), h = getHeight();
    const int iw = std::max (w - 8, 0), ih = std::max (h - 8, 0);

    g.setColour (plate);
    grid.fill (0, 0, w, h);
    g.setColour (topStrip);
    grid.fill (0, 0, w, 2);

    auto base = bypassed ? faceBypassed : faceOn;
    if (pressed)
        base = base.darker (0.15f);
    base = base.withAlpha (1.0f);

    g.setColour (faceFrame);
    grid.fill (3, 3, iw + 2, ih + 2);
    g.setColour (base);
    grid.fill (4, 4, iw, ih);

    g.setColour (base.brighter (bypassed ? 0.25f : 0.5f));
    grid.fill (4, 4, iw, 2);
    grid.fill (4, 4, 2, ih);
    g.setColour (base.darker (0.4f));
    grid.fill (4, ih + 2, iw, 2);

    // The bar scales with the height but keeps a minimum: 12 pixels at h = 60, still 8 at h = 30.
    const int barLength = std::max (8, h / 5);
    g.setColour (bypassed ? symbolFaint : symbolLit);
    grid.fill (w / 2 - 2, 4 + ih / 4 - barLength / 2, 4, barLength);

    const int d = std::max (10, w / 2);
    const int ringY = 4 + 3 * ih / 4;
    const auto ring = juce::Rectangle<int> (w / 2 - d / 2, ringY - d / 2, d, d);
    g.setColour (bypassed ? symbolLit : symbolFaint);
    g.fillEllipse (ring.toFloat());
    g.setColour (base);
    // Filling the middle with the face colour turns the disc into a ring: d = 20 is inset by 5 on
    // each side, which leaves a hole 10 wide.
    g.fillEllipse (ring.reduced (d / 4).toFloat());
}
