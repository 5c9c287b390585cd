#pragma once

// The animated pixel-art picture of a module column: one drawing per module type on a grid of
// big icon pixels, stepped by a frame counter whose speed follows the slot's Amount.
#include "editor/PacedTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class Module3DIcon : public juce::Component, private PacedTimer
{
public:
    Module3DIcon() = default;
    ~Module3DIcon() override;

    // Shows a new type in its colour; starts the animation the first time a type is shown.
    void showType (int newType, juce::Colour newColour);
    // Amount drives the speed and some shapes; P1 shapes Tremolo and Galaxy.
    void setKnobs (float newAmount, float newP1);

    // A frozen icon keeps its picture: the whole rack is bypassed and nothing plays.
    void setFrozen (bool shouldBeFrozen);

    using PacedTimer::isTimerRunning;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    static constexpr int timerIntervalMs = 41;

    int type = 0;
    juce::Colour colour { 0xffa14bd6 };
    int frame = 0;
    float phase = 0.0f;
    float amount = 0.5f;
    float p1 = 0.5f;
    bool frozen = false;

private:
    // What the last paint showed: a tick that leaves all of it as it was needs no repaint.
    int paintedFrame = -1;
    float paintedAmount = -1.0f, paintedP1 = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Module3DIcon)
};
