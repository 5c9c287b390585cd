#pragma once

// A small bevelled button drawn with a pixel "X"; a press that moves 6 px or more drags the whole
// column and never clicks.
#include <juce_gui_basics/juce_gui_basics.h>

class DragButton : public juce::TextButton
{
public:
    DragButton();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // The current press became a column drag.
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragButton)
};
