#pragma once

// Helpers for widget tests: a JUCE GUI environment for the whole binary, a processor whose user
// presets live in a scratch folder, pixel snapshots and synthetic mouse events.
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace widgettest
{
class JuceGuiEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { gui.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

// One per binary; the initialiser is reference counted, so other suites may hold their own.
inline ::testing::Environment* const juceGuiEnvironment = ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment);

// A processor that keeps its user presets in a scratch folder removed afterwards.
struct ScratchProcessor
{
    ScratchProcessor()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wimbfx-widgets-" + juce::Uuid().toString())), processor (folder)
    {
    }

    ~ScratchProcessor() { folder.deleteRecursively(); }

    void set (const juce::String& id, float normalised)
    {
        processor.parameters.getParameter (id)->setValueNotifyingHost (normalised);
    }

    float get (const juce::String& id) { return processor.parameters.getParameter (id)->getValue(); }

    juce::File folder;
    QuillonFxAudioProcessor processor;
};

inline juce::Image snapshot (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f); }

inline juce::uint32 argb (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getARGB(); }

inline bool sameColour (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

inline bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (argb (a, x, y) != argb (b, x, y))
                return false;
    return true;
}

// A left-button event at local position (x, y) of c, as the mouse source would deliver it.
inline juce::MouseEvent mouseAt (juce::Component& c, float x, float y, juce::Point<float> downAt = {}, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y },
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &c, &c, now, downAt, now, 1, dragged);
}
} // namespace widgettest
