#pragma once

// One slot of the rack as a column of the editor: a thin view over the slot's six parameters that
// shows the module's name, icon, knobs, presets and switches, and starts and accepts module drags.
#include "core/EditHistory.h"
#include "editor/DragButton.h"
#include "editor/DragCombo.h"
#include "editor/DragKnob.h"
#include "editor/Module3DIcon.h"
#include "editor/MuteToggle.h"
#include "editor/PacedTimer.h"
#include "editor/QuillonLookAndFeel.h"
#include "modules/ModuleCatalogue.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// Starting a module drag; the drop side belongs to the drag container above the columns.
namespace ModuleDrag
{
// The description every module drag carries.
inline const juce::String description { "moduleReorder" };

// Starts a drag of the given column with a shadowed snapshot of it as the image. Does nothing for
// a null column, without a drag container above it, or while that container already drags.
void start (juce::Component* column);
} // namespace ModuleDrag

class ModuleColumn : public juce::Component, public juce::DragAndDropTarget, private PacedTimer
{
public:
    ModuleColumn (juce::AudioProcessorValueTreeState& state, QuillonLookAndFeel& laf, int slot);
    ~ModuleColumn() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    // The drop is handled by the container, which rewrites the slots.
    void itemDropped (const SourceDetails&) override;

    // Re-reads type, style and mute, and closes the type menu once the pointer has wandered off;
    // public so that a tick can be run without a message loop.
    void timerCallback() override;

    // Puts a module of the given type into the slot with the catalogue's starting values and
    // unmuted; Empty only empties the slot and leaves the other five parameters alone.
    void setType (ModuleType type);
    // Brings the column in line with the type and mute parameters; unforced, it does nothing
    // while the type is unchanged.
    void refreshFromParam (bool force);
    // Selects the preset box entry that matches the style parameter.
    void syncPresetSelection();
    // Places the children and computes the text lines.
    void layout();
    // Opens the module type menu under the name line (or over the whole empty column).
    void showTypeMenu();

    // Rotates the six slots' parameters so that slot `from` ends up at `to` and those in between
    // shift by one; out-of-range or equal slots change nothing.
    static void moveModuleParams (juce::AudioProcessorValueTreeState& state, int from, int to);

    static constexpr int timerIntervalMs = 83;
    // A value no type has, so that the first refresh always applies.
    static constexpr int noType = 17;

    juce::AudioProcessorValueTreeState& apvts;
    QuillonLookAndFeel& lookAndFeel;
    const int slotIndex;

    Module3DIcon icon;
    DragKnob amtKnob, p1Knob, p2Knob;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> amtAttachment, p1Attachment, p2Attachment;
    DragCombo presetBox;
    std::vector<ModulePreset> presets;
    DragButton removeButton;
    MuteToggle muteButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> muteAttachment;

    // Where the column's edits are recorded as undo steps; none when null.
    EditHistory* history = nullptr;

    int currentType = noType;
    ModuleInfo info;
    bool isEmpty = true;
    bool mutedShown = false;
    bool bypassShown = false;
    bool pressedOnName = false;
    bool dragStarted = false;
    bool typeMenuOpen = false;
    int titleY = 0, readoutY = 0, nameY = 0, labelY = 0;

private:
    juce::String paramId (const char* suffix) const;
    void write (const char* suffix, float normalised);
    float rawValue (const char* suffix) const;
    bool isOnNameLine (juce::Point<int> p) const;
    void passKnobsToIcon();
    void applyMuteLook (bool switchOn);
    // Dims the column and stops its icon while the whole rack is bypassed.
    void applyBypassLook();
    void applyPreset();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModuleColumn)
};
