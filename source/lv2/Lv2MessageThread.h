#pragma once

// The framework's message loop for plug-in instances in hosts that run none of ours: one thread,
// shared by every instance in the process, dispatching timers and asynchronous updates.
#include <juce_events/juce_events.h>

namespace juce
{
// Defined by the framework's Linux message queue.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

class Lv2MessageThread : private juce::Thread
{
public:
    Lv2MessageThread()
        : juce::Thread ("WIMB FX messages") { start(); }
    ~Lv2MessageThread() override { stop(); }

    // The host's UI thread takes the loop over while it drives the editor through idle calls.
    void start()
    {
        startThread();
        started.wait (10000);
    }

    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }

private:
    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        started.signal();

        while (! threadShouldExit())
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    juce::WaitableEvent started;
};
