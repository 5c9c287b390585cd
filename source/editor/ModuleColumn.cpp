/*
 * Shows one slot's parameters and lets the user edit them, with the parameters as the single
 * source of truth. Type and preset choices go out through write, knob and mute changes through
 * attachments, and a timer tick reads type, style, mute and bypass back, so automation or an undo
 * reaches the view as a click does. A change of type passes through refreshFromParam, which
 * reloads colours, presets, reset values, visibility and layout together. The mouse handlers tell
 * a click on the name, which opens the type menu, from a drag, which is handed to the container
 * above.
 */
#include "editor/ModuleColumn.h"

#include "core/ParameterIds.h"
#include "editor/PixelArt.h"

namespace
{
// Pointer travel at which a press stops being a click and becomes a column drag.
constexpr int dragDistance = 6;
constexpr float mutedAlpha = 128.0f / 255.0f;
const juce::Colour bypassShade { 0x66201810 };

// Types whose preset box follows the style parameter, one bit per type index.
constexpr int styleFollowingTypes = 0x1FEA6;

const juce::Colour knobFillDefault { 0xffa14bd6 };
const juce::Colour presetBoxBackground { 0xffd8d1c1 };
const juce::Colour removeButtonFace { 0xffc7bfb1 };
const juce::Colour emptyFill { 0xffc4beb0 };
const juce::Colour emptyText { 0xff8f8778 };
const juce::Colour amountLabelText { 0xff6b6152 };
const juce::Colour panelTint { 0xfff0eadd };
const juce::Colour dragShadow { 0x55000000 };
const juce::Colour dragOutline { 0xfff6d98a };

// The range test comes first because a shift by a negative count is undefined. Bit 5 of the mask
// is set, so type 5 follows the style; bit 3 is clear, so type 3 does not.
bool followsStyle (int type) { return type >= 0 && type < numModuleTypes && ((styleFollowingTypes >> type) & 1) != 0; }

// Text of n characters at the given scale is 4 n scale - scale wide.
int centredTextX (int width, const juce::String& text, int scale)
{
    return (width - 4 * scale * text.length() + scale) / 2;
}

juce::Colour scaledChannels (juce::Colour c, float factor)
{
    return juce::Colour ((juce::uint8) (c.getRed() * factor), (juce::uint8) (c.getGreen() * factor), (juce::uint8) (c.getBlue() * factor), c.getAlpha());
}

// 20 % of the way toward white.
juce::Colour towardWhite (juce::Colour c)
{
    // The distance to 255 shrinks to four fifths: 155 becomes 255 - 80 = 175, and 255 stays as it
    // is.
    const auto lift = [] (juce::uint8 v)
    { return (juce::uint8) (255.0f - 0.8f * (float) (255 - v)); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

void ModuleDrag::start (juce::Component* column)
{
    if (column == nullptr)
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (column);
    if (container == nullptr || container->isDragAndDropActive())
        return;

    const auto snapshot = column->createComponentSnapshot (column->getLocalBounds(), true, 1.0f);
    const auto w = snapshot.getWidth(), h = snapshot.getHeight();

    // The shadow lies 6 to the right and 9 down, so it ends at w + 6 and h + 9 and fits the
    // enlarged image. The image starts out cleared, which leaves the margin around the shadow
    // transparent.
    juce::Image image (juce::Image::ARGB, w + 8, h + 10, true);
    {
        // The inner scope ends the graphics context before the image is handed to the drag.
        juce::Graphics g (image);
        g.setColour (dragShadow);
        g.fillRect (6, 9, w, h);
        g.drawImageAt (snapshot, 0, 0);
        g.setColour (dragOutline);
        g.drawRect (0, 0, w, h, 1);
        g.drawRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2), 1);
    }

    // Dragged inside the container, the ghost is drawn through the editor's scaling like the
    // columns; it starts where the column was and keeps the pressed point under the pointer,
    // instead of being centred on it and reaching over the header.
    auto& desktop = juce::Desktop::getInstance();
    const auto* source = desktop.getNumDraggingMouseSources() > 0 ? desktop.getDraggingMouseSource (0) : nullptr;
    const auto pressedAt = column->getLocalPoint (nullptr, (source != nullptr ? *source : desktop.getMainMouseSource()).getLastMouseDownPosition()).roundToInt();
    // A press at (30, 40) gives (-30, -40), which puts the image's corner that far up and left of
    // the pointer. Constraining the point first keeps the pointer on the ghost even if the press
    // is reported outside the column.
    const auto offset = -column->getLocalBounds().getConstrainedPoint (pressedAt);

    container->startDragging (juce::var (description), column, juce::ScaledImage (image, 1.0), false, &offset, source);
}

ModuleColumn::ModuleColumn (juce::AudioProcessorValueTreeState& state, QuillonLookAndFeel& laf, int slot)
    : apvts (state), lookAndFeel (laf), slotIndex (slot)
{
    // Presses on the icon fall through to the column, so a drag can start there too.
    icon.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (icon);

    for (auto* knob : { &amtKnob, &p1Knob, &p2Knob })
    {
        knob->setSliderStyle (juce::Slider::RotaryVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob->setLookAndFeel (&lookAndFeel);
        // The travel is 1.6 pi, or 288 degrees, clockwise from lower left to lower right, with the
        // gap at the bottom; the last argument stops the knob at its ends.
        knob->setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
        addAndMakeVisible (*knob);
    }

    // The attachments are declared after the controls they serve, so they are destroyed first.
    // They must exist before refreshFromParam runs below, because it replaces the double-click
    // values they set.
    amtAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, paramId ("_amt"), amtKnob);
    p1Attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, paramId ("_p1"), p1Knob);
    p2Attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, paramId ("_p2"), p2Knob);

    // The percentage is text painted by the column itself, so a move of this knob has to repaint
    // the column as well as feed the icon. P2 needs no such handler, as the icon takes Amount and
    // P1.
    amtKnob.onValueChange = [this]
    {
        repaint();
        if (! isEmpty)
            passKnobsToIcon();
    };
    p1Knob.onValueChange = [this]
    {
        if (! isEmpty)
            passKnobsToIcon();
    };

    // One undo step per knob gesture; a press that becomes a column drag changes nothing here.
    for (auto* knob : { &amtKnob, &p1Knob, &p2Knob })
    {
        // The label is looked up when the gesture starts, because info changes with the module
        // type. history is also read at that moment, so it may be set after construction.
        knob->onDragStart = [this, knob]
        {
            if (history != nullptr)
                history->beginGesture (knob == &amtKnob ? info.amountLabel.toLowerCase() : knob == &p1Knob ? info.p1Label.toLowerCase()
                                                                                                           : info.p2Label.toLowerCase());
        };
        knob->onDragEnd = [this]
        {
            if (history != nullptr)
                history->endGesture();
        };
    }

    presetBox.setLookAndFeel (&lookAndFeel);
    presetBox.setColour (juce::ComboBox::backgroundColourId, presetBoxBackground);
    presetBox.setColour (juce::ComboBox::textColourId, pixelInk);
    presetBox.setColour (juce::ComboBox::arrowColourId, pixelInk);
    presetBox.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (presetBox);
    // Reacts to the user's choice. Code that fills the box or selects an entry passes
    // dontSendNotification, otherwise showing a preset would write its values over the parameters.
    presetBox.onChange = [this]
    { applyPreset(); };

    removeButton.setButtonText ("X");
    removeButton.setLookAndFeel (&lookAndFeel);
    removeButton.setColour (juce::TextButton::buttonColourId, removeButtonFace);
    removeButton.setColour (juce::TextButton::textColourOffId, pixelInk);
    removeButton.onClick = [this]
    { setType (ModuleType::Empty); };
    addAndMakeVisible (removeButton);

    muteButton.setClickingTogglesState (true);
    muteButton.setTooltip ("Mute (bypass) this module");
    // The attachment carries the new state to the parameter; this shows it at once instead of at
    // the next tick.
    muteButton.onClick = [this]
    { applyMuteLook (muteButton.getToggleState()); };
    addAndMakeVisible (muteButton);
    muteAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, paramId ("_mute"), muteButton);

    startTimer (timerIntervalMs);
    refreshFromParam (true);
}

ModuleColumn::~ModuleColumn()
{
    stopTimer();
    // The look-and-feel is owned elsewhere and held here by reference, so the children let go of
    // it before they are destroyed.
    for (auto* knob : { &amtKnob, &p1Knob, &p2Knob })
        knob->setLookAndFeel (nullptr);
    presetBox.setLookAndFeel (nullptr);
    removeButton.setLookAndFeel (nullptr);
}

juce::String ModuleColumn::paramId (const char* suffix) const { return ParameterIds::slot (slotIndex, suffix); }

void ModuleColumn::write (const char* suffix, float normalised)
{
    // A plain notified write, as the host would see an automation point: no change gesture.
    if (auto* p = apvts.getParameter (paramId (suffix)))
    {
        // setValue alone does not tell the listeners, so without the second call attachments and
        // other observers would keep the old value.
        p->setValue (normalised);
        p->sendValueChangedMessageToListeners (normalised);
    }
}

// Returns the parameter in its own units, while write takes 0 to 1: a type written as 5 / 16 is
// read back here as 5. An unknown suffix gives 0.
float ModuleColumn::rawValue (const char* suffix) const
{
    if (auto* v = apvts.getRawParameterValue (paramId (suffix)))
        return v->load();
    return 0.0f;
}

void ModuleColumn::setType (ModuleType type)
{
    // Opened before the first write so that type, knobs, style and mute belong to one undo step.
    const EditHistory::Scope step (history, type == ModuleType::Empty ? "remove" : "type");
    const auto t = (int) type;
    write ("_type", (float) t / 16.0f);

    if (type != ModuleType::Empty)
    {
        const auto defaults = moduleInfo (type);
        write ("_amt", juce::jlimit (0.0f, 1.0f, defaults.defaultAmount));
        write ("_p1", juce::jlimit (0.0f, 1.0f, defaults.defaultP1));
        write ("_p2", juce::jlimit (0.0f, 1.0f, defaults.defaultP2));
        write ("_style", juce::jlimit (0.0f, 1.0f, (float) defaults.defaultStyle / 4.0f));
        write ("_mute", 0.0f);
    }

    // Applies the new type now instead of up to one timer interval later. It comes after the
    // writes, so the icon and the preset box pick up the new values.
    refreshFromParam (true);
}

void ModuleColumn::refreshFromParam (bool force)
{
    const auto t = (int) rawValue ("_type");
    // The usual way out for a tick; rebuilding the presets and layout each time would be wasted
    // work.
    if (! force && t == currentType)
        return;

    currentType = t;
    isEmpty = t == (int) ModuleType::Empty;

    if (! isEmpty)
    {
        // Loaded first, since the colours, reset values, P2 visibility and painted labels below
        // are taken from it.
        info = moduleInfo ((ModuleType) t);

        icon.showType (t, info.colour);
        icon.repaint();

        muteButton.onColour = towardWhite (info.colour);
        muteButton.repaint();

        for (auto* knob : { &amtKnob, &p1Knob, &p2Knob })
            knob->setColour (juce::Slider::rotarySliderFillColourId, info.colour);

        // The attachments reset to the parameters' generic defaults; a module starts elsewhere,
        // and for those whose Amount is their mix the generic 0 would silence it.
        const auto resetTo = [this] (juce::Slider& knob, const char* suffix, float normalised)
        {
            if (auto* p = apvts.getParameter (paramId (suffix)))
                knob.setDoubleClickReturnValue (true, p->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
        };
        resetTo (amtKnob, "_amt", info.defaultAmount);
        resetTo (p1Knob, "_p1", info.defaultP1);
        resetTo (p2Knob, "_p2", info.defaultP2);

        presets = modulePresets ((ModuleType) t);
        presetBox.clear (juce::dontSendNotification);
        // Item ids start at 1 because a combo box uses 0 for no selection; applyPreset subtracts
        // the 1 again. The entries must be in place before syncPresetSelection picks one.
        for (size_t k = 0; k < presets.size(); ++k)
            presetBox.addItem (presets[k].name, (int) k + 1);

        syncPresetSelection();
        passKnobsToIcon();
    }

    for (auto* child : std::initializer_list<juce::Component*> { &icon, &amtKnob, &p1Knob, &presetBox, &removeButton, &muteButton })
        child->setVisible (! isEmpty);
    // info keeps the last module's data after the slot is emptied, so hasP2 counts here only
    // together with isEmpty.
    p2Knob.setVisible (! isEmpty && info.hasP2);

    // isEmpty may just have changed: a muted module that is removed must return the column to full
    // opacity although the button is still on.
    applyMuteLook (muteButton.getToggleState());
    applyBypassLook();

    // Needed without any change of size, because layout skips the icon, knobs and preset box while
    // the slot is empty.
    layout();
    repaint();
    // There is no parent yet when the constructor calls this.
    if (auto* parent = getParentComponent())
        parent->repaint (getBounds());
}

void ModuleColumn::syncPresetSelection()
{
    auto id = 1;
    if (followsStyle (currentType))
    {
        // Style counts from 0 and ids from 1. A style beyond the list falls back to the last
        // entry: style 4 with three presets selects id 3.
        const auto s = (int) rawValue ("_style");
        id = s < 0 ? 1 : juce::jmin (s + 1, (int) presets.size());
    }
    presetBox.setSelectedId (id, juce::dontSendNotification);
}

void ModuleColumn::applyPreset()
{
    const auto id = presetBox.getSelectedId();
    if (id <= 0 || id > (int) presets.size())
        return;

    // Amount is left as the user set it. For types that follow the style, entry k has to carry
    // style k, or the next sync would move the box to another entry.
    const auto& p = presets[(size_t) id - 1];
    const EditHistory::Scope step (history, "style");
    write ("_p1", juce::jlimit (0.0f, 1.0f, p.p1));
    if (info.hasP2)
        write ("_p2", juce::jlimit (0.0f, 1.0f, p.p2));
    write ("_style", juce::jlimit (0.0f, 1.0f, (float) p.style / 4.0f));
}

void ModuleColumn::passKnobsToIcon()
{
    icon.setKnobs (juce::jlimit (0.0f, 1.0f, (float) amtKnob.getValue()), juce::jlimit (0.0f, 1.0f, (float) p1Knob.getValue()));
}

void ModuleColumn::applyMuteLook (bool switchOn)
{
    // Empty slots are not dimmed, whatever the mute parameter says. Comparing with mutedShown
    // makes it cheap to call this on each tick.
    const auto muted = ! isEmpty && switchOn;
    if (muted == mutedShown)
        return;

    mutedShown = muted;
    setAlpha (muted ? mutedAlpha : 1.0f);
}

void ModuleColumn::applyBypassLook()
{
    auto* bypass = apvts.getRawParameterValue (ParameterIds::bypass);
    const auto bypassed = ! isEmpty && bypass != nullptr && bypass->load() > 0.5f;
    icon.setFrozen (bypassed);
    if (bypassed == bypassShown)
        return;

    bypassShown = bypassed;
    repaint();
}

// Runs after the children have painted, so the translucent shade also covers the icon, knobs and
// buttons.
void ModuleColumn::paintOverChildren (juce::Graphics& g)
{
    if (! bypassShown)
        return;

    g.setColour (bypassShade);
    g.fillRect (getLocalBounds());
}

void ModuleColumn::resized() { layout(); }

void ModuleColumn::layout()
{
    const auto w = getWidth(), h = getHeight();
    removeButton.setBounds (w - 24, 6, 18, 16);
    muteButton.setBounds (6, 6, 15, 16);
    if (isEmpty)
        return;

    const auto cx = w / 2;
    // Height beyond the fixed 254 is split into sevenths: 324 gives gaps of 10, which puts the
    // title at 36, the icon at 83 and the name at 169. Below a height of 289 the gap stays at 4,
    // so the contents stop shrinking with the column.
    auto g = (h - 254) / 7;
    if (g < 5)
        g = 4;

    titleY = g + 26;
    readoutY = 2 * g + 36;
    nameY = 4 * g + 129;

    icon.setBounds (cx - 38, 3 * g + 53, 76, 76);
    amtKnob.setBounds (cx - 29, 5 * g + 146, 58, 58);
    p1Knob.setBounds (cx - 69, 5 * g + 158, 38, 38);
    p2Knob.setBounds (cx + 31, 5 * g + 158, 38, 38);
    // Read from the knob's bounds, so it has to follow amtKnob.setBounds.
    labelY = amtKnob.getBottom() + 2;
    presetBox.setBounds (cx - 54, 6 * g + 218, 108, 22);
}

void ModuleColumn::paint (juce::Graphics& g)
{
    const auto w = getWidth(), h = getHeight();

    if (isEmpty)
    {
        PixelArt::bevel (g, getLocalBounds(), emptyFill, pixelInk, *this);
        const juce::String plus ("+"), add ("ADD"), module ("MODULE");
        PixelArt::drawText (g, centredTextX (w, plus, 6), h / 2 - 24, plus, 6, emptyText);
        PixelArt::drawText (g, centredTextX (w, add, 2), h / 2 + 6, add, 2, emptyText);
        PixelArt::drawText (g, centredTextX (w, module, 2), h / 2 + 20, module, 2, emptyText);
        return;
    }

    const auto text = scaledChannels (info.colour, 0.8f);
    PixelArt::bevel (g, getLocalBounds(), info.colour.withMultipliedSaturation (1.25f).interpolatedWith (panelTint, 0.42f), pixelInk, *this);

    PixelArt::drawText (g, centredTextX (w, info.amountLabel, 2), titleY, info.amountLabel, 2, amountLabelText);

    const auto readout = juce::String (juce::roundToInt (amtKnob.getValue() * 100.0)) + "%";
    PixelArt::drawText (g, centredTextX (w, readout, 3), readoutY, readout, 3, text);
    PixelArt::drawText (g, centredTextX (w, info.name, 3), nameY, info.name, 3, text);

    const auto caption = [&g, this] (const juce::Slider& knob, const juce::String& label)
    {
        // Centres the caption on its knob, even when it is wider: seven letters on a 38 pixel knob
        // start at (38 - 56 + 42) / 2 - 20 = -8 and hang over by 8 on both sides.
        PixelArt::drawText (g, knob.getX() + (knob.getWidth() - 8 * label.length() + 42) / 2 - 20, labelY, label, 2, pixelInk);
    };
    caption (amtKnob, "VALUE");
    caption (p1Knob, info.p1Label);
    if (info.hasP2)
        caption (p2Knob, info.p2Label);
}

// A band 21 pixels high starting 3 above the text, the same one showTypeMenu uses as the menu's
// target area.
bool ModuleColumn::isOnNameLine (juce::Point<int> p) const { return p.y >= nameY - 3 && p.y < nameY + 18; }

void ModuleColumn::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (! isEmpty && isOnNameLine (e.getPosition()) ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ModuleColumn::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;
    if (isEmpty)
    {
        // The menu may fill the slot before the button is released; a stale true here could then
        // let mouseUp open a second menu.
        pressedOnName = false;
        showTypeMenu();
        return;
    }
    pressedOnName = isOnNameLine (e.getPosition());
}

void ModuleColumn::mouseDrag (const juce::MouseEvent& e)
{
    if (isEmpty || dragStarted)
        return;

    if (e.getDistanceFromDragStart() >= dragDistance)
    {
        // Set even if the container refuses the drag, so a press makes one attempt and its release
        // does not count as a click on the name.
        dragStarted = true;
        ModuleDrag::start (this);
    }
}

void ModuleColumn::mouseUp (const juce::MouseEvent& e)
{
    // A filled column waits for the release, because the press might still turn into a drag; an
    // empty one opens its menu on the press.
    if (! isEmpty && pressedOnName && ! dragStarted && isOnNameLine (e.getPosition()))
        showTypeMenu();
}

bool ModuleColumn::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == ModuleDrag::description;
}

void ModuleColumn::itemDropped (const SourceDetails&) {}

void ModuleColumn::showTypeMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    // Item ids are the type indices, so the result converts straight back. 0 is left free, as the
    // menu reports it when closed without a choice.
    for (int type = 1; type < numModuleTypes; ++type)
        menu.addItem (type, moduleInfo ((ModuleType) type).name, true, type == currentType);

    const auto area = isEmpty ? getScreenBounds() : localAreaToGlobal (juce::Rectangle<int> (0, nameY - 3, getWidth(), 21));

    typeMenuOpen = true;
    // The menu answers later, when the column may already be gone; the safe pointer is null in
    // that case.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (area),
                        [safe = juce::Component::SafePointer<ModuleColumn> (this)] (int result)
                        {
                            if (safe == nullptr)
                                return;
                            safe->typeMenuOpen = false;
                            if (result > 0 && result != safe->currentType)
                                safe->setType ((ModuleType) result);
                        });
}

void ModuleColumn::timerCallback()
{
    refreshFromParam (false);

    // Other types are left out on purpose: syncPresetSelection gives them entry 1, so a tick would
    // undo the user's choice in the box.
    if (! isEmpty && followsStyle (currentType))
        syncPresetSelection();

    applyMuteLook (muteButton.getToggleState());
    applyBypassLook();

    if (typeMenuOpen)
    {
        const auto pointer = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().toInt();
        auto nearby = getScreenBounds().expanded (10).contains (pointer);

        auto& modal = *juce::ModalComponentManager::getInstance();
        // The open menu counts as nearby too, with a margin of 6 around it, so the pointer can
        // move from the column into the list without closing it.
        for (int i = 0; ! nearby && i < modal.getNumModalComponents(); ++i)
            if (auto* c = modal.getModalComponent (i))
                nearby = c->getScreenBounds().expanded (6).contains (pointer);

        // Dismissing makes the menu's callback run with 0, which clears typeMenuOpen and leaves
        // the type alone.
        if (! nearby)
            juce::PopupMenu::dismissAllActiveMenus();
    }
}
