#include "editor/PluginEditor.h"

#include "core/PluginProcessor.h"

// Until the pixel-art editor lands, the framework's generic controls expose every parameter.
QuillonFxAudioProcessorEditor::QuillonFxAudioProcessorEditor (QuillonFxAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , processorRef (p)
    , generic (p)
{
    addAndMakeVisible (generic);
    setSize (944, 448);
}

QuillonFxAudioProcessorEditor::~QuillonFxAudioProcessorEditor() = default;

void QuillonFxAudioProcessorEditor::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

void QuillonFxAudioProcessorEditor::resized() { generic.setBounds (getLocalBounds()); }
