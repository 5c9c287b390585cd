/*
 * Runs many timers from a single juce::Timer. Starting a PacedTimer sets its period and next due
 * time and adds it to the clock's client list; the clock runs the clients that are due, driven by
 * a window's vertical blanks while they arrive and by its own timer otherwise. Starting and
 * stopping both end by rescheduling that timer for the clients left. Clients and drivers are held
 * as bare pointers, so a timer leaves the list in its destructor and a driver has to be removed by
 * whoever added it.
 */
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
    bool ridingVBlank() const { return vblank != nullptr && juce::Time::getMillisecondCounterHiRes() - lastVBlankMs < vblankTrustMs; }

    void addDriver (juce::Component& c)
    {
        drivers.push_back (&c);
        attach();
    }

    void removeDriver (juce::Component& c)
    {
        drivers.erase (std::remove (drivers.begin(), drivers.end(), &c), drivers.end());
        attach();
    }

    // The next tick of a period at or after now, on a grid shared by every timer of that period.
    static double nextDue (int periodMs, double now)
    {
        // The result is strictly later than now: with a period of 40, both 80 and 100 give 120.
        // Counting from zero rather than from the start time is what lines up timers of equal
        // period.
        const auto p = (double) periodMs;
        return (std::floor (now / p) + 1.0) * p;
    }

private:
    // Ticks due within this much are run in the same wake-up.
    static constexpr double slackMs = 2.0;
    // While blanks arrive the own timer only checks that they still do.
    static constexpr int watchMs = 250;
    static constexpr double vblankTrustMs = 100.0;

    void attach()
    {
        auto* wanted = drivers.empty() ? nullptr : drivers.front();
        if (wanted == vblankDriver)
            return;
        vblank.reset();
        vblankDriver = wanted;
        if (wanted != nullptr)
            vblank = std::make_unique<juce::VBlankAttachment> (wanted, [this]
                                                               { onVBlank(); });
        reschedule();
    }

    void onVBlank()
    {
        const bool wasRiding = ridingVBlank();
        lastVBlankMs = juce::Time::getMillisecondCounterHiRes();
        runDue();
        // The first blank after a gap moves the own timer from tick duty to the slow watch; later
        // blanks find it already there.
        if (! wasRiding)
            reschedule();
    }

    void timerCallback() override
    {
        // Once blanks have been absent for vblankTrustMs, this takes the ticks over.
        if (! ridingVBlank())
            runDue();
        reschedule();
    }

    void runDue()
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
            // Set before the callback, so that a restart or stop inside it has the last word.
            // Adding the slack keeps an early tick from running twice: at 119 with period 40, a
            // tick due at 120 moves on to 160, not to 120 again.
            c->dueMs = nextDue (c->periodMs, now + slackMs);
            c->timerCallback();
        }
    }

    void reschedule()
    {
        if (clients.empty())
        {
            stopTimer();
            return;
        }

        if (ridingVBlank())
        {
            // Restarting a running timer wakes the timer thread; leave it be.
            if (getTimerInterval() != watchMs)
                startTimer (watchMs);
            return;
        }

        auto earliest = clients.front()->dueMs;
        for (auto* c : clients)
            earliest = std::min (earliest, c->dueMs);
        const auto wait = earliest - juce::Time::getMillisecondCounterHiRes();
        startTimer (juce::jmax (1, (int) std::ceil (wait)));
    }

    std::vector<PacedTimer*> clients, due;
    std::vector<juce::Component*> drivers;
    juce::Component* vblankDriver = nullptr;
    std::unique_ptr<juce::VBlankAttachment> vblank;
    double lastVBlankMs = -1.0e9;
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
    // A timer that is not running is not in the list, so the clock is left alone.
    if (periodMs <= 0)
        return;
    periodMs = 0;
    PacedClock::get().remove (*this);
}

int PacedTimer::frameworkTimersRunning() { return PacedClock::get().running() ? 1 : 0; }

bool PacedTimer::ridesVerticalBlank() { return PacedClock::get().ridingVBlank(); }

void PacedTimer::addDriver (juce::Component& c) { PacedClock::get().addDriver (c); }

void PacedTimer::removeDriver (juce::Component& c) { PacedClock::get().removeDriver (c); }
