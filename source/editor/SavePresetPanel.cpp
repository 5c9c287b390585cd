/*
 * Prompts for a name and reports how the save went: open fills and shows the panel, commit hands
 * the name to onSave, and the result either closes the panel or becomes the failure text that
 * paint draws. Return and SAVE lead to commit; Escape, CANCEL and a press outside the box lead to
 * cancel. resized works out the box that paint and mouseDown rely on, so the panel needs its size
 * before it is shown.
 */
#include "editor/SavePresetPanel.h"

#include "editor/PixelArt.h"
#include "editor/QuillonLookAndFeel.h"

namespace
{
constexpr juce::uint32 dimColour = 0x99201c18;
constexpr juce::uint32 boxFace = 0xffcfc7b8;
constexpr juce::uint32 fieldBackground = 0xffe3ddd1;
constexpr juce::uint32 buttonColour = 0xffdcd5c9;
constexpr juce::uint32 failureColour = 0xffa8321e;

constexpr int boxWidth = 360;
constexpr int boxHeight = 170;

const juce::String title { "SAVE PRESET" };
} // namespace

SavePresetPanel::SavePresetPanel (QuillonLookAndFeel& lf)
    : lookAndFeel (lf)
{
    // The text editor asks the default look and feel for its typeface, so the pixel font is
    // handed to it directly.
    nameEditor.setFont (lookAndFeel.pixelFont (15.0f));
    nameEditor.setJustification (juce::Justification::centredLeft);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (fieldBackground));
    nameEditor.setColour (juce::TextEditor::outlineColourId, pixelInk);
    nameEditor.setColour (juce::TextEditor::textColourId, pixelInk);
    nameEditor.setIndents (8, 5);
    nameEditor.onReturnKey = [this]
    { commit(); };
    nameEditor.onEscapeKey = [this]
    { cancel(); };
    nameEditor.onTextChange = [this]
    {
        // An edit makes the last failure out of date, so the message goes as soon as the text
        // changes.
        failure.clear();
        repaint();
    };
    addAndMakeVisible (nameEditor);

    saveButton.setButtonText ("SAVE");
    cancelButton.setButtonText ("CANCEL");
    for (auto* button : { &saveButton, &cancelButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        button->setColour (juce::TextButton::textColourOffId, pixelInk);
        addAndMakeVisible (*button);
    }
    saveButton.onClick = [this]
    { commit(); };
    cancelButton.onClick = [this]
    { cancel(); };
}

SavePresetPanel::~SavePresetPanel()
{
    // JUCE expects a look and feel to have no users left when it is destroyed, so the buttons let
    // go of it here. It has to outlive the panel.
    saveButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void SavePresetPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (dimColour));
    PixelArt::bevel (g, box, juce::Colour (boxFace), pixelInk, *this);
    // Centres the title at 12 pixels a character, less the 3 pixels of space after the last one.
    // Its 11 characters take 129 pixels, so it starts (360 - 129) / 2 = 115 pixels into the box.
    PixelArt::drawText (g, box.getX() + (box.getWidth() - 12 * title.length() + 3) / 2, box.getY() + 18, title, 3, pixelInk);
    PixelArt::drawText (g, box.getX() + 22, nameEditor.getY() - 14, "NAME", 2, pixelInk);
    PixelArt::drawText (g, box.getX() + 22, nameEditor.getBottom() + 8, failure, 2, juce::Colour (failureColour));
}

void SavePresetPanel::resized()
{
    // A panel of 900 x 500 puts the box at 270, 165.
    box = { (getWidth() - boxWidth) / 2, (getHeight() - boxHeight) / 2, boxWidth, boxHeight };
    // The field's 316 pixels and a margin of 22 on each side fill the box width of 360. The
    // buttons below leave 72 pixels free at both ends and 16 between them.
    nameEditor.setBounds (box.getX() + 22, box.getY() + 66, 316, 30);
    saveButton.setBounds (box.getX() + 188, box.getBottom() - 44, 100, 28);
    cancelButton.setBounds (box.getX() + 72, box.getBottom() - 44, 100, 28);
}

void SavePresetPanel::mouseDown (const juce::MouseEvent& e)
{
    // A press on the bare box does nothing, so narrowly missing a button does not close the panel.
    if (! box.contains (e.getPosition()))
        cancel();
}

bool SavePresetPanel::keyPressed (const juce::KeyPress& key)
{
    // The name field handles its own Escape; this one comes while a button has the focus.
    if (key != juce::KeyPress::escapeKey)
        return false;

    cancel();
    return true;
}

void SavePresetPanel::open (const juce::String& name)
{
    failure.clear();
    // Passing false keeps onTextChange from running for the suggested name.
    nameEditor.setText (name, false);
    setVisible (true);
    toFront (true);
    // JUCE gives keyboard focus only to a component that is showing, so this has to come after
    // setVisible.
    nameEditor.grabKeyboardFocus();
    nameEditor.selectAll();
    repaint();
}

void SavePresetPanel::commit()
{
    using Save = QuillonFxAudioProcessor::PresetSave;
    const auto name = nameEditor.getText().trim();
    // onSave runs only for a name that still has characters after trimming; a name of spaces goes
    // straight to emptyName.
    const auto result = name.isNotEmpty() && onSave != nullptr ? onSave (name) : Save { Save::emptyName };
    if (result)
    {
        cancel();
        return;
    }

    failure = failureText (result);
    // After a click on SAVE the focus may be on the button, so it goes back to the field for the
    // name to be corrected.
    nameEditor.grabKeyboardFocus();
    repaint();
}

void SavePresetPanel::cancel()
{
    failure.clear();
    setVisible (false);
}

juce::String SavePresetPanel::failureText (QuillonFxAudioProcessor::PresetSave result)
{
    using Save = QuillonFxAudioProcessor::PresetSave;
    // With no default case, compilers can warn when an outcome is added without a text; the return
    // after the switch covers values outside the enumeration.
    switch (result.outcome)
    {
        case Save::saved:
            return {};
        case Save::emptyName:
            return "TYPE A NAME OF LETTERS OR DIGITS";
        case Save::controlCharacter:
            return "NO TABS OR CONTROL CHARACTERS";
        case Save::nameTooLong:
            return "NAME TOO LONG - " + juce::String (QuillonFxAudioProcessor::maxPresetNameBytes) + " BYTES AT MOST";
        case Save::writeFailed:
            return "COULD NOT WRITE THE PRESET FILE";
    }
    return {};
}
