// libFuzzer entry point, built once per target: WIMBFX_FUZZ_TARGET names the target and
// WIMBFX_FUZZ_ENTRY the harness entry it feeds (see FuzzHarness.h for what an input means).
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
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("presets-" WIMBFX_FUZZ_TARGET);
    folder.createDirectory();
    harness = new fuzz::Harness (folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! harness->WIMBFX_FUZZ_ENTRY (data, size))
        __builtin_trap();
    return 0;
}
