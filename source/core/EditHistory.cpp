/*
 * Keeps undo and redo as two stacks of whole-state snapshots. An edit passes the state from before
 * it to record(), through a Scope or a gesture pair; undo() and redo() then put the live state on
 * the opposite stack before restoring the stored one. Values are matched to parameters by
 * position, so the parameter order must not change while steps exist.
 */
#include "core/EditHistory.h"

#include "core/PluginProcessor.h"

EditHistory::Scope::Scope (EditHistory* h, juce::String l)
    : history (h), label (std::move (l))
{
    if (history != nullptr)
        before = history->capture();
}

EditHistory::Scope::~Scope()
{
    if (history != nullptr)
        history->record (std::move (before), label);
}

EditHistory::EditHistory (QuillonFxAudioProcessor& p)
    : processor (p)
{
}

EditHistory::Snapshot EditHistory::capture() const
{
    Snapshot s;
    const auto& parameters = processor.getParameters();
    s.values.reserve ((size_t) parameters.size());
    for (auto* parameter : parameters)
        s.values.push_back (parameter->getValue());
    s.program = processor.currentProgram;
    return s;
}

void EditHistory::record (Snapshot before, const juce::String& label)
{
    // An edit that ended where it began leaves no step and keeps the redo steps.
    if (before == capture())
        return;

    undoSteps.push_back ({ std::move (before), label });
    while (undoSteps.size() > maxSteps)
        undoSteps.pop_front();
    redoSteps.clear();
    changed();
}

void EditHistory::beginGesture (const juce::String& label)
{
    gesture = { capture(), label };
    gestureOpen = true;
}

void EditHistory::endGesture()
{
    if (! gestureOpen)
        return;
    gestureOpen = false;
    record (std::move (gesture.state), gesture.label);
}

bool EditHistory::undo()
{
    if (undoSteps.empty())
        return false;

    auto step = std::move (undoSteps.back());
    undoSteps.pop_back();
    // Captured before restore() overwrites it, as this is the state redo has to bring back.
    redoSteps.push_back ({ capture(), step.label });
    restore (step.state);
    changed();
    return true;
}

bool EditHistory::redo()
{
    if (redoSteps.empty())
        return false;

    auto step = std::move (redoSteps.back());
    redoSteps.pop_back();
    undoSteps.push_back ({ capture(), step.label });
    restore (step.state);
    changed();
    return true;
}

void EditHistory::clear()
{
    undoSteps.clear();
    redoSteps.clear();
    // An endGesture() arriving after this then records nothing from before the clear.
    gestureOpen = false;
    changed();
}

// Sets the program index directly, because setCurrentProgram() would load that program over the
// values just restored.
void EditHistory::restore (const Snapshot& s)
{
    // Written as automation would be, without a change gesture; unchanged values are left alone
    // so the host sees only what the step changes.
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size() && i < (int) s.values.size(); ++i)
        if (parameters[i]->getValue() != s.values[(size_t) i])
            parameters[i]->setValueNotifyingHost (s.values[(size_t) i]);
    // A user preset deleted since may have taken the recorded program with it.
    processor.currentProgram = juce::jlimit (0, juce::jmax (0, processor.getNumPrograms() - 1), s.program);
}

void EditHistory::changed()
{
    if (onChange)
        onChange();
}
