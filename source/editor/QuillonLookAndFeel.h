#pragma once

// The editor's look and feel: the embedded pixel typeface for all text, a dark scheme for labels,
// combo boxes and menus, bevelled buttons and combo boxes, and a knob drawn from 4 x 4 blocks.
#include <juce_gui_basics/juce_gui_basics.h>

class QuillonLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QuillonLookAndFeel();
    ~QuillonLookAndFeel() override;

    // The embedded typeface at the given font height; the default sans-serif if it failed to load.
    // From one screen pixel per logical pixel up, the height is rounded so that each font pixel
    // is a whole number of screen pixels, and glyphs start on whole screen pixels.
    juce::Font pixelFont (float height) const;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Null when the embedded font data could not be loaded.
    const juce::Typeface::Ptr typeface;
    // The same glyphs, placed on whole screen pixels; null with typeface.
    const juce::Typeface::Ptr gridTypeface;
    // Screen pixels per logical pixel of the editor, kept up to date by the editor.
    float pixelScale = 0.8f;
    // The font height of one font pixel: 850 units of height over 125-unit pixels.
    static constexpr float heightPerFontPixel = 6.8f;
};
