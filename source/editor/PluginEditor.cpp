/*
 * Builds the plugin's window: an outer editor that handles zoom, tooltips and keys, and inside it
 * a Root laid out in fixed logical pixels and scaled by a transform. Root's controls write the
 * processor's parameters, and its edits are bracketed as steps of the processor's history, whose
 * change callback updates the undo button. Rolls, clears, undo and reordering change parameters
 * first and then have the columns reread them. The processor and its history outlive the window,
 * so the destructors detach whatever was hooked up to them.
 */
#include "editor/PluginEditor.h"

#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "editor/PixelArt.h"
#include "modules/ModuleCatalogue.h"

#include <vector>

namespace
{
constexpr juce::uint32 backgroundColour = 0xffb0a794;
constexpr juce::uint32 headerFace = 0xffc9a06e;
constexpr juce::uint32 headerEdge = 0xff463c32;
constexpr juce::uint32 titleColour = 0xff382a1c;
constexpr juce::uint32 saveButtonColour = 0xffdcd5c9;
constexpr juce::uint32 saveButtonText = 0xff5b5348;
constexpr juce::uint32 knobFill = 0xff9aa3b2;
constexpr juce::uint32 captionColour = 0xff382a1c;

constexpr int tooltipDelayMs = 700;

// Read and written at once: no save timer, no lock between processes for one small value.
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    return options;
}
constexpr float tooltipFontHeight = 13.0f;
constexpr float tooltipMaxWidth = 400.0f;

const juce::String title { "WIMB FX" };

// A rolled slot's amount is 0.25 + 0.55 r; these types redraw one control from a fourth number.
enum class Control
{
    // randomise uses these values as indices into its array of three controls, so their order is
    // fixed.
    amount,
    p1,
    p2
};

// The control is redrawn as offset + span * r with r from 0 up to 1. Drive's amount therefore
// falls between 0.2 and 0.7, where the general rule would give 0.25 to 0.8.
struct RollAdjustment
{
    ModuleType type;
    Control control;
    float offset, span;
};

constexpr RollAdjustment rollAdjustments[] = {
    { ModuleType::Drive, Control::amount, 0.2f, 0.5f },
    { ModuleType::Filter, Control::p1, 0.0f, 0.6f },
    { ModuleType::Delay, Control::p2, 0.15f, 0.4f },
    { ModuleType::Galaxy, Control::p2, 0.15f, 0.4f },
    { ModuleType::Reverb, Control::amount, 0.2f, 0.45f },
    { ModuleType::Exciter, Control::amount, 0.2f, 0.45f },
    { ModuleType::Wah, Control::p1, 0.0f, 0.7f },
    { ModuleType::Phaser, Control::p2, 0.0f, 0.6f },
};

juce::RangedAudioParameter* slotParameter (juce::AudioProcessorValueTreeState& state, int slot, int field)
{
    return state.getParameter (ParameterIds::slot (slot, ParameterIds::slotSuffixes[field]));
}

// The editor's parameter writes notify listeners and host but open no change gesture.
void writeParameter (juce::RangedAudioParameter* parameter, float normalised)
{
    // A missing parameter is skipped, so the result of a lookup can be passed in unchecked.
    if (parameter == nullptr)
        return;
    parameter->setValue (normalised);
    parameter->sendValueChangedMessageToListeners (normalised);
}

void writeParameter (juce::AudioProcessorValueTreeState& state, int slot, int field, float normalised)
{
    writeParameter (slotParameter (state, slot, field), normalised);
}

// These values index ParameterIds::slotSuffixes, so the order has to match that table.
// moveModuleParams also walks them as the plain numbers 0 to 5; a new field needs its loops and
// its array of six widened.
enum Field
{
    typeField,
    amountField,
    p1Field,
    p2Field,
    styleField,
    muteField
};

void setUpKnob (juce::Slider& knob, QuillonLookAndFeel& lookAndFeel)
{
    knob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (knobFill));
    // Angles run clockwise from the top, so the knob turns from 216 degrees to 504, which is 144
    // on the next turn. That is a sweep of 288 degrees with a gap of 72 centred at the bottom.
    knob.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
}

void setUpCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (9.0f, juce::Font::plain).withExtraKerningFactor (0.08f));
    label.setColour (juce::Label::textColourId, juce::Colour (captionColour));
}
} // namespace

QuillonFxAudioProcessorEditor::Root::Root (QuillonFxAudioProcessor& p, QuillonLookAndFeel& lf)
    : processor (p)
    , lookAndFeel (lf)
    , toolbar (lf, p)
    , meterPanel (p)
    , savePanel (lf)
    , cutBar (p.parameters)
    , powerButton (p.parameters)
{
    addAndMakeVisible (toolbar);

    diceButton.onRoll = [this]
    {
        // The generator is passed in rather than made inside randomise, so a caller that supplies
        // a fixed seed gets the same draws again.
        juce::Random random (juce::Time::getHighResolutionTicks());
        return randomise (random);
    };
    addAndMakeVisible (diceButton);
    undoButton.onClick = [this]
    { undo(); };
    addAndMakeVisible (undoButton);
    clearButton.onClick = [this]
    { clear(); };
    addAndMakeVisible (clearButton);

    addAndMakeVisible (meterPanel);
    addAndMakeVisible (cutBar);
    addAndMakeVisible (powerButton);
    addAndMakeVisible (dotStrip);

    // Added without being made visible, unlike its siblings; openSavePanel is what brings it up.
    addChildComponent (savePanel);

    toolbar.onSaveAs = [this]
    { openSavePanel(); };
    savePanel.onSave = [this] (juce::String name)
    { return savePreset (name); };

    saveButton.setButtonText ("SAVE");
    saveButton.setWantsKeyboardFocus (false);
    saveButton.setLookAndFeel (&lookAndFeel);
    saveButton.setColour (juce::TextButton::buttonColourId, juce::Colour (saveButtonColour));
    saveButton.setColour (juce::TextButton::textColourOffId, juce::Colour (saveButtonText));
    saveButton.setColour (juce::TextButton::textColourOnId, juce::Colour (saveButtonText));
    saveButton.setTooltip ("Save the current rack as a named user preset");
    saveButton.onClick = [this]
    { openSavePanel(); };
    addAndMakeVisible (saveButton);

    for (int i = 0; i < (int) columns.size(); ++i)
    {
        columns[(size_t) i] = std::make_unique<ModuleColumn> (processor.parameters, lookAndFeel, i);
        addAndMakeVisible (*columns[(size_t) i]);
    }

    setUpKnob (outputKnob, lookAndFeel);
    addAndMakeVisible (outputKnob);
    // The attachment gives the knob the parameter's range and value and keeps the two in step in
    // both directions.
    outputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, ParameterIds::outputTrim, outputKnob);
    setUpCaption (outputLabel, "OUTPUT");
    addAndMakeVisible (outputLabel);

    setUpKnob (mixKnob, lookAndFeel);
    addAndMakeVisible (mixKnob);
    mixAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, ParameterIds::chainMix, mixKnob);
    setUpCaption (mixLabel, "MIX");
    addAndMakeVisible (mixLabel);

    // Every edit made here becomes one step of the processor's history.
    auto& history = processor.history;
    for (auto& column : columns)
    {
        column->history = &history;
        clickSteps.push_back (std::make_unique<ClickStep> (column->muteButton, history, "mute"));
    }
    clickSteps.push_back (std::make_unique<ClickStep> (powerButton, history, "bypass"));
    // Beginning and ending a gesture around the drag turns its many value changes into one history
    // step. The attachments watch the knobs as slider listeners, so taking the onDragStart and
    // onDragEnd callbacks here does not displace them.
    for (auto [knob, label] : { std::pair<juce::Slider*, const char*> { &outputKnob, "output" }, { &mixKnob, "mix" } })
    {
        knob->onDragStart = [&history, l = juce::String (label)]
        { history.beginGesture (l); };
        knob->onDragEnd = [&history]
        { history.endGesture(); };
    }
    cutBar.onGestureStart = [&history]
    { history.beginGesture ("cut"); };
    cutBar.onGestureEnd = [&history]
    { history.endGesture(); };
    history.onChange = [this]
    { historyChanged(); };
    // The history belongs to the processor and may hold steps from before this window opened, so
    // the undo button is brought up to date once by hand.
    historyChanged();

    // The true asks for the mouse events of all nested children as well, which is how the watcher
    // hears about knobs inside the columns.
    addMouseListener (&valueWatcher, true);
    setWantsKeyboardFocus (false);
}

QuillonFxAudioProcessorEditor::Root::~Root()
{
    stopTimer();
    // The callback captures this, and the history lives on after the window closes; left in place,
    // the next edit would call into a destroyed Root.
    processor.history.onChange = nullptr;
    removeMouseListener (&valueWatcher);
    // The click steps were built on the columns' mute buttons and the power button, so they go
    // while those still exist.
    clickSteps.clear();
    // The look and feel belongs to the editor, and the controls that were handed it directly let
    // go of it before either side is destroyed.
    outputKnob.setLookAndFeel (nullptr);
    mixKnob.setLookAndFeel (nullptr);
    saveButton.setLookAndFeel (nullptr);
}

void QuillonFxAudioProcessorEditor::Root::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
    PixelArt::bevel (g, headerArea, juce::Colour (headerFace), juce::Colour (headerEdge), *this);
    // Centres the title: a character advances 4 font pixels of size 6, so 24, and the last one has
    // no trailing gap of 6. Seven characters span 7 * 24 - 6 = 162. The height is 5 * 6 = 30,
    // hence the 15.
    PixelArt::drawText (g, headerArea.getX() + (headerArea.getWidth() - title.length() * 24 + 6) / 2,
                        headerArea.getY() + headerArea.getHeight() / 2 - 15, title, 6, juce::Colour (titleColour));
}

// Places everything from the logical size, in integer steps. The jmin and jmax calls keep heights
// and widths from going negative when the area is small. It also records slotAreas, which the drag
// code uses as drop targets, and it is called again after a drag to put the columns back.
void QuillonFxAudioProcessorEditor::Root::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    const int headerH = juce::jmin (H, 66);
    const int rest = H - headerH;
    const int barH = juce::jmin (rest, 56);
    const int innerW = juce::jmax (0, W - 32);
    const int colY = headerH + barH + 10;
    const int colH = juce::jmax (0, rest - barH - 20);
    // Six columns share the inner width less five gaps of 12. At a width of 1100, innerW is 1068
    // and colW is 168; the last column then starts at 916 and ends at 1084, 16 short of the edge.
    const int colW = (innerW - 60) / 6;

    headerArea = { 0, 0, W, headerH };
    // Halfway between the header's bottom and the columns' top: 66 and 132 give 99 at full height.
    const int midY = (headerArea.getY() + colY + headerArea.getHeight()) / 2;
    const int cx = W / 2;
    const int toolbarRight = 16 + 268;

    // Three equal gaps separate toolbar, save button, mix knob and cut bar. The 223 is half the
    // cut bar, 135, plus the button's 48 and the knob's 40. At a width of 1100 this is (550 - 284
    // - 223) / 3 = 14; tight layouts settle at 8.
    int gapL = (cx - toolbarRight - 223) / 3;
    if (gapL < 9)
        gapL = 8;
    // Five gaps run from the cut bar past undo, dice, clear and the dots to the output knob. The
    // 419 is made of 135 for half the bar, three buttons of 32, the dot strip's 160 and the 28 by
    // which the knob starts before innerW. A width of 1100 gives 99 / 5 = 19.
    int gapR = (innerW - cx - 419) / 5;
    if (gapR < 9)
        gapR = 8;

    meterPanel.setBounds (W - 62, headerH / 2 - 23, 46, 46);
    powerButton.setBounds (headerArea.getX() + 16, headerArea.getY() + headerArea.getHeight() / 2 - 25, 36, 50);
    outputKnob.setBounds (innerW - 28, midY - 20, 40, 40);
    outputLabel.setBounds (innerW - 38, outputKnob.getBottom() - 1, 60, 12);
    cutBar.setBounds (cx - 135, midY - 26, 270, 52);
    toolbar.setBounds (16, midY - barH / 2, 268, barH);
    saveButton.setBounds (toolbarRight + gapL, midY - 15, 48, 30);
    mixKnob.setBounds (toolbarRight + 2 * gapL + 48, midY - 20, 40, 40);
    mixLabel.setBounds (toolbarRight + 2 * gapL + 38, mixKnob.getBottom() - 1, 60, 12);
    undoButton.setBounds (cx + gapR + 135, midY - 16, 32, 32);
    diceButton.setBounds (cx + 2 * gapR + 167, midY - 16, 32, 32);
    clearButton.setBounds (cx + 3 * gapR + 199, midY - 16, 32, 32);
    dotStrip.setBounds (clearButton.getX() + gapR + 32, midY - 8, 160, 17);

    for (int k = 0; k < (int) columns.size(); ++k)
    {
        slotAreas[(size_t) k] = { 16 + k * (colW + 12), colY, colW, colH };
        if (columns[(size_t) k] != nullptr)
            columns[(size_t) k]->setBounds (slotAreas[(size_t) k]);
    }

    savePanel.setBounds (0, 0, W, H);
}

void QuillonFxAudioProcessorEditor::Root::refreshColumns()
{
    for (auto& column : columns)
        if (column != nullptr)
            column->refreshFromParam (true);
    repaint();
}

// Fills the first two to six slots with random modules, empties the rest and returns the number
// filled. The scope spans the whole function, so the many parameter writes count as one step to
// undo.
int QuillonFxAudioProcessorEditor::Root::randomise (juce::Random& random)
{
    const EditHistory::Scope step (&processor.history, "dice roll");

    auto& state = processor.parameters;
    // nextInt (5) yields 0 to 4, so count is 2 to 6.
    const int count = random.nextInt (5) + 2;

    for (int i = 0; i < 6; ++i)
    {
        if (i < count)
        {
            // Type 0 is the empty slot, so the draw is 1 to 16. The parameter takes it as a
            // fraction of 16: type 4 is written as 0.25. Slots are drawn independently, so a type
            // may occur twice.
            const int t = random.nextInt (16) + 1;
            writeParameter (state, i, typeField, (float) t / 16.0f);

            float controls[3];
            controls[0] = 0.25f + 0.55f * random.nextFloat();
            controls[1] = random.nextFloat();
            controls[2] = random.nextFloat();

            // The general draw above has already been made, so an adjusted type uses one more
            // random number than the others. Each type has at most one row, which is why the
            // search can stop at the first match.
            for (const auto& adjustment : rollAdjustments)
                if ((int) adjustment.type == t)
                {
                    controls[(int) adjustment.control] = adjustment.offset + adjustment.span * random.nextFloat();
                    break;
                }

            writeParameter (state, i, amountField, juce::jlimit (0.0f, 1.0f, controls[0]));
            writeParameter (state, i, p1Field, juce::jlimit (0.0f, 1.0f, controls[1]));
            writeParameter (state, i, p2Field, juce::jlimit (0.0f, 1.0f, controls[2]));

            // Five styles map to 0, 0.25, 0.5, 0.75 and 1. A type without styles is written as 0,
            // so that no style stays behind from the module that held the slot before.
            const int style = moduleInfo ((ModuleType) t).hasStyles ? random.nextInt (5) : 0;
            writeParameter (state, i, styleField, (float) style / 4.0f);
        }
        else
        {
            // Emptying a slot zeroes its type alone; the amount, p1, p2 and style values stay as
            // they were.
            writeParameter (state, i, typeField, 0.0f);
        }

        // Done for all six slots, so a module just rolled is not silenced by an old mute.
        writeParameter (state, i, muteField, 0.0f);
    }

    refreshColumns();
    return count;
}

void QuillonFxAudioProcessorEditor::Root::undo()
{
    // The columns are refreshed only when the history reports that it did something.
    if (processor.history.undo())
        refreshColumns();
}

void QuillonFxAudioProcessorEditor::Root::redo()
{
    if (processor.history.redo())
        refreshColumns();
}

// Rebuilds the undo button's tooltip, for example "Undo clear (Ctrl+Shift+Z redoes mute)". The
// tooltip is set on each call because the labels can change while the button stays enabled; the
// repaint is kept for a real change of state. With nothing to undo, a possible redo is not
// mentioned.
void QuillonFxAudioProcessorEditor::Root::historyChanged()
{
    auto& history = processor.history;
    const auto tip = history.canUndo() ? "Undo " + history.undoLabel() + (history.canRedo() ? " (Ctrl+Shift+Z redoes " + history.redoLabel() + ")" : juce::String())
                                       : juce::String ("Nothing to undo");
    undoButton.setTooltip (tip);
    if (undoButton.enabled != history.canUndo())
    {
        undoButton.enabled = history.canUndo();
        undoButton.repaint();
    }
}

void QuillonFxAudioProcessorEditor::Root::clear()
{
    // One scope around the loop makes the six writes a single step.
    const EditHistory::Scope step (&processor.history, "clear");
    for (int i = 0; i < 6; ++i)
        writeParameter (processor.parameters, i, typeField, 0.0f);
    refreshColumns();
}

// Answers the undo and redo shortcuts, also when the editor hands a key on. The command modifier
// is Cmd on macOS and Ctrl elsewhere. A matching key counts as handled even if the history has
// nothing to undo or redo, while other keys return false and remain available to the host.
bool QuillonFxAudioProcessorEditor::Root::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    // Key codes for letters may arrive in either case, so they are compared in upper case.
    const auto code = juce::CharacterFunctions::toUpperCase (key.getKeyCode());
    if (code == 'Z' && ! mods.isShiftDown())
        undo();
    else if ((code == 'Z' && mods.isShiftDown()) || code == 'Y')
        redo();
    else
        return false;
    return true;
}

void QuillonFxAudioProcessorEditor::Root::mouseDown (const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu() && headerArea.contains (e.getPosition()) && onHeaderMenu)
        onHeaderMenu();
}

void QuillonFxAudioProcessorEditor::Root::openSavePanel()
{
    savePanel.open (processor.getProgramName (processor.getCurrentProgram()));
}

QuillonFxAudioProcessor::PresetSave QuillonFxAudioProcessorEditor::Root::savePreset (const juce::String& name)
{
    const auto result = processor.saveUserPreset (name);
    toolbar.updateName();
    return result;
}

// Finds the parameter and caption behind a control, then moves, shows or hides the popup. A
// parameter left null means hidden, which covers a null control, an empty column and any component
// that is not one of the knobs handled here. A column being dragged hides it as well.
void QuillonFxAudioProcessorEditor::Root::updateValuePopup (juce::Component* control, bool dragging)
{
    juce::RangedAudioParameter* parameter = nullptr;
    juce::String caption;
    juce::Component* shown = control;

    if (control == &outputKnob || control == &mixKnob)
    {
        parameter = processor.parameters.getParameter (control == &outputKnob ? ParameterIds::outputTrim : ParameterIds::chainMix);
        caption = control == &outputKnob ? "OUTPUT" : "MIX";
    }
    else if (control == &cutBar)
    {
        // The arrows show their value only while one is held.
        if (dragging && (cutBar.dragging == 0 || cutBar.dragging == 1))
        {
            parameter = processor.parameters.getParameter (cutBar.dragging == 0 ? ParameterIds::cutLow : ParameterIds::cutHigh);
            caption = cutBar.dragging == 0 ? "LOW CUT" : "HIGH CUT";
        }
    }
    else if (control != nullptr)
    {
        for (auto& column : columns)
        {
            if (column->isEmpty || control->getParentComponent() != column.get())
                continue;
            const std::pair<juce::Slider*, int> knobs[] = { { &column->amtKnob, amountField }, { &column->p1Knob, p1Field }, { &column->p2Knob, p2Field } };
            // While any of the column's three knobs is in a reorder drag, none of them shows a
            // value.
            for (auto [knob, field] : knobs)
                if (control == knob && knob->isVisible() && ! column->amtKnob.reorderDrag && ! column->p1Knob.reorderDrag && ! column->p2Knob.reorderDrag)
                {
                    parameter = slotParameter (processor.parameters, column->slotIndex, field);
                    caption = field == amountField ? column->info.amountLabel : field == p1Field ? column->info.p1Label
                                                                                                 : column->info.p2Label;
                }
        }
    }

    // The old state is kept so that both the area the popup leaves and the one it enters are
    // repainted, and so that nothing is repainted when text and place are unchanged.
    const auto before = valuePopup.bounds;
    const auto wasVisible = valuePopup.visible;
    const auto oldText = valuePopup.text;

    valuePopup.visible = parameter != nullptr && ! dragActive;
    if (valuePopup.visible)
    {
        const auto value = parameter->getCurrentValueAsText().toUpperCase().trim();
        // The control's bounds are relative to its parent, which for a knob is its column, so they
        // are converted to Root's coordinates first.
        valuePopup.place ((caption + " " + value).trim(), getLocalArea (shown->getParentComponent(), shown->getBounds()), getLocalBounds());
    }

    if (wasVisible != valuePopup.visible || before != valuePopup.bounds || oldText != valuePopup.text)
    {
        if (wasVisible)
            repaint (before);
        if (valuePopup.visible)
            repaint (valuePopup.bounds);
    }
}

// Painted after the children, since the columns would cover anything drawn in paint.
void QuillonFxAudioProcessorEditor::Root::paintOverChildren (juce::Graphics& g)
{
    if (valuePopup.visible)
        valuePopup.paint (g, *this);
}

juce::Point<int> QuillonFxAudioProcessorEditor::Root::pointerPosition() const
{
    // A null source component stands for the screen. The conversion also undoes the zoom
    // transform, so the result can be compared with slotAreas.
    const auto screen = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition();
    return getLocalPoint (nullptr, screen).roundToInt();
}

// Begins a reorder when the dragged component is a column and ignores other drags. Source and
// target start out equal, so nothing moves until the pointer is nearer another slot. The column is
// hidden to leave its slot open, and the timer then polls the pointer.
void QuillonFxAudioProcessorEditor::Root::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails& details)
{
    auto* column = dynamic_cast<ModuleColumn*> (details.sourceComponent.get());
    if (column == nullptr)
        return;

    dragFromSlot = dragToSlot = column->slotIndex;
    dragActive = true;
    column->setVisible (false);
    startTimer (dragTimerMs);
}

void QuillonFxAudioProcessorEditor::Root::timerCallback()
{
    if (dragActive)
        previewDragAt (pointerPosition().x);
}

// Picks the slot whose centre is horizontally nearest to x and slides the other columns to leave
// it open. Height plays no part here; finishDrag checks it at the drop. An equal distance keeps
// the lower slot, since the comparison is strict.
void QuillonFxAudioProcessorEditor::Root::previewDragAt (int x)
{
    if (! dragActive)
        return;

    int target = 0;
    for (int k = 1; k < (int) slotAreas.size(); ++k)
    {
        const auto distance = [&] (int slot)
        { return std::abs (x - slotAreas[(size_t) slot].getCentreX()); };
        if (distance (k) < distance (target))
            target = k;
    }

    // Without this, each timer tick would start the same slide afresh.
    if (target == dragToSlot)
        return;
    dragToSlot = target;

    auto& animator = juce::Desktop::getInstance().getAnimator();
    // j walks the columns and slot the places, stepping over the dragged column and the open
    // target. Dragging column 1 to slot 3 sends 0, 2, 3, 4, 5 to slots 0, 1, 2, 4, 5, the order
    // moveModuleParams will produce.
    for (int slot = 0, j = 0; j < (int) columns.size(); ++j)
    {
        if (j == dragFromSlot)
            continue;
        if (slot == target)
            ++slot;
        animator.animateComponent (columns[(size_t) j].get(), slotAreas[(size_t) slot], 1.0f, slideMs, false, 1.0, 1.0);
        ++slot;
    }
}

void QuillonFxAudioProcessorEditor::Root::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails& details)
{
    finishDrag (details.sourceComponent.get(), pointerPosition());
}

// Ends a drag: brings the column back, moves the parameters if it was dropped on the rack in a new
// place, and lays everything out again. Dropped elsewhere, the columns just return. A call with no
// drag under way does nothing.
void QuillonFxAudioProcessorEditor::Root::finishDrag (juce::Component* source, juce::Point<int> pointer)
{
    if (! dragActive)
        return;

    dragActive = false;
    stopTimer();
    // The false leaves the columns wherever their slides had got to; resized below sets their
    // final places. A slide still running would otherwise go on moving them afterwards.
    juce::Desktop::getInstance().getAnimator().cancelAllAnimations (false);

    // The union of the first and last slot also takes in the gaps between columns, so a drop there
    // counts.
    const auto dropArea = slotAreas[0].getUnion (slotAreas[5]);
    const bool inside = dropArea.contains (pointer);

    if (auto* column = dynamic_cast<ModuleColumn*> (source))
    {
        column->setVisible (true);
        if (inside && dragFromSlot != dragToSlot)
        {
            const EditHistory::Scope step (&processor.history, "reorder");
            // The values change slots, not the column components. Each column keeps its index and
            // rereads its slot, which is why resized can put all of them back in their own areas.
            ModuleColumn::moveModuleParams (processor.parameters, dragFromSlot, dragToSlot);
            for (auto& c : columns)
                c->refreshFromParam (true);
        }
    }

    resized();
    repaint();
    dragFromSlot = dragToSlot = -1;
}

// Moves one slot's six values to another position and shifts the slots between. With A B C D E F,
// moving 1 to 3 gives A C D B E F. Indices out of range, or equal ones, change nothing.
void ModuleColumn::moveModuleParams (juce::AudioProcessorValueTreeState& state, int from, int to)
{
    constexpr int numSlots = ParameterIds::numSlots;
    if (from < 0 || from >= numSlots || to < 0 || to >= numSlots || from == to)
        return;

    struct SlotVals
    {
        std::array<float, 6> values {};
    };

    // All values are read before the first is written, because the writes overwrite slots that are
    // still to be moved. A parameter that does not exist reads as 0 and is skipped again on
    // writing.
    std::vector<SlotVals> slots ((size_t) numSlots);
    for (int i = 0; i < numSlots; ++i)
        for (int field = 0; field < 6; ++field)
            if (auto* parameter = slotParameter (state, i, field))
                slots[(size_t) i].values[(size_t) field] = parameter->getValue();

    const auto moved = slots[(size_t) from];
    slots.erase (slots.begin() + from);
    // The index counts after the removal, so to is the final position. For the last slot it equals
    // the shortened vector's size, which makes this a plain append.
    slots.insert (slots.begin() + to, moved);

    // Every value is written back, changed or not, so listeners see one consistent rack.
    for (int i = 0; i < numSlots; ++i)
        for (int field = 0; field < 6; ++field)
            writeParameter (state, i, field, slots[(size_t) i].values[(size_t) field]);
}

// Sizes the popup for its text and centres it on the control, clamped to the area's sides. The
// inner jmax keeps the limits in order when the popup is wider than the area, which pins it to the
// left edge.
void ValuePopup::place (const juce::String& newText, juce::Rectangle<int> avoid, juce::Rectangle<int> area)
{
    text = newText;
    // The width drawText covers plus 6 on either side; the height adds 5 above and below. With a
    // textScale of 2, five characters would make 38 + 12 = 50 by 20.
    const int w = 4 * textScale * text.length() - textScale + 12;
    const int h = 5 * textScale + 10;

    // Beside the control, never over it: above when it fits, else below.
    const int x = juce::jlimit (area.getX(), juce::jmax (area.getX(), area.getRight() - w), avoid.getCentreX() - w / 2);
    const int y = avoid.getY() - h - 2 >= area.getY() ? avoid.getY() - h - 2 : avoid.getBottom() + 2;
    bounds = { x, y, w, h };
}

void ValuePopup::paint (juce::Graphics& g, const juce::Component& owner) const
{
    const PixelArt::Grid grid (g, owner);
    const int x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    g.setColour (QuillonColors::chrome);
    grid.fill (bounds);
    g.setColour (QuillonColors::panelBorder);
    grid.fill (x, y, w, 1);
    grid.fill (x, y + h - 1, w, 1);
    // The side strips skip the corner pixels that the top and bottom strips have already filled.
    grid.fill (x, y + 1, 1, h - 2);
    grid.fill (x + w - 1, y + 1, 1, h - 2);
    PixelArt::drawText (g, bounds.getX() + 6, bounds.getY() + 5, text, textScale, QuillonColors::textOnDark);
}

QuillonFxAudioProcessorEditor::TooltipLook::TooltipLook (QuillonLookAndFeel& p)
    : pixel (p)
{
    // The colours are copied at construction, so a later change to them in pixel does not reach
    // the tooltips.
    for (auto id : { juce::TooltipWindow::backgroundColourId, juce::TooltipWindow::textColourId, juce::TooltipWindow::outlineColourId })
        setColour (id, pixel.findColour (id));
}

// Shared by getTooltipBounds and drawTooltip, so the box is measured with the same font, width
// limit and line breaks as the text drawn in it. The colour has no effect on the size, so the
// measuring call can pass any.
juce::TextLayout QuillonFxAudioProcessorEditor::TooltipLook::layout (const juce::String& text, juce::Colour colour) const
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, pixel.pixelFont (tooltipFontHeight), colour);

    juce::TextLayout tl;
    tl.createLayoutWithBalancedLineLengths (s, tooltipMaxWidth);
    return tl;
}

juce::Rectangle<int> QuillonFxAudioProcessorEditor::TooltipLook::getTooltipBounds (const juce::String& text, juce::Point<int> screenPos, juce::Rectangle<int> parentArea)
{
    const auto tl = layout (text, juce::Colours::black);
    const auto w = (int) (tl.getWidth() + 14.0f);
    const auto h = (int) (tl.getHeight() + 6.0f);

    // The tooltip opens towards the middle of the area: right of a pointer in the left half, 24
    // away to clear the cursor, and otherwise ending 12 to its left. Above and below work alike
    // with 6, and the result is then pushed inside the area.
    return juce::Rectangle<int> (screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 24,
                                 screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 6) : screenPos.y + 6, w, h)
        .constrainedWithin (parentArea);
}

void QuillonFxAudioProcessorEditor::TooltipLook::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<int> bounds (width, height);
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRect (bounds);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRect (bounds);
    layout (text, findColour (juce::TooltipWindow::textColourId)).draw (g, bounds.toFloat());
}

QuillonFxAudioProcessorEditor::QuillonFxAudioProcessorEditor (QuillonFxAudioProcessor& p)
    : juce::AudioProcessorEditor (p)
    , root (p, lookAndFeel)
    , tooltipWindow (this, tooltipDelayMs)
{
    tooltipWindow.setLookAndFeel (&tooltipLook);
    setLookAndFeel (&lookAndFeel);
    addAndMakeVisible (root);
    root.onHeaderMenu = [this]
    { showZoomMenu(); };
    PacedTimer::addDriver (*this);
    // The controls take no keys, so a click on one leaves the keys with the editor itself, which
    // answers only its shortcuts (undo, redo, zoom).
    setWantsKeyboardFocus (true);
    // Loaded before setSize, which triggers resized, where the zoom becomes Root's transform.
    zoom = loadZoom (p.editorSettingsFile);
    setSize (juce::roundToInt ((float) logicalWidth * zoom), juce::roundToInt ((float) logicalHeight * zoom));
}

QuillonFxAudioProcessorEditor::~QuillonFxAudioProcessorEditor()
{
    // The clock holds the editor by bare pointer, so it is withdrawn before the component goes.
    PacedTimer::removeDriver (*this);
    setLookAndFeel (nullptr);
    tooltipWindow.setLookAndFeel (nullptr);
}

void QuillonFxAudioProcessorEditor::resized()
{
    // Root keeps its logical size at every zoom and the transform alone scales it, so the pixel
    // numbers in its layout do not depend on the zoom.
    root.setBounds (0, 0, logicalWidth, logicalHeight);
    root.setTransform (juce::AffineTransform::scale (zoom));
    updatePixelScale();
}

// The display's scale comes from the window peer, which exists only once the editor is in a
// window, so it is read again whenever the parents change.
void QuillonFxAudioProcessorEditor::parentHierarchyChanged() { updatePixelScale(); }

void QuillonFxAudioProcessorEditor::setScaleFactor (float newScale)
{
    juce::AudioProcessorEditor::setScaleFactor (newScale);
    updatePixelScale();
}

void QuillonFxAudioProcessorEditor::updatePixelScale()
{
    // The zoom, a host's scale of the editor, the desktop's and the display's own scale together
    // make the screen pixels that text is snapped to.
    const auto display = getPeer() != nullptr ? (float) getPeer()->getPlatformScaleFactor() : 1.0f;
    lookAndFeel.pixelScale = juce::Component::getApproximateScaleFactorForComponent (&root) * juce::Desktop::getInstance().getGlobalScaleFactor() * display;
}

// Snaps the request to the nearest of zoomSteps, the earlier one on a tie, then resizes and stores
// it. The save runs even when the zoom is unchanged; saveZoom itself skips a value already on
// file.
void QuillonFxAudioProcessorEditor::setZoom (float newZoom)
{
    float nearest = zoomSteps[0];
    for (auto step : zoomSteps)
        if (std::abs (step - newZoom) < std::abs (nearest - newZoom))
            nearest = step;

    if (! juce::approximatelyEqual (nearest, zoom))
    {
        zoom = nearest;
        setSize (juce::roundToInt ((float) logicalWidth * zoom), juce::roundToInt ((float) logicalHeight * zoom));
        // setSize calls resized only if the size really changes, so the call is repeated here to
        // make sure the new transform is applied.
        resized();
        repaint();
    }
    saveZoom (static_cast<QuillonFxAudioProcessor&> (processor).editorSettingsFile, zoom);
}

void QuillonFxAudioProcessorEditor::stepZoom (int direction)
{
    int index = 0;
    for (int i = 0; i < (int) std::size (zoomSteps); ++i)
        if (juce::approximatelyEqual (zoomSteps[i], zoom))
            index = i;
    // The clamp makes a step beyond either end stay at that end.
    setZoom (zoomSteps[juce::jlimit (0, (int) std::size (zoomSteps) - 1, index + direction)]);
}

juce::PopupMenu QuillonFxAudioProcessorEditor::buildZoomMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    // Item ids start at 1 because a menu closed without a choice reports 0; handleZoomMenuResult
    // takes the 1 off again.
    for (int i = 0; i < (int) std::size (zoomSteps); ++i)
        menu.addItem (i + 1, "ZOOM " + juce::String (juce::roundToInt (zoomSteps[i] * 100.0f)) + "%", true, juce::approximatelyEqual (zoomSteps[i], zoom));
    return menu;
}

void QuillonFxAudioProcessorEditor::showZoomMenu()
{
    buildZoomMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                   [safe = juce::Component::SafePointer<QuillonFxAudioProcessorEditor> (this)] (int result)
                                   {
                                       // The menu answers later, when the editor may already be
                                       // closed; the safe pointer is null by then.
                                       if (safe != nullptr)
                                           safe->handleZoomMenuResult (result);
                                   });
}

void QuillonFxAudioProcessorEditor::handleZoomMenuResult (int result)
{
    if (result > 0 && result <= (int) std::size (zoomSteps))
        setZoom (zoomSteps[result - 1]);
}

bool QuillonFxAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const auto c = key.getTextCharacter();
    const auto code = key.getKeyCode();
    // Both the typed character and the key code are checked, as layouts differ in which one
    // carries the sign. The equals sign counts as plus because many keyboards have both on one
    // key, so zooming in needs no Shift.
    if (c == '+' || c == '=' || code == '+' || code == '=' || code == juce::KeyPress::numberPadAdd)
        stepZoom (1);
    else if (c == '-' || code == '-' || code == juce::KeyPress::numberPadSubtract)
        stepZoom (-1);
    else
        return root.keyPressed (key);
    return true;
}

// Returns the stored zoom if it is one of zoomSteps. A missing file, or a percentage that matches
// no step, gives the default, scale.
float QuillonFxAudioProcessorEditor::loadZoom (const juce::File& settings)
{
    if (! settings.existsAsFile())
        return scale;
    juce::PropertiesFile file (settings, settingsOptions());
    const auto percent = file.getIntValue ("zoom", 80);
    // Compared as whole percentages, the form saveZoom writes, so float rounding cannot spoil a
    // match.
    for (auto step : zoomSteps)
        if (juce::roundToInt (step * 100.0f) == percent)
            return step;
    return scale;
}

void QuillonFxAudioProcessorEditor::saveZoom (const juce::File& settings, float zoomToKeep)
{
    // An empty File means there is nowhere to store settings.
    if (settings == juce::File())
        return;
    const auto percent = juce::roundToInt (zoomToKeep * 100.0f);
    juce::PropertiesFile file (settings, settingsOptions());
    // The existence check matters for 80: without a file the fallback also reads 80, and the first
    // save of that zoom would be skipped.
    if (file.getIntValue ("zoom", 80) == percent && settings.existsAsFile())
        return;
    settings.getParentDirectory().createDirectory();
    file.setValue ("zoom", percent);
    file.saveIfNeeded();
}

// Defined here rather than beside the processor so that the core layer never includes the editor.
juce::AudioProcessorEditor* QuillonFxAudioProcessor::createEditor() { return new QuillonFxAudioProcessorEditor (*this); }
