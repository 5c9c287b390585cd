#pragma once

// The square header button that randomises the rack, then rolls a die for about half a second
// and lands on the face its callback returned.
#include "editor/PacedTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class DiceButton : public juce::Component, public juce::SettableTooltipClient, private PacedTimer
{
public:
    DiceButton();
    ~DiceButton() override;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // One animation step; public so that a roll can be stepped without a message loop.
    void timerCallback() override;

    bool isRolling() const { return isTimerRunning(); }

    // Returns the face to settle on; without it the die lands on a random face.
    std::function<int()> onRoll;

    int face = 5;
    int targetFace = 5;
    int rollTicks = 0;
    bool pressed = false;
};
