#include "editor/DragCombo.h"

#include "editor/ModuleColumn.h"

namespace
{
constexpr int dragDistance = 6;
}

// The box's own press handling would open the list on press, before a drag could be told apart.
void DragCombo::mouseDown (const juce::MouseEvent&) { dragging = false; }

void DragCombo::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragging && e.getDistanceFromDragStart() >= dragDistance)
    {
        dragging = true;
        ModuleDrag::start (getParentComponent());
    }
}

void DragCombo::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        showPopup();

    dragging = false;
}
