#pragma once

// The editor's rotary knob: vertical drags always move it at one fixed rate (no modifier switches
// it to the framework's velocity mode), and with Shift held at a tenth of that rate.
#include <juce_gui_basics/juce_gui_basics.h>

class FineKnob : public juce::Slider
{
public:
    FineKnob();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;

    static constexpr float fineRate = 0.1f;

private:
    // The position the slider is told about: it follows the pointer's movement, scaled while
    // Shift is down, so pressing or releasing Shift mid-drag never makes the value jump.
    juce::Point<float> lastPointer, steeredPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FineKnob)
};
