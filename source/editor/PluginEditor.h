#pragma once

// The editor window of the processor: a fixed 944 x 448 view of the rack.
#include <juce_audio_processors/juce_audio_processors.h>

class QuillonFxAudioProcessor;

class QuillonFxAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit QuillonFxAudioProcessorEditor (QuillonFxAudioProcessor& processor);
    ~QuillonFxAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    QuillonFxAudioProcessor& processorRef;
    juce::GenericAudioProcessorEditor generic;
};
