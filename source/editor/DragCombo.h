#pragma once

// A column's preset box: its list opens on release, so that a press that moves 6 px or more can
// drag the whole column instead.
#include <juce_gui_basics/juce_gui_basics.h>

class DragCombo : public juce::ComboBox
{
public:
    DragCombo();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The current press became a column drag.
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragCombo)
};
