/*
 * Steps through the processor's programs and offers them in a menu, asking the processor for the
 * current program and count each time instead of keeping a copy. The arrow buttons go through
 * step, while the name button opens a menu whose chosen id comes back to handleMenuResult; both
 * set the program inside an EditHistory::Scope and then refresh the name. The timer refreshes it
 * too, so a program change made elsewhere shows up without a click here.
 */
#include "editor/Toolbar.h"

#include "core/PluginProcessor.h"
#include "editor/QuillonLookAndFeel.h"

namespace
{
constexpr juce::uint32 buttonColour = 0xffdcd5c9;
constexpr juce::uint32 buttonText = 0xff5b5348;

// A down arrowhead, set off by three spaces, marks the button as one that opens a menu.
const juce::String nameSuffix = juce::String ("   ") + juce::String::charToString ((juce::juce_wchar) 0x2304);
} // namespace

Toolbar::Toolbar (QuillonLookAndFeel& lf, QuillonFxAudioProcessor& p)
    : lookAndFeel (lf)
    , processor (p)
{
    prevButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x2039));
    nextButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0x203a));

    for (auto* button : { &prevButton, &nextButton, &nameButton })
    {
        button->setLookAndFeel (&lookAndFeel);
        // Space or Return would press a focused button that shows no focus.
        button->setWantsKeyboardFocus (false);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (buttonColour));
        button->setColour (juce::TextButton::textColourOffId, juce::Colour (buttonText));
        button->setColour (juce::TextButton::textColourOnId, juce::Colour (buttonText));
        addAndMakeVisible (*button);
    }

    prevButton.onClick = [this]
    { step (-1); };
    nextButton.onClick = [this]
    { step (1); };
    nameButton.onClick = [this]
    { showPresetMenu(); };

    // Shows the name at once instead of after the first timer tick.
    updateName();
    startTimer (timerIntervalMs);
}

Toolbar::~Toolbar()
{
    // Stopped first, so that no tick calls updateName while the toolbar is being taken apart.
    stopTimer();
    for (auto* button : { &prevButton, &nextButton, &nameButton })
        button->setLookAndFeel (nullptr);
}

void Toolbar::resized()
{
    // Centres the row of 30-pixel buttons: a height of 50 gives a = 10. The x positions leave gaps
    // of 4 between them.
    const int a = getHeight() / 2 - 15;
    prevButton.setBounds (0, a, 30, 30);
    nameButton.setBounds (34, a, 200, 30);
    nextButton.setBounds (238, a, 30, 30);
}

void Toolbar::timerCallback() { updateName(); }

void Toolbar::updateName()
{
    const auto modified = processor.isCurrentProgramModified() ? juce::String ("*") : juce::String();
    const auto text = processor.getProgramName (processor.getCurrentProgram()) + modified + nameSuffix;
    if (nameButton.getButtonText() != text)
        nameButton.setButtonText (text);
}

void Toolbar::step (int direction)
{
    const int n = processor.getNumPrograms();
    if (n < 1)
        return;

    // Adding n keeps the dividend from going negative, as % keeps its sign in C++. With n = 10,
    // stepping back from 0 gives 9 % 10 = 9, and stepping on from 9 gives 20 % 10 = 0.
    const int p = (processor.getCurrentProgram() + n + direction) % n;
    if (p < processor.getNumPrograms())
    {
        // The scope is a named object, not a temporary, so it stays open until the program has
        // been set and closes with the block.
        const EditHistory::Scope change (&processor.history, "program change");
        processor.setCurrentProgram (p);
        updateName();
    }
}

juce::PopupMenu Toolbar::buildPresetMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);

    const int f = processor.getFactoryPresetCount();
    const int n = processor.getNumPrograms();
    const int cur = processor.getCurrentProgram();

    menu.addItem (saveAsId, "Save current as...");
    menu.addSeparator();

    juce::PopupMenu factory;
    // Item ids are the program index plus 1, because JUCE reports 0 for a menu dismissed without a
    // choice.
    for (int i = 0; i < f; ++i)
        factory.addItem (i + 1, processor.getProgramName (i), true, i == cur);
    menu.addSubMenu ("Default", factory, factory.getNumItems() > 0);

    // User programs follow the factory ones, from f to n - 1, so both submenus share one id range:
    // with f = 8 the first user program has id 9. When there are none, a disabled line keeps the
    // submenu from being empty.
    juce::PopupMenu user;
    if (f < n)
        for (int i = f; i < n; ++i)
            user.addItem (i + 1, processor.getProgramName (i), true, i == cur);
    else
        user.addItem (noUserPresetsId, "(no saved presets)", false);
    menu.addSubMenu ("User", user, true);

    const auto deleted = processor.presetDeleteToUndo();
    // Delete is offered only while a user program is current. The separator appears only if at
    // least one of the two items follows it.
    if (cur >= f || deleted.isNotEmpty())
        menu.addSeparator();
    if (cur >= f)
        menu.addItem (deleteId, "Delete \"" + processor.getProgramName (cur) + "\"");
    if (deleted.isNotEmpty())
        menu.addItem (undoDeleteId, "Undo delete  " + deleted);

    return menu;
}

void Toolbar::showPresetMenu()
{
    // The menu is still open when this call returns, and the toolbar may be gone by the time an
    // answer comes; the safe pointer is then null and the result is dropped.
    buildPresetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                                     [safe = juce::Component::SafePointer<Toolbar> (this)] (int result)
                                     {
                                         if (safe != nullptr)
                                             safe->handleMenuResult (result);
                                     });
}

void Toolbar::handleMenuResult (int result)
{
    // The command ids are tested before the program range, so that none of them can be read as a
    // program.
    if (result == deleteId)
    {
        processor.deleteCurrentUserPreset();
        updateName();
        return;
    }

    if (result == undoDeleteId)
    {
        processor.undoPresetDelete();
        updateName();
        return;
    }

    if (result == saveAsId)
    {
        if (onSaveAs)
            onSaveAs();
        return;
    }

    // Covers 0 from a dismissed menu as well as the negative noUserPresetsId.
    if (result < 1)
        return;

    // Tested against the present count, which may have changed while the menu was open.
    if (result <= processor.getNumPrograms())
    {
        const EditHistory::Scope change (&processor.history, "program change");
        processor.setCurrentProgram (result - 1);
        updateName();
    }
}
