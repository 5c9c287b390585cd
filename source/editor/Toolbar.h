#pragma once

// The left end of the control bar: previous and next program buttons around a button that shows
// the current program's name and opens the preset menu.
#include "editor/PacedTimer.h"
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class QuillonFxAudioProcessor;
class QuillonLookAndFeel;

class Toolbar : public juce::Component, private PacedTimer
{
public:
    Toolbar (QuillonLookAndFeel& lookAndFeel, QuillonFxAudioProcessor& processor);
    ~Toolbar() override;

    void resized() override;
    void timerCallback() override;

    // Shows the current program's name, with a "*" once the rack differs from it; a no-op while
    // that is already shown.
    void updateName();
    void showPresetMenu();

    // Steps one program back or forward, wrapping through factory and user programs alike.
    void step (int direction);
    // The preset menu as it would open now, and what choosing item `result` of it does.
    juce::PopupMenu buildPresetMenu();
    void handleMenuResult (int result);

    static constexpr int saveAsId = 100000;
    static constexpr int deleteId = 100001;
    // Writes the last deleted user preset back; offered until the next delete.
    static constexpr int undoDeleteId = 100002;
    static constexpr int noUserPresetsId = -1;
    static constexpr int timerIntervalMs = 250;

    std::function<void()> onSaveAs;
    QuillonLookAndFeel& lookAndFeel;
    QuillonFxAudioProcessor& processor;
    juce::TextButton prevButton;
    juce::TextButton nextButton;
    juce::TextButton nameButton;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Toolbar)
};
