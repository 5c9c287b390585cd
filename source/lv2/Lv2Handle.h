#pragma once

// What the plug-in library hands a host as an instance handle; its UI reaches the processor
// through it when the host offers instance access.
#include "lv2/Lv2Instance.h"
#include "lv2/Lv2MessageThread.h"

#include <memory>

struct Lv2Handle
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::SharedResourcePointer<Lv2MessageThread> messages;
    std::unique_ptr<Lv2Instance> instance;
};
