/*
 * Feeds juce::Slider a steered position instead of the pointer's own: with Shift held, 10 pixels
 * of movement advance it by 1.
 */
#include "editor/FineKnob.h"

FineKnob::FineKnob()
{
    setVelocityModeParameters (1.0, 1, 0.0, false);
}

void FineKnob::mouseDown (const juce::MouseEvent& e)
{
    // Both restart at the press, so no earlier drag carries over.
    lastPointer = steeredPosition = e.position;
    juce::Slider::mouseDown (e);
}

void FineKnob::mouseDrag (const juce::MouseEvent& e)
{
    const auto moved = e.position - lastPointer;
    lastPointer = e.position;
    steeredPosition += e.mods.isShiftDown() ? moved * fineRate : moved;
    juce::Slider::mouseDrag (e.withNewPosition (steeredPosition));
}
