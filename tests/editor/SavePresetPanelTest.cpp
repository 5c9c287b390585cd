// Saving and deleting user presets through the editor: the save panel opened from the toolbar
// menu or the SAVE button, in a scratch preset folder.
#include "editor/PixelArt.h"
#include "editor/PluginEditor.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Hosts the editor's Root directly, without a window, over a scratch processor. The declaration
// order matters: the processor and look and feel must exist before the root that uses them, and
// the panel is a reference into that root, not a separate object.
struct SavePanelFixture : public ::testing::Test
{
    SavePanelFixture()
    {
        // The absolute coordinates in these tests follow from this size.
        root.setBounds (0, 0, 1180, 560);
        scratch.processor.setCurrentProgram (5);
        // Selecting a program on the processor does not refresh the toolbar at once, so the name
        // is updated by hand. Otherwise the button would still show the program it started with.
        root.toolbar.updateName();
    }

    // Return and Escape reach the panel through the text editor's asynchronous command message.
    void press (int keyCode)
    {
        panel.nameEditor.keyPressed (juce::KeyPress (keyCode));
        // Runs the message loop for 30 ms, so the queued command has been handled by the time the
        // caller checks its effects.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
    void pressReturn() { press (juce::KeyPress::returnKey); }

    // Counts directories as well as files, directly inside the folder only. Leftover temporary
    // files would therefore show up, and so does the blocking folder used further down.
    juce::Array<juce::File> presetFiles() { return scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false); }
    // The button text is the name, three spaces and an arrow. Cutting at the last occurrence keeps
    // a name whole even if it has three spaces of its own.
    juce::String shownName() { return root.toolbar.nameButton.getButtonText().upToLastOccurrenceOf ("   ", false, false); }

    widgettest::ScratchProcessor scratch;
    QuillonLookAndFeel lookAndFeel;
    QuillonFxAudioProcessorEditor::Root root { scratch.processor, lookAndFeel };
    SavePresetPanel& panel = root.savePanel;
};
} // namespace

TEST_F (SavePanelFixture, OpensOnTopPreFilledAndSelected)
{
    // Both ways in are copied into std::function so that one body can test them.
    for (auto open : { std::function<void()> (root.toolbar.onSaveAs), std::function<void()> (root.saveButton.onClick) })
    {
        panel.setVisible (false);
        // Hiding the panel and sending it to the back first means the opener must do both jobs,
        // showing it and raising it.
        panel.toBack();
        open();
        EXPECT_TRUE (panel.isVisible());
        // JUCE paints children in list order, so the last child is the topmost one.
        EXPECT_EQ (root.getChildComponent (root.getNumChildComponents() - 1), &panel);
        EXPECT_EQ (panel.nameEditor.getText(), "Wildfire");
        // The range spans the eight letters of the suggestion, which is what lets the next
        // keystroke replace it.
        EXPECT_EQ (panel.nameEditor.getHighlightedRegion(), juce::Range<int> (0, 8));

        // Typing replaces the suggestion.
        panel.nameEditor.insertTextAtCaret ("Camp");
        EXPECT_EQ (panel.nameEditor.getText(), "Camp");
    }

    // Centred in the root: (1180 - 360) / 2 = 410 and (560 - 170) / 2 = 195.
    EXPECT_EQ (panel.box, juce::Rectangle<int> (410, 195, 360, 170));
    // Inset 22 px on each side of the box: 410 + 22 = 432 and 360 - 44 = 316.
    EXPECT_EQ (panel.nameEditor.getBounds(), juce::Rectangle<int> (432, 261, 316, 30));
    // The two buttons form a centred pair with a 16 px gap. Cancel spans 482 to 582 and save 598
    // to 698, which leaves 72 px at either side of the box.
    EXPECT_EQ (panel.saveButton.getBounds(), juce::Rectangle<int> (598, 321, 100, 28));
    EXPECT_EQ (panel.cancelButton.getBounds(), juce::Rectangle<int> (482, 321, 100, 28));
}

TEST_F (SavePanelFixture, ReturnAndSaveWriteTheTrimmedNameAndSelectIt)
{
    // The first row also shows that trimming touches the ends only: the space inside the name
    // survives.
    const struct
    {
        bool viaReturn;
        const char* typed;
        const char* file;
    } cases[] = {
        { true, "  Camp Fire ", "Camp Fire.xml" },
        { false, "Dawn", "Dawn.xml" },
    };

    for (const auto& c : cases)
    {
        root.openSavePanel();
        panel.nameEditor.setText (c.typed);
        if (c.viaReturn)
            pressReturn();
        else
            panel.saveButton.onClick();

        const auto file = scratch.folder.getChildFile (c.file);
        EXPECT_TRUE (file.existsAsFile()) << c.typed;
        EXPECT_FALSE (panel.isVisible()) << c.typed;
        // A save must also select the new preset, and its program name is the file name without
        // the extension.
        EXPECT_EQ (scratch.processor.getProgramName (scratch.processor.getCurrentProgram()), file.getFileNameWithoutExtension());
        EXPECT_EQ (shownName(), file.getFileNameWithoutExtension());

        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    }
    // One entry per save, so nothing else was left behind in the folder.
    EXPECT_EQ (presetFiles().size(), 2);
}

TEST_F (SavePanelFixture, CancelEscapeAndClickingAwayCloseWithoutSaving)
{
    const struct
    {
        const char* how;
        // The fixture comes in as an argument, so the lambdas need no captures. The third one also
        // expects the panel to report the key as handled.
        std::function<void (SavePanelFixture&)> finish;
    } cases[] = {
        { "cancel", [] (SavePanelFixture& f)
          { f.panel.cancelButton.onClick(); } },
        { "escape in the field", [] (SavePanelFixture& f)
          { f.press (juce::KeyPress::escapeKey); } },
        { "escape while a button has the focus", [] (SavePanelFixture& f)
          { EXPECT_TRUE (f.panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))); } },
        { "click away", [] (SavePanelFixture& f)
          { f.panel.mouseDown (widgettest::mouseAt (f.panel, 100.0f, 500.0f)); } },
    };

    for (const auto& c : cases)
    {
        root.openSavePanel();
        panel.nameEditor.setText ("Unsaved");
        c.finish (*this);
        EXPECT_FALSE (panel.isVisible()) << c.how;
        EXPECT_TRUE (presetFiles().isEmpty()) << c.how;
        // Leaving the panel must keep the program that was current as well as write no file. The
        // root is reused, so each way out starts from the state the one before left.
        EXPECT_EQ (scratch.processor.getCurrentProgram(), 5) << c.how;
        EXPECT_EQ (shownName(), "Wildfire") << c.how;
    }

    // A press inside the box keeps the panel open.
    root.openSavePanel();
    // This point is 10 px inside the box's top left corner at (410, 195). The click-away point
    // (100, 500) lies left of the box and below its bottom edge at 365.
    panel.mouseDown (widgettest::mouseAt (panel, 420.0f, 205.0f));
    EXPECT_TRUE (panel.isVisible());
}

TEST_F (SavePanelFixture, AFailedSaveStaysOpenAndSaysWhyInThePixelFont)
{
    using Save = QuillonFxAudioProcessor::PresetSave;
    // Creating the inner file also creates its parent, so "Blocked.xml" exists as a folder. Saving
    // a preset called "Blocked" then cannot write a file at that path.
    ASSERT_TRUE (scratch.folder.getChildFile ("Blocked.xml/inside.txt").create());
    // Taken after the blocking folder is made, since that folder counts as one entry.
    const auto fileCount = presetFiles().size();
    // The strip under the name field where the reason is drawn: x 432, y 291 + 8 = 299.
    const juce::Rectangle<int> reasonArea (panel.box.getX() + 22, panel.nameEditor.getBottom() + 8, 316, 10);
    // Takes a new snapshot on each call and counts pixels in the reason's colour. Zero means that
    // no reason is showing.
    const auto reasonPixels = [&]
    {
        const auto image = widgettest::snapshot (panel);
        int count = 0;
        for (int y = reasonArea.getY(); y < reasonArea.getBottom(); ++y)
            for (int x = reasonArea.getX(); x < reasonArea.getRight(); ++x)
                count += widgettest::sameColour (image.getPixelAt (x, y), juce::Colour (0xffa8321e)) ? 1 : 0;
        return count;
    };

    // The second row shows that a name made only of these punctuation characters counts as empty.
    // The fourth is 65 characters but 130 bytes in UTF-8; a plain name of 119 characters is
    // accepted in the last test, so the limit cannot be a count of characters.
    const struct
    {
        juce::String typed;
        Save::Outcome outcome;
    } cases[] = {
        { "   ", Save::emptyName },
        { "/:*?", Save::emptyName },
        { "tab\there", Save::controlCharacter },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 65), Save::nameTooLong },
        { "Blocked", Save::writeFailed },
    };

    for (const auto& c : cases)
    {
        root.openSavePanel();
        // From the second round on this also proves that reopening clears the reason left by the
        // round before.
        EXPECT_EQ (reasonPixels(), 0) << c.typed;
        panel.nameEditor.setText (c.typed);
        pressReturn();

        EXPECT_TRUE (panel.isVisible()) << c.typed;
        EXPECT_EQ (panel.failure, SavePresetPanel::failureText ({ c.outcome })) << c.typed;
        EXPECT_GT (reasonPixels(), 40) << c.typed;
        EXPECT_EQ (presetFiles().size(), fileCount) << c.typed;
        EXPECT_EQ (scratch.processor.getCurrentProgram(), 5) << c.typed;

        // Every reason is drawn whole by the pixel font, inside the box.
        for (auto p = panel.failure.getCharPointer(); ! p.isEmpty();)
        {
            const auto ch = (wchar_t) p.getAndAdvance();
            const auto& rows = PixelArt::glyph (ch);
            const bool drawn = std::any_of (rows.begin(), rows.end(), [] (const char* row)
                                            { return juce::String (row).containsChar ('1'); });
            // A glyph without a single '1' in its rows would leave a hole in the message. Only the
            // space may be blank.
            EXPECT_TRUE (ch == ' ' || drawn) << panel.failure;
        }
        // Each character takes 4 cells of 2 px, and the last one needs no 2 px gap after it. A
        // 39-character reason is 310 px wide and fits in 316; one of 40 would need 318.
        EXPECT_LE (4 * 2 * panel.failure.length() - 2, reasonArea.getWidth()) << panel.failure;
    }

    // Editing the name clears the reason; a good name then saves and closes.
    panel.nameEditor.insertTextAtCaret ("Fine");
    // The editor reports text changes asynchronously, so the messages must run before the reason
    // can disappear.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (reasonPixels(), 0);
    // Replaces the whole text, because the insertion above only added to the name that had failed.
    panel.nameEditor.setText ("Fine");
    pressReturn();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (scratch.folder.getChildFile ("Fine.xml").existsAsFile());
}

TEST_F (SavePanelFixture, SameNameReplacesTheFileAndDeleteFallsBackToProgramZero)
{
    auto saveAs = [this] (const char* name)
    {
        root.openSavePanel();
        panel.nameEditor.setText (name);
        panel.saveButton.onClick();
    };

    saveAs ("Other");
    saveAs ("Mine");
    // Changes the rack between the two saves of the same name, so that the first and second
    // contents can be told apart.
    scratch.set ("chain_mix", 0.25f);
    saveAs ("Mine");

    ASSERT_EQ (presetFiles().size(), 2);
    // The factory programs take 0 to 30, so the first user preset is number 31.
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 31); // "Mine" sorts before "Other"
    EXPECT_EQ (shownName(), "Mine");

    // Moves the parameter away from the saved value, so the 0.25 expected below can only come from
    // loading the preset.
    scratch.set ("chain_mix", 1.0f);
    scratch.processor.setCurrentProgram (31);
    EXPECT_FLOAT_EQ (scratch.get ("chain_mix"), 0.25f); // the second save's rack

    root.toolbar.handleMenuResult (Toolbar::deleteId);
    EXPECT_FALSE (scratch.folder.getChildFile ("Mine.xml").exists());
    EXPECT_EQ (presetFiles().size(), 1);
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 0);
    EXPECT_EQ (shownName(), "Floating");
    // Types are stored as a fraction of 16, so type 4 reads as 0.25. Together with the mix
    // returning to 1.0 it shows that program 0 was really loaded, not just named.
    EXPECT_FLOAT_EQ (scratch.get ("mod0_type"), 4.0f / 16.0f);
    EXPECT_FLOAT_EQ (scratch.get ("chain_mix"), 1.0f);
}

TEST_F (SavePanelFixture, ALongNameStaysOnOneLine)
{
    // The rows of the field that hold ink: one line of the 15 px font, never two.
    const auto inkRows = [this]
    {
        const auto image = widgettest::snapshot (panel);
        // Leaves the outer 2 px of the field out of the count, so only its interior is examined.
        const auto field = panel.nameEditor.getBounds().reduced (2);
        juce::Range<int> rows;
        for (int y = field.getY(); y < field.getBottom(); ++y)
            for (int x = field.getX(); x < field.getRight(); ++x)
                if (widgettest::sameColour (image.getPixelAt (x, y), pixelInk, 40))
                {
                    rows = rows.isEmpty() ? juce::Range<int> (y, y + 1) : rows.getUnionWith (y);
                    break;
                }
        return rows;
    };

    // A name near the longest a preset can have, suggested when its program is current, then typed on.
    const auto longest = juce::String::repeatedString ("WIDE NAME ", 11) + "ENDS HERE";
    ASSERT_TRUE (scratch.processor.saveUserPreset (longest));
    root.openSavePanel();
    ASSERT_EQ (panel.nameEditor.getText(), longest);
    panel.nameEditor.moveCaretToEnd(); // the selection would draw the text in other colours
    // The lower limit keeps a field with no visible text from passing as a single line.
    EXPECT_GT (inkRows().getLength(), 5);
    EXPECT_LE (inkRows().getLength(), 15);

    panel.nameEditor.insertTextAtCaret (" AND SOME MORE TYPED AT THE END");
    EXPECT_GT (inkRows().getLength(), 5);
    EXPECT_LE (inkRows().getLength(), 15);
    // The field must scroll its text rather than grow, so its bounds are those of a short name.
    EXPECT_EQ (panel.nameEditor.getBounds(), juce::Rectangle<int> (432, 261, 316, 30));
}
