// The zoom through the real window: Ctrl + and Ctrl - and the header's menu step through 80, 100,
// 150 and 200 %, the choice is kept per user and not in the plug-in state, and from 100 % up every
// font pixel of the pixel text is a whole block of screen pixels.
#include "EditorSession.h"
#include "core/ParameterIds.h"
#include "modules/ModuleCatalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

namespace
{
const juce::KeyPress zoomIn { '=', juce::ModifierKeys::commandModifier, '=' };
const juce::KeyPress zoomOut { '-', juce::ModifierKeys::commandModifier, '-' };

juce::Point<int> windowSize (juce::Component& c) { return { c.getWidth(), c.getHeight() }; }

TEST (Zoom, KeysAndTheHeaderMenuStepThroughTheSizesAndTheChoiceIsKeptForTheUser)
{
    widgettest::ScratchProcessor scratch;
    juce::MemoryBlock stateBefore;
    scratch.processor.getStateInformation (stateBefore);
    {
        editorsession::Window w (scratch.processor);
        auto& editor = *w.editor;
        EXPECT_EQ (windowSize (editor), juce::Point<int> (944, 448));

        const juce::Point<int> larger[] = { { 1180, 560 }, { 1770, 840 }, { 2360, 1120 }, { 2360, 1120 } };
        for (auto size : larger)
        {
            EXPECT_TRUE (w.press (zoomIn));
            EXPECT_EQ (windowSize (editor), size);
            // The root keeps its layout and only scales.
            EXPECT_EQ (w.root().getBounds(), juce::Rectangle<int> (0, 0, 1180, 560));
            EXPECT_EQ (editor.getLocalArea (&w.root(), w.root().getLocalBounds()), editor.getLocalBounds());
        }
        EXPECT_TRUE (w.press (zoomOut));
        EXPECT_EQ (windowSize (editor), juce::Point<int> (1770, 840));

        auto menu = editor.buildZoomMenu();
        juce::StringArray names;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            names.add (it.getItem().text);
            EXPECT_EQ (it.getItem().isTicked, it.getItem().itemID == 3) << it.getItem().text;
        }
        EXPECT_EQ (names.joinIntoString (","), "ZOOM 80%,ZOOM 100%,ZOOM 150%,ZOOM 200%");

        // A right-click on the header's empty middle opens it; two steps down and Return pick 100 %.
        const auto onHeader = editor.getLocalPoint (&w.root(), juce::Point<int> (700, 40)).toFloat();
        for (int mods : { (int) juce::ModifierKeys::rightButtonModifier, 0 })
        {
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (mods);
            editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, onHeader, juce::ModifierKeys (mods),
                                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, editorsession::Window::clock += 1000);
        }
        auto& modal = *juce::ModalComponentManager::getInstance();
        ASSERT_EQ (modal.getNumModalComponents(), 1);
        auto* menuWindow = modal.getModalComponent (0);
        for (auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey })
            menuWindow->keyPressed (juce::KeyPress (key));
        for (int i = 0; i < 50 && windowSize (editor) != juce::Point<int> (1180, 560); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        EXPECT_EQ (windowSize (editor), juce::Point<int> (1180, 560));
        EXPECT_EQ (modal.getNumModalComponents(), 0);
    }

    // The next editor of any instance of this user opens at 100 %; the plug-in state is untouched.
    editorsession::Window reopened (scratch.processor);
    EXPECT_EQ (windowSize (*reopened.editor), juce::Point<int> (1180, 560));
    EXPECT_TRUE (scratch.processor.editorSettingsFile.existsAsFile());
    juce::MemoryBlock stateAfter;
    scratch.processor.getStateInformation (stateAfter);
    EXPECT_EQ (stateAfter, stateBefore);

    widgettest::ScratchProcessor otherUser;
    editorsession::Window fresh (otherUser.processor);
    EXPECT_EQ (windowSize (*fresh.editor), juce::Point<int> (944, 448));
}

// Every pixel in `area` is one of two colours, and every horizontal and vertical run of the
// less common one is a whole number of `fontPixel` screen pixels long.
void expectCrispText (const juce::Image& image, juce::Rectangle<int> area, int fontPixel, const std::string& what)
{
    std::map<juce::uint32, int> counts;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            ++counts[image.getPixelAt (x, y).getARGB()];
    ASSERT_EQ (counts.size(), 2u) << what << ": blended pixels at the text's edges";

    const auto background = counts.begin()->second > std::next (counts.begin())->second ? counts.begin()->first : std::next (counts.begin())->first;
    auto runs = [&] (bool horizontal)
    {
        int g = 0;
        const int outer = horizontal ? area.getHeight() : area.getWidth(), inner = horizontal ? area.getWidth() : area.getHeight();
        for (int i = 0; i < outer; ++i)
        {
            int run = 0;
            for (int j = 0; j <= inner; ++j)
            {
                const bool ink = j < inner && image.getPixelAt (horizontal ? area.getX() + j : area.getX() + i, horizontal ? area.getY() + i : area.getY() + j).getARGB() != background;
                if (ink)
                    ++run;
                else if (run > 0)
                {
                    g = std::gcd (g, run);
                    run = 0;
                }
            }
        }
        return g;
    };
    EXPECT_EQ (runs (true) % fontPixel, 0) << what;
    EXPECT_EQ (runs (false) % fontPixel, 0) << what;
    EXPECT_GE (runs (true), fontPixel) << what;
}

TEST (Zoom, FromAHundredPercentUpEveryFontPixelIsAWholeBlockOfScreenPixels)
{
    widgettest::ScratchProcessor scratch;
    scratch.set (ParameterIds::slot (0, "_type"), (float) ModuleType::Drive / 16.0f);
    editorsession::Window w (scratch.processor);
    auto& editor = *w.editor;
    auto& root = w.root();
    auto& column = *root.columns[0];

    for (const float zoom : { 1.0f, 1.5f, 2.0f })
    {
        editor.setZoom (zoom);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        auto onScreen = [&] (juce::Component* from, juce::Rectangle<int> r)
        { return editor.getLocalArea (from, r.toFloat()).getSmallestIntegerContainer(); };

        const auto trace = "at " + std::to_string (juce::roundToInt (zoom * 100.0f)) + " %: ";
        const int titleWidth = 7 * 24 - 6;
        // Bitmap text: the title (6 logical pixels a font pixel) and the module name (3).
        expectCrispText (image, onScreen (&root, { (1180 - titleWidth) / 2 - 4, 33 - 15 - 4, titleWidth + 8, 38 }), juce::roundToInt (6.0f * zoom), trace + "title");
        expectCrispText (image, onScreen (&column, { 12, column.nameY - 4, column.getWidth() - 24, 23 }), juce::roundToInt (3.0f * zoom), trace + "module name");
        // Typeface text: a 9-high caption and the 15-high SAVE button.
        expectCrispText (image, onScreen (&root, root.mixLabel.getBounds()), juce::jmax (1, juce::roundToInt (9.0f * zoom / 6.8f)), trace + "MIX caption");
        expectCrispText (image, onScreen (&root, root.saveButton.getBounds().reduced (6)), juce::roundToInt (15.0f * zoom / 6.8f), trace + "SAVE");
    }
}
} // namespace

TEST (Zoom, AHostsScaleOfTheEditorCountsInTheScreenPixels)
{
    // 80 % in a host that shows the editor 1.25 times larger is one screen pixel a logical one.
    widgettest::ScratchProcessor scratch;
    juce::Component host;
    QuillonFxAudioProcessorEditor editor (scratch.processor);
    host.addAndMakeVisible (editor);
    host.setSize (1180, 560);
    editor.setScaleFactor (1.25f);
    EXPECT_FLOAT_EQ (editor.lookAndFeel.pixelScale, 1.0f);

    const auto image = host.createComponentSnapshot (host.getLocalBounds(), true, 1.0f);
    const auto caption = host.getLocalArea (&editor.root, editor.root.mixLabel.getBounds().toFloat()).getSmallestIntegerContainer();
    expectCrispText (image, caption, 1, "MIX caption");
}

namespace
{
// The colours met along a line of screen pixels.
std::set<juce::uint32> coloursAlong (const juce::Image& image, juce::Point<int> from, juce::Point<int> step, int count)
{
    std::set<juce::uint32> colours;
    for (int i = 0; i < count; ++i, from += step)
        colours.insert (image.getPixelAt (from.x, from.y).getARGB());
    return colours;
}

TEST (Zoom, WhereLogicalPixelsSplitScreenPixelsBevelEdgesStillFallOnWholeOnes)
{
    widgettest::ScratchProcessor scratch;
    scratch.set (ParameterIds::slot (0, "_type"), (float) ModuleType::Drive / 16.0f);
    editorsession::Window w (scratch.processor);
    auto& editor = *w.editor;
    ASSERT_FLOAT_EQ (editor.getZoom(), 0.8f);
    auto& column = *w.root().columns[0];

    for (const float zoom : { 0.8f, 1.5f })
    {
        editor.setZoom (zoom);
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        auto onScreen = [&] (juce::Component& c, juce::Point<int> p)
        { return editor.getLocalPoint (&c, p); };
        const int n = juce::roundToInt (12.0f * zoom);

        // Outside in: background, the edge, the light band, the face. A half-covered pixel at any
        // border between them would be a fifth colour.
        const struct
        {
            const char* what;
            juce::Point<int> from, step;
            int count;
        } lines[] = {
            { "column's left edge", onScreen (column, { -6, column.getHeight() / 2 }), { 1, 0 }, n },
            { "column's top edge", onScreen (column, { column.getWidth() / 2, -6 }), { 0, 1 }, n },
            { "program button's left edge", onScreen (w.root().toolbar.prevButton, { -6, 15 }), { 1, 0 }, n },
            { "header's bottom edge", onScreen (w.root(), { 590, 50 }), { 0, 1 }, juce::roundToInt (18.0f * zoom) },
        };
        for (const auto& line : lines)
            EXPECT_LE (coloursAlong (image, line.from, line.step, line.count).size(), 4u) << line.what << " at " << zoom;
    }
}
} // namespace
