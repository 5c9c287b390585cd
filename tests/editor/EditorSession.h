#pragma once

// An editor window on the desktop driven through its peer as a user would: pointer presses,
// drags, hovers and key presses, over a processor with scratch user presets and settings.
#include "editor/PluginEditor.h"
#include "support/DesktopPointer.h"
#include "support/WidgetTestKit.h"

#include <memory>

namespace editorsession
{
struct Window
{
    explicit Window (QuillonFxAudioProcessor& p)
        : editor (std::make_unique<QuillonFxAudioProcessorEditor> (p))
    {
        desktoppointer::ignoreXErrors();
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~Window()
    {
        if (editor != nullptr)
            editor->removeFromDesktop();
    }

    QuillonFxAudioProcessorEditor::Root& root() { return editor->root; }

    void click (juce::Component& target, juce::Point<int> local)
    {
        desktoppointer::Pointer pointer (*editor);
        pointer.press (target, local);
        pointer.release();
    }

    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    // Presses at `local` of the target, moves through the offsets and releases.
    void drag (juce::Component& target, juce::Point<int> local, std::initializer_list<juce::Point<int>> offsets)
    {
        desktoppointer::Pointer pointer (*editor);
        pointer.press (target, local);
        for (auto offset : offsets)
            pointer.dragTo (offset);
        pointer.release();
    }

    // Moves the pointer, no button held, over a point of the target.
    void hover (juce::Component& target, juce::Point<int> local)
    {
        clock += 1000;
        juce::ModifierKeys::currentModifiers = {};
        editor->getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, editor->getLocalPoint (&target, local).toFloat(), {},
                                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, clock);
    }

    bool press (const juce::KeyPress& key) { return editor->getPeer()->handleKeyPress (key); }

    std::unique_ptr<QuillonFxAudioProcessorEditor> editor;
    inline static juce::int64 clock = juce::Time::currentTimeMillis() + 500000;
};

inline const juce::KeyPress undoKey { 'z', juce::ModifierKeys::commandModifier, 'z' };
inline const juce::KeyPress redoKey { 'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 'Z' };
} // namespace editorsession
