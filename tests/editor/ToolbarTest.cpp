// The toolbar: stepping through programs, the preset menu's items and what choosing them does.
#include "editor/Toolbar.h"
#include "editor/QuillonLookAndFeel.h"
#include "support/WidgetTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Tests the toolbar on its own, without an editor around it. The toolbar is declared last because
// it is built from the other two members.
struct ToolbarFixture : public ::testing::Test
{
    // Writes user presets straight into the scratch folder and rescans it.
    void addUserPresets (std::initializer_list<const char*> names)
    {
        for (const auto* name : names)
            scratch.processor.saveUserPreset (name);
        // Saving a preset makes it the current program, so this returns to program 0 as a known
        // start.
        scratch.processor.setCurrentProgram (0);
    }

    juce::String shownName() { return toolbar.nameButton.getButtonText().upToLastOccurrenceOf ("   ", false, false); }

    widgettest::ScratchProcessor scratch;
    QuillonLookAndFeel lookAndFeel;
    Toolbar toolbar { lookAndFeel, scratch.processor };
};

struct Item
{
    // Zero for a sub-menu heading. Depth is 0 at the top level and 1 inside a sub-menu.
    int id;
    juce::String text;
    bool enabled, ticked;
    int depth;
};

// The menu flattened depth first; sub-menu entries have id 0.
std::vector<Item> flatten (const juce::PopupMenu& menu, int depth = 0)
{
    // Each heading is followed directly by its own entries, found by recursion one level deeper.
    // The tests rely on this order when they index into the list.
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Separators are dropped, so positions in the result count only entries with text.
        if (item.isSeparator)
            continue;
        items.push_back ({ item.itemID, item.text, item.isEnabled, item.isTicked, depth });
        if (item.subMenu != nullptr)
            for (auto& inner : flatten (*item.subMenu, depth + 1))
                items.push_back (inner);
    }
    return items;
}
} // namespace

TEST_F (ToolbarFixture, ButtonsAndTheirPlaces)
{
    toolbar.setSize (268, 56);
    // The row adds up to the full width: 30 + 4 + 200 + 4 + 30 = 268. Vertically the buttons are
    // centred, (56 - 30) / 2 = 13.
    EXPECT_EQ (toolbar.prevButton.getBounds(), juce::Rectangle<int> (0, 13, 30, 30));
    EXPECT_EQ (toolbar.nameButton.getBounds(), juce::Rectangle<int> (34, 13, 200, 30));
    EXPECT_EQ (toolbar.nextButton.getBounds(), juce::Rectangle<int> (238, 13, 30, 30));
    EXPECT_EQ (toolbar.prevButton.getButtonText(), juce::String::charToString (0x2039));
    EXPECT_EQ (toolbar.nextButton.getButtonText(), juce::String::charToString (0x203a));
    EXPECT_EQ (toolbar.nameButton.getButtonText(), "Floating   " + juce::String::charToString (0x2304));
}

TEST_F (ToolbarFixture, SteppingWrapsThroughFactoryAndUserPrograms)
{
    addUserPresets ({ "Mine A", "Mine B" });
    const int last = scratch.processor.getNumPrograms() - 1;
    // 31 factory programs and two user presets make 33, numbered 0 to 32.
    ASSERT_EQ (last, 32);

    // The first two rows wrap at either end, the next two cross the border between factory and
    // user programs, and the last two are ordinary steps.
    const struct
    {
        int from, direction, to;
        const char* name;
    } cases[] = {
        { 0, -1, 32, "Mine B" },
        { 32, 1, 0, "Floating" },
        { 30, 1, 31, "Mine A" },
        { 31, -1, 30, "Time Warp" },
        { 4, 1, 5, "Wildfire" },
        { 6, -1, 5, "Wildfire" },
    };
    for (const auto& c : cases)
    {
        scratch.processor.setCurrentProgram (c.from);
        // Brings the button text in line with the starting program, so the name checked after the
        // click is not compared against an older state.
        toolbar.updateName();
        (c.direction < 0 ? toolbar.prevButton : toolbar.nextButton).onClick();
        EXPECT_EQ (scratch.processor.getCurrentProgram(), c.to) << c.from << " " << c.direction;
        EXPECT_EQ (shownName(), c.name) << c.from << " " << c.direction;
    }
}

TEST_F (ToolbarFixture, TimerPicksUpProgramChangesMadeElsewhere)
{
    scratch.processor.setCurrentProgram (22);
    // The processor does not notify the toolbar here; the name follows when the timer next looks.
    // Calling the callback directly avoids waiting for it.
    EXPECT_EQ (shownName(), "Floating");
    toolbar.timerCallback();
    EXPECT_EQ (shownName(), "Molasses");
}

TEST_F (ToolbarFixture, MenuWithoutUserPresets)
{
    scratch.processor.setCurrentProgram (3);
    const auto items = flatten (toolbar.buildPresetMenu());

    // 35 entries: the save item and the "Default" heading, the "User" heading, 31 factory programs
    // and the placeholder. In menu order the programs take positions 2 to 32, "User" 33 and the
    // placeholder 34.
    ASSERT_EQ (items.size(), 2u + 1u + 31u + 1u);
    EXPECT_EQ (items[0].id, Toolbar::saveAsId);
    EXPECT_EQ (items[0].text, "Save current as...");
    EXPECT_TRUE (items[0].enabled);
    EXPECT_FALSE (items[0].ticked);

    EXPECT_EQ (items[1].text, "Default");
    EXPECT_TRUE (items[1].enabled);
    for (int i = 0; i < 31; ++i)
    {
        const auto& item = items[(size_t) (2 + i)];
        EXPECT_EQ (item.depth, 1);
        // Ids are the program number plus one, because a JUCE menu returns 0 when it is dismissed.
        // Program 3 has id 4.
        EXPECT_EQ (item.id, i + 1);
        EXPECT_EQ (item.text, scratch.processor.getProgramName (i));
        EXPECT_EQ (item.ticked, i == 3) << i;
    }

    const auto& user = items[33];
    EXPECT_EQ (user.text, "User");
    EXPECT_TRUE (user.enabled);
    // A disabled entry with an id of its own, so it cannot be taken for a program.
    EXPECT_EQ (items[34].id, Toolbar::noUserPresetsId);
    EXPECT_EQ (items[34].text, "(no saved presets)");
    EXPECT_FALSE (items[34].enabled);
    EXPECT_EQ (items[34].depth, 1);

    // A factory program is current, so the menu must not offer to delete it.
    for (const auto& item : items)
        EXPECT_NE (item.id, Toolbar::deleteId);
}

TEST_F (ToolbarFixture, MenuWithAUserPresetCurrent)
{
    addUserPresets ({ "beta", "Alpha" });
    scratch.processor.setCurrentProgram (32); // "beta", sorted after "Alpha"
    const auto items = flatten (toolbar.buildPresetMenu());

    std::vector<Item> userItems;
    // Collects what follows the "User" heading until the depth drops back to 0, which happens at
    // the delete item.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].text == "User")
            for (size_t j = i + 1; j < items.size() && items[j].depth == 1; ++j)
                userItems.push_back (items[j]);

    ASSERT_EQ (userItems.size(), 2u);
    // Ids carry on from the factory entries: program 31 has id 32 and program 32 has id 33.
    EXPECT_EQ (userItems[0].id, 32);
    EXPECT_EQ (userItems[0].text, "Alpha");
    EXPECT_FALSE (userItems[0].ticked);
    EXPECT_EQ (userItems[1].id, 33);
    EXPECT_EQ (userItems[1].text, "beta");
    EXPECT_TRUE (userItems[1].ticked);

    EXPECT_EQ (items.back().id, Toolbar::deleteId);
    EXPECT_EQ (items.back().text, "Delete \"beta\"");
    EXPECT_EQ (items.back().depth, 0);
    // Ids up to 31 belong to factory programs, and none may be ticked while a user preset is
    // current.
    for (const auto& item : items)
        if (item.depth == 1 && item.id <= 31)
        {
            EXPECT_FALSE (item.ticked) << item.text;
        }
}

TEST_F (ToolbarFixture, MenuResults)
{
    addUserPresets ({ "Keep", "Doomed" });
    int saveAsCalls = 0;
    // The toolbar only passes the request on; here a counter takes the place of the save panel.
    toolbar.onSaveAs = [&]
    { ++saveAsCalls; };

    toolbar.handleMenuResult (23); // program 22
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 22);
    EXPECT_EQ (shownName(), "Molasses");

    toolbar.handleMenuResult (32); // the first user preset, "Doomed"
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 31);
    EXPECT_EQ (shownName(), "Doomed");

    // 0 is a dismissed menu. 34 would mean program 33, one past the last of the 33 programs, and
    // must not change the selection.
    for (int ignored : { 0, -1, 34, 99999 })
    {
        toolbar.handleMenuResult (ignored);
        EXPECT_EQ (scratch.processor.getCurrentProgram(), 31) << ignored;
    }

    toolbar.handleMenuResult (Toolbar::saveAsId);
    EXPECT_EQ (saveAsCalls, 1);
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 31);

    // Moves the type away from program 0's value, so the 0.25 checked after the delete proves that
    // the program was loaded again.
    scratch.set ("mod0_type", 0.5f);
    toolbar.handleMenuResult (Toolbar::deleteId);
    EXPECT_FALSE (scratch.folder.getChildFile ("Doomed.xml").exists());
    EXPECT_TRUE (scratch.folder.getChildFile ("Keep.xml").existsAsFile());
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 0);
    EXPECT_EQ (shownName(), "Floating");
    EXPECT_FLOAT_EQ (scratch.get ("mod0_type"), 4.0f / 16.0f); // program 0 starts with Tape

    // On a factory program the delete result deletes nothing.
    toolbar.handleMenuResult (Toolbar::deleteId);
    EXPECT_TRUE (scratch.folder.getChildFile ("Keep.xml").existsAsFile());
}

TEST_F (ToolbarFixture, ADeletedPresetCanBeBroughtBackFromTheMenu)
{
    addUserPresets ({ "Keep", "Doomed" });
    const auto doomed = scratch.folder.getChildFile ("Doomed.xml");
    // Kept from before the delete, to show that undoing it brings back the same contents and not
    // merely a file of that name.
    const auto bytes = doomed.loadFileAsString();
    // Builds the menu afresh on each call, since whether the entry appears depends on the state at
    // that moment.
    const auto hasUndo = [this]
    {
        const auto items = flatten (toolbar.buildPresetMenu());
        return std::any_of (items.begin(), items.end(), [] (const Item& item)
                            { return item.id == Toolbar::undoDeleteId; });
    };
    EXPECT_FALSE (hasUndo());

    // "Doomed" sorts before "Keep", so it is program 31 with id 32.
    toolbar.handleMenuResult (32); // "Doomed"
    toolbar.handleMenuResult (Toolbar::deleteId);
    ASSERT_FALSE (doomed.exists());

    // Offered on the factory program the delete fell back to, at the end of the menu.
    const auto items = flatten (toolbar.buildPresetMenu());
    EXPECT_EQ (items.back().id, Toolbar::undoDeleteId);
    EXPECT_EQ (items.back().text, "Undo delete  Doomed");
    EXPECT_TRUE (items.back().enabled);
    EXPECT_EQ (items.back().depth, 0);

    // Restoring also selects the preset again and uses up the offer, so the entry is gone
    // afterwards.
    toolbar.handleMenuResult (Toolbar::undoDeleteId);
    EXPECT_EQ (doomed.loadFileAsString(), bytes);
    EXPECT_EQ (scratch.processor.getCurrentProgram(), 31);
    EXPECT_EQ (shownName(), "Doomed");
    EXPECT_FALSE (hasUndo());
}
