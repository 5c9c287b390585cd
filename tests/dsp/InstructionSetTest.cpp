// The test command runs the dsp, module and chain suites once per vector path; each run must
// really take the path it names.
#include "dsp/InstructionSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

TEST (InstructionSet, RunsThePathTheEnvironmentNames)
{
    const char* forced = std::getenv ("WIMBFX_SIMD");
    const bool plain = forced != nullptr && std::strcmp (forced, "sse2") == 0;
#if defined(__aarch64__)
    EXPECT_EQ (InstructionSet::active(), InstructionSet::Path::neon);
    return;
#endif
    if (plain)
        EXPECT_EQ (InstructionSet::active(), InstructionSet::Path::sse2);
    else
        EXPECT_EQ (InstructionSet::active(), InstructionSet::processorHasAvx2() ? InstructionSet::Path::avx2 : InstructionSet::Path::sse2);
}
