#pragma once

// The editor window of the processor: the whole rack laid out in a logical 1180 x 560 space and
// shown at 0.8 in a fixed 944 x 448 window.
#include "editor/ClearButton.h"
#include "editor/CutBar.h"
#include "editor/DiceButton.h"
#include "editor/DotStrip.h"
#include "editor/FineKnob.h"
#include "editor/MeterPanel.h"
#include "editor/ModuleColumn.h"
#include "editor/PowerButton.h"
#include "editor/QuillonLookAndFeel.h"
#include "editor/SavePresetPanel.h"
#include "editor/Toolbar.h"
#include "editor/UndoButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>

class QuillonFxAudioProcessor;

// One slot's six normalised parameter values: the undo snapshot of a dice roll or a clear.
struct PreRollSlot
{
    float type = 0.0f, amount = 0.0f, p1 = 0.0f, p2 = 0.0f, style = 0.0f, mute = 0.0f;
};

class QuillonFxAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // The one content component: every widget, the layout, the dice/undo/clear actions and the
    // container side of module drags.
    class Root : public juce::Component, public juce::DragAndDropContainer, private juce::Timer
    {
    public:
        Root (QuillonFxAudioProcessor& processor, QuillonLookAndFeel& lookAndFeel);
        ~Root() override;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override;
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details) override;
        void timerCallback() override;

        void capturePreRoll();
        // Rolls a rack of 2 to 6 modules from `random` and returns how many it placed.
        int randomise (juce::Random& random);
        void undo();
        void clear();
        void openSavePanel();
        QuillonFxAudioProcessor::PresetSave savePreset (const juce::String& name);

        // The drag preview for a pointer at root x, and the drop of `source` at `pointer`; the
        // timer and dragOperationEnded feed them the mouse position.
        void previewDragAt (int x);
        void finishDrag (juce::Component* source, juce::Point<int> pointer);

        static constexpr int dragTimerMs = 16;
        static constexpr int slideMs = 130;

        bool dragActive = false;
        int dragFromSlot = -1;
        int dragToSlot = -1;
        std::array<PreRollSlot, 6> preRoll {};
        bool hasPreRoll = false;
        QuillonFxAudioProcessor& processor;
        QuillonLookAndFeel& lookAndFeel;
        Toolbar toolbar;
        DiceButton diceButton;
        UndoButton undoButton;
        ClearButton clearButton;
        MeterPanel meterPanel;
        SavePresetPanel savePanel;
        CutBar cutBar;
        PowerButton powerButton;
        DotStrip dotStrip;
        std::array<std::unique_ptr<ModuleColumn>, 6> columns;
        juce::TextButton saveButton;
        FineKnob outputKnob;
        FineKnob mixKnob;
        juce::Label outputLabel;
        juce::Label mixLabel;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> outputAttachment;
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mixAttachment;
        juce::Rectangle<int> headerArea;
        std::array<juce::Rectangle<int>, 6> slotAreas;

    private:
        void refreshColumns();
        juce::Point<int> pointerPosition() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Root)
    };

    explicit QuillonFxAudioProcessorEditor (QuillonFxAudioProcessor& processor);
    ~QuillonFxAudioProcessorEditor() override;

    void resized() override;

    static constexpr int windowWidth = 944;
    static constexpr int windowHeight = 448;
    static constexpr int logicalWidth = 1180;
    static constexpr int logicalHeight = 560;
    static constexpr float scale = 0.8f;

    QuillonLookAndFeel lookAndFeel;
    // Tooltips lay out their text with a font looked up by name, which only the default look and
    // feel answers; this one draws them in the pixel typeface instead.
    struct TooltipLook : public juce::LookAndFeel_V4
    {
        explicit TooltipLook (QuillonLookAndFeel& pixel);
        juce::Rectangle<int> getTooltipBounds (const juce::String& text, juce::Point<int> screenPos, juce::Rectangle<int> parentArea) override;
        void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;
        juce::TextLayout layout (const juce::String& text, juce::Colour colour) const;

        QuillonLookAndFeel& pixel;
    } tooltipLook { lookAndFeel };
    Root root;
    juce::TooltipWindow tooltipWindow;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonFxAudioProcessorEditor)
};
