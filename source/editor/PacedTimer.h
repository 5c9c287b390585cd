#pragma once

// A drop-in for juce::Timer whose ticks all come from one shared framework timer. Every ticking
// widget of every open editor wakes the message thread through that one timer, which sleeps
// until the earliest due tick; ticks of the same period fall due together.
#include <juce_events/juce_events.h>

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

private:
    friend class PacedClock;
    int periodMs = 0;
    double dueMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (PacedTimer)
};
