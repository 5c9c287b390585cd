#pragma once

// The header's bypass switch: a red rocker face with an I and an O mark, lit for the state the
// chain is in; a click toggles the "bypass" parameter.
#include <juce_audio_processors/juce_audio_processors.h>

class PowerButton : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit PowerButton (juce::AudioProcessorValueTreeState& state);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    bool bypassed = false;
    bool pressed = false;
    juce::ParameterAttachment attachment;

private:
    void bypassChanged (float value);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PowerButton)
};
