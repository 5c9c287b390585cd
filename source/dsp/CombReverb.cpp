#include "dsp/CombReverbTank.h"
#include "dsp/InstructionSet.h"

namespace CombReverbTank
{
#if defined(__aarch64__)
extern const Function neonRun;
extern const int neonWidth;
#else
extern const Function sse2Run, avx2Run;
extern const int sse2Width, avx2Width;
#endif

namespace
{
    struct Choice
    {
        Function run;
        int width;
    };

    Choice choose() noexcept
    {
#if defined(__aarch64__)
        return { neonRun, neonWidth };
#else
        if (InstructionSet::active() == InstructionSet::Path::avx2)
            return { avx2Run, avx2Width };
        return { sse2Run, sse2Width };
#endif
    }

    const Choice& chosen() noexcept
    {
        static const Choice choice = choose();
        return choice;
    }

    // Chosen while the program starts, so that the audio thread never runs the choice.
    [[maybe_unused]] const Choice& warmed = chosen();
} // namespace

void run (Chunk& tank) noexcept { chosen().run (tank); }
int width() noexcept { return chosen().width; }
} // namespace CombReverbTank
