/*
 * Gives the three stereo recursions their entry points and sends each call through a table of
 * function pointers: NEON on aarch64, otherwise SSE2 or AVX2. One choice of table serves all
 * three, so they run on the same instruction set.
 */
#include "dsp/AllpassCascade.h"
#include "dsp/InstructionSet.h"
#include "dsp/LadderFilter.h"
#include "dsp/RecursionKernels.h"
#include "dsp/SaturatingSvf.h"

namespace RecursionKernels
{
#if defined(__aarch64__)
extern const Table neonTable;
#else
// Only declared here: each table is defined in the file compiled for its own instruction set.
extern const Table sse2Table, avx2Table;
#endif

namespace
{
    const Table& chosen() noexcept
    {
#if defined(__aarch64__)
        return InstructionSet::chosen<Table, neonTable>();
#else
        return InstructionSet::chosen<Table, sse2Table, avx2Table>();
#endif
    }

    // Chosen while the program starts, so that the audio thread never runs the choice.
    [[maybe_unused]] const Table& warmed = chosen();
} // namespace
} // namespace RecursionKernels

void AllpassCascade::run (const Channels& channels, int start, const float* coefficients, int length, int stages, State& state) noexcept
{
    RecursionKernels::chosen().allpassCascade (channels, start, coefficients, length, stages, state);
}

void SaturatingSvf::run (Output output, Cutoff cutoff, const Chunk& chunk, State& state) noexcept
{
    RecursionKernels::chosen().saturatingSvf (output, cutoff, chunk, state);
}

void LadderFilter::run (const Chunk& chunk, State& state) noexcept { RecursionKernels::chosen().ladderFilter (chunk, state); }
