#pragma once

// The overlay that asks for a user preset's name: it dims the whole editor and shows a box with
// a name field and SAVE / CANCEL buttons. A save that fails keeps it open, saying why.
#include "core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QuillonLookAndFeel;

class SavePresetPanel : public juce::Component
{
public:
    explicit SavePresetPanel (QuillonLookAndFeel& lookAndFeel);
    ~SavePresetPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key) override;

    // Shows the panel on top of its siblings with `name` suggested and selected.
    void open (const juce::String& name);
    // Passes the trimmed name on and hides the panel once it is saved; otherwise the panel stays
    // open with the reason under the field.
    void commit();
    // Hides the panel without saving.
    void cancel();

    // What the panel says of a save that wrote nothing, in the letters the pixel font has.
    static juce::String failureText (QuillonFxAudioProcessor::PresetSave result);

    std::function<QuillonFxAudioProcessor::PresetSave (juce::String)> onSave;
    QuillonLookAndFeel& lookAndFeel;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::TextButton cancelButton;
    juce::Rectangle<int> box;
    juce::String failure;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePresetPanel)
};
