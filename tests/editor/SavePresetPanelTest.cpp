// Saving and deleting user presets through the editor: the save panel opened from the toolbar
// menu or the SAVE button, in a scratch preset folder.
#include "editor/PluginEditor.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

namespace
{
struct SavePanelFixture : public ::testing::Test
{
    SavePanelFixture()
    {
        root.setBounds (0, 0, 1180, 560);
        scratch.processor.setCurrentProgram (5);
        root.toolbar.updateName();
    }

    // The return key reaches the panel through the text editor's asynchronous command message.
    void pressReturn()
    {
        panel.nameEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }

    juce::Array<juce::File> presetFiles() { return scratch.folder.findChildFiles (juce::File::findFilesAndDirectories, false); }
    juce::String shownName() { return root.toolbar.nameButton.getButtonText().upToLastOccurrenceOf ("   ", false, false); }

    widgettest::ScratchProcessor scratch;
    QuillonLookAndFeel lookAndFeel;
    QuillonFxAudioProcessorEditor::Root root { scratch.processor, lookAndFeel };
    SavePresetPanel& panel = root.savePanel;
};
} // namespace

TEST_F (SavePanelFixture, OpensOnTopPreFilledAndSelected)
{
    for (auto open : { std::function<void()> (root.toolbar.onSaveAs), std::function<void()> (root.saveButton.onClick) })
    {
        panel.setVisible (false);
        panel.toBack();
        open();
        EXPECT_TRUE (panel.isVisible());
        EXPECT_EQ (root.getChildComponent (root.getNumChildComponents() - 1), &panel);
        EXPECT_EQ (panel.nameEditor.getText(), "Wildfire");
        EXPECT_EQ (panel.nameEditor.getHighlightedRegion(), juce::Range<int> (0, 8));

        // Typing replaces the suggestion.
        panel.nameEditor.insertTextAtCaret ("Camp");
        EXPECT_EQ (panel.nameEditor.getText(), "Camp");
    }

    EXPECT_EQ (panel.box, juce::Rectangle<int> (410, 195, 360, 170));
    EXPECT_EQ (panel.nameEditor.getBounds(), juce::Rectangle<int> (432, 261, 316, 30));
    EXPECT_EQ (panel.saveButton.getBounds(), juce::Rectangle<int> (598, 321, 100, 28));
    EXPECT_EQ (panel.cancelButton.getBounds(), juce::Rectangle<int> (482, 321, 100, 28));
}

TEST_F (SavePanelFixture, ReturnAndSaveWriteTheTrimmedNameAndSelectIt)
{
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
        EXPECT_EQ (scratch.processor.getProgramName (scratch.processor.getCurrentProgram()), file.getFileNameWithoutExtension());
        EXPECT_EQ (shownName(), file.getFileNameWithoutExtension());

        const auto xml = juce::XmlDocument::parse (file);
        ASSERT_NE (xml, nullptr);
        EXPECT_TRUE (xml->hasTagName ("PARAMS"));
    }
    EXPECT_EQ (presetFiles().size(), 2);
}

TEST_F (SavePanelFixture, BlankIllegalOrCancelledNamesWriteNothing)
{
    const struct
    {
        const char* typed;
        std::function<void (SavePanelFixture&)> finish;
    } cases[] = {
        { "   ", [] (SavePanelFixture& f)
          { f.pressReturn(); } },
        { "", [] (SavePanelFixture& f)
          { f.panel.saveButton.onClick(); } },
        { "/:*?", [] (SavePanelFixture& f)
          { f.panel.saveButton.onClick(); } },
        { "Cancelled", [] (SavePanelFixture& f)
          { f.panel.cancelButton.onClick(); } },
        { "Clicked away", [] (SavePanelFixture& f)
          { f.panel.mouseDown (widgettest::mouseAt (f.panel, 100.0f, 500.0f)); } },
    };

    for (const auto& c : cases)
    {
        root.openSavePanel();
        panel.nameEditor.setText (c.typed);
        c.finish (*this);
        EXPECT_FALSE (panel.isVisible()) << c.typed;
        EXPECT_TRUE (presetFiles().isEmpty()) << c.typed;
        EXPECT_EQ (scratch.processor.getCurrentProgram(), 5) << c.typed;
        EXPECT_EQ (shownName(), "Wildfire") << c.typed;
    }

    // A press inside the box keeps the panel open.
    root.openSavePanel();
    panel.mouseDown (widgettest::mouseAt (panel, 420.0f, 205.0f));
    EXPECT_TRUE (panel.isVisible());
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
    scratch.set ("chain_mix", 0.25f);
    saveAs ("Mine");

    ASSERT_EQ (presetFiles().size(), 2);
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 31); // "Mine" sorts before "Other"
    EXPECT_EQ (shownName(), "Mine");

    scratch.set ("chain_mix", 1.0f);
    scratch.processor.setCurrentProgram (31);
    EXPECT_FLOAT_EQ (scratch.get ("chain_mix"), 0.25f); // the second save's rack

    root.toolbar.handleMenuResult (Toolbar::deleteId);
    EXPECT_FALSE (scratch.folder.getChildFile ("Mine.xml").exists());
    EXPECT_EQ (presetFiles().size(), 1);
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 0);
    EXPECT_EQ (shownName(), "Floating");
    EXPECT_FLOAT_EQ (scratch.get ("mod0_type"), 4.0f / 16.0f);
    EXPECT_FLOAT_EQ (scratch.get ("chain_mix"), 1.0f);
}
