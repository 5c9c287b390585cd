#include "dsp/CombReverbTank.h"
#include "dsp/InstructionSet.h"

namespace CombReverbTank
{
#if defined(__aarch64__)
extern const Path neonPath;
#else
extern const Path sse2Path, avx2Path;
#endif

namespace
{
    const Path& chosen() noexcept
    {
#if defined(__aarch64__)
        return InstructionSet::chosen<Path, neonPath>();
#else
        return InstructionSet::chosen<Path, sse2Path, avx2Path>();
#endif
    }

    // Chosen while the program starts, so that the audio thread never runs the choice.
    [[maybe_unused]] const Path& warmed = chosen();
} // namespace

void run (Chunk& tank) noexcept { chosen().run (tank); }
int width() noexcept { return chosen().width; }
} // namespace CombReverbTank
