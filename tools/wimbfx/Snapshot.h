#pragma once

// A picture of the editor as its window shows it, for a rack given on the command line.
#include "CommandLine.h"

#include <juce_graphics/juce_graphics.h>

class QuillonFxAudioProcessor;

namespace wimbfx
{
// Paints the processor's editor, with every column refreshed, at `scale` times the logical
// 1180 x 560 layout (0.8 is the window's 944 x 448).
juce::Image paintEditor (QuillonFxAudioProcessor& processor, float scale);

// Returns the exit status; messages go to stderr.
int snapshot (const Command& command);
} // namespace wimbfx
