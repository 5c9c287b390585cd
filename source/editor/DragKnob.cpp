#include "editor/DragKnob.h"

#include "editor/ModuleColumn.h"

void DragKnob::mouseDown (const juce::MouseEvent& e)
{
    decided = false;
    reorderDrag = false;
    FineKnob::mouseDown (e);
}

void DragKnob::mouseDrag (const juce::MouseEvent& e)
{
    if (! decided)
    {
        const auto offset = e.getOffsetFromDragStart();
        const auto dx = std::abs (offset.x), dy = std::abs (offset.y);

        if (dx < decisionDistance && dy < decisionDistance)
        {
            FineKnob::mouseDrag (e);
            return;
        }

        decided = true;
        reorderDrag = dx > dy;

        if (reorderDrag)
        {
            // The release will not reach the slider, so finish its drag now: otherwise the
            // parameter's change gesture begun on the press would stay open until the next press.
            juce::Slider::mouseUp (e);
            ModuleDrag::start (getParentComponent());
            return;
        }
    }

    if (! reorderDrag)
        FineKnob::mouseDrag (e);
}

void DragKnob::mouseUp (const juce::MouseEvent& e)
{
    if (! reorderDrag)
        juce::Slider::mouseUp (e);

    decided = false;
    reorderDrag = false;
}
