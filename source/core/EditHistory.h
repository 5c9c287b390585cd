#pragma once

// Multi-step undo and redo of the editor's edits. Each step holds every parameter's normalised
// value and the program index from before (or, for redo, after) the edit. It lives with the
// processor so that it outlasts the editor window; it is used on the message thread only.
#include <juce_audio_processors/juce_audio_processors.h>

#include <deque>
#include <functional>
#include <vector>

class QuillonFxAudioProcessor;

class EditHistory
{
public:
    struct Snapshot
    {
        std::vector<float> values;
        int program = 0;

        bool operator== (const Snapshot& other) const { return program == other.program && values == other.values; }
        bool operator!= (const Snapshot& other) const { return ! operator== (other); }
    };

    // Captures the state on construction and records it as one step named `label` when it goes
    // out of scope, if the state changed in between. A null history makes it do nothing.
    class Scope
    {
    public:
        Scope (EditHistory* history, juce::String label);
        ~Scope();

    private:
        EditHistory* history;
        juce::String label;
        Snapshot before;

        JUCE_DECLARE_NON_COPYABLE (Scope)
    };

    explicit EditHistory (QuillonFxAudioProcessor& processor);

    Snapshot capture() const;
    // Makes `before` the state the next undo returns to, unless it equals the current state;
    // forgets the redo steps.
    void record (Snapshot before, const juce::String& label);

    // Starts a step that ends with endGesture, e.g. a knob drag; a second begin restarts it.
    void beginGesture (const juce::String& label);
    void endGesture();

    bool canUndo() const { return ! undoSteps.empty(); }
    bool canRedo() const { return ! redoSteps.empty(); }
    juce::String undoLabel() const { return canUndo() ? undoSteps.back().label : juce::String(); }
    juce::String redoLabel() const { return canRedo() ? redoSteps.back().label : juce::String(); }

    bool undo();
    bool redo();
    void clear();

    static constexpr size_t maxSteps = 200;

    // Called after every change of the steps or of the state they restored.
    std::function<void()> onChange;

private:
    struct Step
    {
        Snapshot state;
        juce::String label;
    };

    void restore (const Snapshot& s);
    void changed();

    QuillonFxAudioProcessor& processor;
    std::deque<Step> undoSteps, redoSteps;
    bool gestureOpen = false;
    Step gesture;
};
