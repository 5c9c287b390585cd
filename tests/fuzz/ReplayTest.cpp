// Replays the fuzz targets' seed corpora and every input that once broke them (regressions/),
// so each build checks them, sanitizer builds included, without running a fuzzer.
#include "fuzz/harness/FuzzHarness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using Entry = bool (fuzz::Harness::*) (const uint8_t*, size_t);

const struct
{
    const char* target;
    Entry entry;
} targets[] = {
    { "state", &fuzz::Harness::loadState },
    { "preset", &fuzz::Harness::loadPreset },
    { "cli", &fuzz::Harness::commandLine },
    { "audio", &fuzz::Harness::readAudio },
};
} // namespace

TEST (FuzzReplay, CorporaAndRegressionsKeepTheProcessorSane)
{
    const juce::File root (WIMBFX_FUZZ_DIR);
    for (const auto& t : targets)
    {
        test::TempFolder presets;
        fuzz::Harness harness (presets.folder);
        int replayed = 0;

        for (const auto* kind : { "corpus", "regressions" })
        {
            for (const auto& file : root.getChildFile (kind).getChildFile (t.target).findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false))
            {
                juce::MemoryBlock data;
                ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
                EXPECT_TRUE ((harness.*t.entry) (static_cast<const uint8_t*> (data.getData()), data.getSize())) << file.getFullPathName();
                ++replayed;
            }
        }
        EXPECT_GT (replayed, 3) << t.target;
    }
}
