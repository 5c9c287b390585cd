#include "editor/DragCombo.h"

#include "editor/ModuleColumn.h"

namespace
{
constexpr int dragDistance = 6;
}

// A focused box would step its presets on the arrow keys, overwriting P1, P2 and style without
// showing that it has the keys; its list takes the keys only while it is open.
DragCombo::DragCombo() { setWantsKeyboardFocus (false); }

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
