#include "editor/PacedTimer.h"

#include <algorithm>
#include <cmath>
#include <vector>

// The one framework timer; touched on the message thread only.
class PacedClock : private juce::Timer
{
public:
    static PacedClock& get()
    {
        static PacedClock clock;
        return clock;
    }

    void add (PacedTimer& t)
    {
        if (std::find (clients.begin(), clients.end(), &t) == clients.end())
            clients.push_back (&t);
        reschedule();
    }

    void remove (PacedTimer& t)
    {
        clients.erase (std::remove (clients.begin(), clients.end(), &t), clients.end());
        reschedule();
    }

    bool running() const { return isTimerRunning(); }

    // The next tick of a period at or after now, on a grid shared by every timer of that period.
    static double nextDue (int periodMs, double now)
    {
        const auto p = (double) periodMs;
        return (std::floor (now / p) + 1.0) * p;
    }

private:
    // Ticks due within this much are run in the same wake-up.
    static constexpr double slackMs = 2.0;

    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        due.clear();
        for (auto* c : clients)
            if (c->dueMs <= now + slackMs)
                due.push_back (c);

        for (auto* c : due)
        {
            // A tick may stop, restart or delete other timers.
            if (std::find (clients.begin(), clients.end(), c) == clients.end() || c->dueMs > now + slackMs)
                continue;
            c->dueMs = nextDue (c->periodMs, now + slackMs);
            c->timerCallback();
        }
        reschedule();
    }

    void reschedule()
    {
        if (clients.empty())
        {
            stopTimer();
            return;
        }

        auto earliest = clients.front()->dueMs;
        for (auto* c : clients)
            earliest = std::min (earliest, c->dueMs);
        const auto wait = earliest - juce::Time::getMillisecondCounterHiRes();
        startTimer (juce::jmax (1, (int) std::ceil (wait)));
    }

    std::vector<PacedTimer*> clients, due;
};

PacedTimer::~PacedTimer() { stopTimer(); }

void PacedTimer::startTimer (int intervalMs)
{
    if (intervalMs <= 0)
    {
        stopTimer();
        return;
    }
    periodMs = intervalMs;
    dueMs = PacedClock::nextDue (intervalMs, juce::Time::getMillisecondCounterHiRes());
    PacedClock::get().add (*this);
}

void PacedTimer::stopTimer()
{
    if (periodMs <= 0)
        return;
    periodMs = 0;
    PacedClock::get().remove (*this);
}

int PacedTimer::frameworkTimersRunning() { return PacedClock::get().running() ? 1 : 0; }
