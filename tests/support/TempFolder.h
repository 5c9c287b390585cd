#pragma once

// A fresh folder under the system temp directory, deleted with everything in it at scope exit.
#include <juce_core/juce_core.h>

namespace test
{
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder()
    {
        folder.setReadOnly (false, true);
        folder.deleteRecursively();
    }

    // Unique across processes: CTest runs the tests of one binary side by side.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wimbfx-test-" + juce::Uuid().toString());
};
} // namespace test
