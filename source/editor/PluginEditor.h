#pragma once

// The editor window of the processor: the whole rack laid out in a logical 1180 x 560 space and
// shown at the user's zoom: 80 % (944 x 448) by default, or 100, 150 or 200 %.
#include "core/EditHistory.h"
#include "editor/ClearButton.h"
#include "editor/CutBar.h"
#include "editor/DiceButton.h"
#include "editor/DotStrip.h"
#include "editor/FineKnob.h"
#include "editor/MeterPanel.h"
#include "editor/ModuleColumn.h"
#include "editor/PacedTimer.h"
#include "editor/PowerButton.h"
#include "editor/QuillonLookAndFeel.h"
#include "editor/SavePresetPanel.h"
#include "editor/Toolbar.h"
#include "editor/UndoButton.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QuillonFxAudioProcessor;

// The value of the knob or cut arrow under the pointer or being dragged, as a small box of pixel
// text beside it, painted by the root over its children.
struct ValuePopup
{
    // Places the box inside `area` next to `avoid`, above it when there is room, else below.
    void place (const juce::String& newText, juce::Rectangle<int> avoid, juce::Rectangle<int> area);
    void paint (juce::Graphics& g, const juce::Component& owner) const;

    static constexpr int textScale = 2;
    juce::String text;
    juce::Rectangle<int> bounds;
    bool visible = false;
};

class QuillonFxAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    // The one content component: every widget, the layout, the dice/undo/clear actions and the
    // container side of module drags.
    class Root : public juce::Component, public juce::DragAndDropContainer, private PacedTimer
    {
    public:
        Root (QuillonFxAudioProcessor& processor, QuillonLookAndFeel& lookAndFeel);
        ~Root() override;

        void paint (juce::Graphics& g) override;
        void paintOverChildren (juce::Graphics& g) override;
        void resized() override;
        void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details) override;
        void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details) override;
        void timerCallback() override;

        // Rolls a rack of 2 to 6 modules from `random` and returns how many it placed.
        int randomise (juce::Random& random);
        void undo();
        void redo();
        void clear();
        bool keyPressed (const juce::KeyPress& key) override;
        void mouseDown (const juce::MouseEvent& e) override;
        // Brings the undo button's state and tooltip in line with the history.
        void historyChanged();
        // Shows or hides the value popup for the control the pointer is on or dragging.
        void updateValuePopup (juce::Component* control, bool dragging);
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
        ValuePopup valuePopup;
        // Right-click on the header; the editor offers its zoom steps.
        std::function<void()> onHeaderMenu;
        juce::Rectangle<int> headerArea;
        std::array<juce::Rectangle<int>, 6> slotAreas;

    private:
        // Watches every child's pointer events for the value popup.
        struct ValueWatcher : public juce::MouseListener
        {
            explicit ValueWatcher (Root& r)
                : root (r) {}
            void mouseEnter (const juce::MouseEvent& e) override { root.updateValuePopup (e.eventComponent, false); }
            void mouseMove (const juce::MouseEvent& e) override { root.updateValuePopup (e.eventComponent, false); }
            void mouseDrag (const juce::MouseEvent& e) override { root.updateValuePopup (e.eventComponent, true); }
            void mouseUp (const juce::MouseEvent& e) override { root.updateValuePopup (e.eventComponent, false); }
            void mouseExit (const juce::MouseEvent&) override { root.updateValuePopup (nullptr, false); }
            void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails&) override { root.updateValuePopup (e.eventComponent, false); }
            Root& root;
        } valueWatcher { *this };

        // Records a click on a switch (mute, bypass) as one step, from press to release.
        struct ClickStep : public juce::MouseListener
        {
            ClickStep (juce::Component& c, EditHistory& h, juce::String l)
                : target (c), history (h), label (std::move (l)) { target.addMouseListener (this, false); }
            ~ClickStep() override { target.removeMouseListener (this); }
            // Listeners hear the press and release after the switch itself has acted on them.
            void mouseDown (const juce::MouseEvent&) override { history.beginGesture (label); }
            void mouseUp (const juce::MouseEvent&) override { history.endGesture(); }
            juce::Component& target;
            EditHistory& history;
            juce::String label;
        };
        std::vector<std::unique_ptr<ClickStep>> clickSteps;

        void refreshColumns();
        juce::Point<int> pointerPosition() const;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Root)
    };

    explicit QuillonFxAudioProcessorEditor (QuillonFxAudioProcessor& processor);
    ~QuillonFxAudioProcessorEditor() override;

    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void setScaleFactor (float newScale) override;

    // Sets the zoom (one of zoomSteps, else the nearest), resizes the window and remembers it
    // for the user.
    void setZoom (float newZoom);
    float getZoom() const { return zoom; }
    // One zoom step up or down from the current one.
    void stepZoom (int direction);
    void showZoomMenu();
    // The zoom menu as it opens now (item i + 1 is zoomSteps[i]), and what choosing item
    // `result` of it does.
    juce::PopupMenu buildZoomMenu();
    void handleZoomMenuResult (int result);
    // The remembered zoom; 0.8 when none is stored.
    static float loadZoom (const juce::File& settings);
    static void saveZoom (const juce::File& settings, float zoom);

    static constexpr float zoomSteps[] = { 0.8f, 1.0f, 1.5f, 2.0f };

    static constexpr int windowWidth = 944;
    static constexpr int windowHeight = 448;
    static constexpr int logicalWidth = 1180;
    static constexpr int logicalHeight = 560;
    // The default zoom, at which the window is windowWidth x windowHeight.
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
    void updatePixelScale();
    void parentHierarchyChanged() override;

    float zoom = scale;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonFxAudioProcessorEditor)
};
