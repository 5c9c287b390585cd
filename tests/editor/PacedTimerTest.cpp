// One clock for every tick of the editor: no widget runs a framework timer of its own, the clock
// runs one, ticks come at their own periods, and on screen the clock rides the window's blank.
#include "EditorSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
struct Ticker : public PacedTimer
{
    explicit Ticker (std::function<void()> f)
        : onTick (std::move (f)) {}
    void timerCallback() override { onTick(); }
    std::function<void()> onTick;
};

void runMessageLoopFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

void collectRunningFrameworkTimers (juce::Component& c, std::vector<juce::Component*>& found)
{
    if (auto* t = dynamic_cast<juce::Timer*> (&c); t != nullptr && t->isTimerRunning())
        found.push_back (&c);
    for (auto* child : c.getChildren())
        collectRunningFrameworkTimers (*child, found);
}

TEST (PacedTimer, TheOpenEditorTicksThroughOneFrameworkTimerRiddenOnTheWindowsBlank)
{
    widgettest::ScratchProcessor scratch; // its first program fills several slots
    editorsession::Window w (scratch.processor);
    w.root().diceButton.mouseUp (widgettest::mouseAt (w.root().diceButton, 5, 5)); // rolls
    runMessageLoopFor (300);

    std::vector<juce::Component*> framework;
    collectRunningFrameworkTimers (*w.editor, framework);
    EXPECT_TRUE (framework.empty()) << framework.size() << " widgets run their own framework timer";
    EXPECT_TRUE (w.root().columns[0]->icon.isTimerRunning());
    EXPECT_EQ (PacedTimer::frameworkTimersRunning(), 1);
    EXPECT_TRUE (PacedTimer::ridesVerticalBlank());

    w.editor.reset();
    EXPECT_FALSE (PacedTimer::ridesVerticalBlank());
    EXPECT_EQ (PacedTimer::frameworkTimersRunning(), 0);
}

TEST (PacedTimer, TicksComeAtTheirOwnPeriodsAndEqualPeriodsTogether)
{
    std::vector<double> fast, slowA, slowB;
    auto now = []
    { return juce::Time::getMillisecondCounterHiRes(); };
    Ticker a ([&]
              { fast.push_back (now()); });
    Ticker b ([&]
              { slowA.push_back (now()); });
    Ticker c ([&]
              { slowB.push_back (now()); });
    a.startTimer (33);
    b.startTimer (83);
    c.startTimer (83);
    EXPECT_EQ (PacedTimer::frameworkTimersRunning(), 1);

    runMessageLoopFor (1000);
    a.stopTimer();
    b.stopTimer();
    c.stopTimer();
    EXPECT_EQ (PacedTimer::frameworkTimersRunning(), 0);

    // A loaded machine may drop a tick or two, never add any.
    EXPECT_GE (fast.size(), 26u);
    EXPECT_LE (fast.size(), 31u);
    EXPECT_GE (slowA.size(), 10u);
    EXPECT_LE (slowA.size(), 13u);
    ASSERT_EQ (slowA.size(), slowB.size());
    for (size_t i = 0; i < slowA.size(); ++i)
        EXPECT_NEAR (slowA[i], slowB[i], 1.0) << "tick " << i << " of the same period woke apart";

    // A timer stopped by another's tick does not tick again in that wake-up.
    int ticksAfterStop = 0;
    Ticker victim ([&]
                   { ++ticksAfterStop; });
    Ticker stopper ([&]
                    { victim.stopTimer(); });
    stopper.startTimer (20);
    victim.startTimer (20);
    runMessageLoopFor (100);
    EXPECT_LE (ticksAfterStop, 1);
    EXPECT_FALSE (victim.isTimerRunning());
}
} // namespace
