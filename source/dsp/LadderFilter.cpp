#include "dsp/LadderFilter.h"

#include "dsp/InstructionSet.h"
#include "dsp/LadderFilterKernels.h"

namespace LadderFilter
{
#if defined(__aarch64__)
extern const Run neonRun;
#else
extern const Run sse2Run, avx2Run;
#endif

namespace
{
    Run choose() noexcept
    {
#if defined(__aarch64__)
        return neonRun;
#else
        return InstructionSet::active() == InstructionSet::Path::avx2 ? avx2Run : sse2Run;
#endif
    }

    Run chosen() noexcept
    {
        static const Run path = choose();
        return path;
    }

    // Chosen while the program starts, so that the audio thread never runs the choice.
    [[maybe_unused]] const Run warmed = chosen();
} // namespace

void run (const Chunk& chunk, State& state) noexcept { chosen() (chunk, state); }
} // namespace LadderFilter
