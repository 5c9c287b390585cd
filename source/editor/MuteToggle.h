#pragma once

// A column's mute switch: a small slot whose upper half is lit in the module's colour while the
// module plays and whose lower half turns grey while it is muted.
#include <juce_gui_basics/juce_gui_basics.h>

class MuteToggle : public juce::Button
{
public:
    MuteToggle();

    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    // Lit half of the switch while the module plays.
    juce::Colour onColour { 0xff5bc873 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteToggle)
};
