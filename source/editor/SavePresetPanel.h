#pragma once

// The overlay that asks for a user preset's name: it dims the whole editor and shows a box with
// a name field and SAVE / CANCEL buttons.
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

    // Shows the panel on top of its siblings with `name` suggested and selected.
    void open (const juce::String& name);
    // Passes the trimmed name on unless it is blank, then hides the panel either way.
    void commit();

    std::function<void (juce::String)> onSave;
    QuillonLookAndFeel& lookAndFeel;
    juce::TextEditor nameEditor;
    juce::TextButton saveButton;
    juce::TextButton cancelButton;
    juce::Rectangle<int> box;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SavePresetPanel)
};
