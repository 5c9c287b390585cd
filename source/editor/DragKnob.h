#pragma once

// A column knob that turns on vertical drags and, when the first decisive movement is mostly
// sideways, starts a drag of its whole column instead.
#include "editor/FineKnob.h"

class DragKnob : public FineKnob
{
public:
    DragKnob() = default;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // Movement below this many pixels on both axes turns the knob and decides nothing.
    static constexpr int decisionDistance = 6;

    // The current press has chosen between turning the knob and dragging the column.
    bool decided = false;
    // The current press became a column drag.
    bool reorderDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragKnob)
};
