#include "dsp/AllpassCascade.h"

#include "dsp/AllpassCascadeKernels.h"
#include "dsp/InstructionSet.h"

namespace AllpassCascade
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

void run (const Channels& channels, int start, const float* coefficients, int length, int stages, State& state) noexcept
{
    chosen() (channels, start, coefficients, length, stages, state);
}
} // namespace AllpassCascade
