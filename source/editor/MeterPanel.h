#pragma once

// The header's three segment meters: input peak, output peak and limiter gain reduction, polled
// from the processor's meter values with an instant rise and a slow fall.
#include "editor/PacedTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

class QuillonFxAudioProcessor;

class MeterPanel : public juce::Component, public juce::SettableTooltipClient, private PacedTimer
{
public:
    explicit MeterPanel (QuillonFxAudioProcessor& processor);
    ~MeterPanel() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    static constexpr int timerIntervalMs = 33;
    static constexpr float fallPerTick = 0.04f;

    QuillonFxAudioProcessor& processor;
    float inLevel = 0.0f;
    float outLevel = 0.0f;
    float grLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterPanel)
};
