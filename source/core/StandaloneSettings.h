#pragma once

// The standalone app's settings file checked before the framework's wrapper reads it: the
// wrapper believes the saved state's size field, so "-1." or a huge state stops every start.
#include <juce_core/juce_core.h>

namespace StandaloneSettings
{
// Far above a real file (a few kilobytes) and above the largest state the processor keeps.
constexpr juce::int64 maxFileBytes = 4 << 20;

// True when the file is the wrapper's XML, every part of it safe to read, and its saved state,
// if it holds one, a state the processor takes.
bool isReadable (const juce::File& settingsFile);

// Renames an unreadable settings file to "<name>.bad-<date>-<time>" beside it, so the app
// starts with its defaults and the file is kept. False only when the file is unreadable and
// still in place (the rename failed); then it must not be used.
bool setAsideIfUnreadable (const juce::File& settingsFile);
} // namespace StandaloneSettings
