#pragma once

// A decorative row of eight coloured squares in the control bar; clicks pass through it.
#include <juce_gui_basics/juce_gui_basics.h>

class DotStrip : public juce::Component
{
public:
    DotStrip();

    void paint (juce::Graphics&) override;
};
