// libFuzzer entry point: see FuzzHarness.h for what an input means.
#include "fuzz/harness/FuzzHarness.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::ScopedJuceInitialiser_GUI* framework = nullptr;
fuzz::Harness* harness = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Both live until the process ends, as libFuzzer exits from inside its loop.
    framework = new juce::ScopedJuceInitialiser_GUI();
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("presets-state");
    folder.createDirectory();
    harness = new fuzz::Harness (folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! harness->loadState (data, size))
        __builtin_trap();
    return 0;
}
