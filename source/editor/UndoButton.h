#pragma once

// The square header button that undoes the last edit; translucent and deaf to the mouse while
// there is nothing to undo.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class UndoButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    UndoButton();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onClick;

    // Whether an undo snapshot exists; set by the owner, independent of JUCE's enablement.
    bool enabled = false;
    bool pressed = false;
};
