#pragma once

// The square header button with a dustbin that empties every slot.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ClearButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    ClearButton();

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void()> onClick;
    bool pressed = false;
};
