#pragma once

// A drop-in for juce::Timer whose ticks all come from one shared clock. Every ticking widget of
// every open editor is run by that clock, whose one framework timer sleeps until the earliest due
// tick; ticks of the same period fall due together. While an editor is on screen the clock rides
// on its window's vertical blank, which the window runs anyway, and its own timer only watches.
#include <juce_gui_basics/juce_gui_basics.h>

class PacedTimer
{
public:
    PacedTimer() = default;
    virtual ~PacedTimer();

    virtual void timerCallback() = 0;

    void startTimer (int intervalMs);
    void stopTimer();
    bool isTimerRunning() const noexcept { return periodMs > 0; }
    int getTimerInterval() const noexcept { return periodMs; }

    // The framework timers the shared clock runs: 1 while any paced timer runs, else 0.
    static int frameworkTimersRunning();
    // Whether the clock is being run by a window's vertical blank.
    static bool ridesVerticalBlank();

    // A component whose window's vertical blank may run the clock; the first with a window does.
    static void addDriver (juce::Component& c);
    static void removeDriver (juce::Component& c);

private:
    friend class PacedClock;
    int periodMs = 0;
    double dueMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (PacedTimer)
};
