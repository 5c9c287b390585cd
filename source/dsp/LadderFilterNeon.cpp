// The ladder filter for NEON (aarch64); the build compiles this file for that instruction set alone.
#include "dsp/LadderFilterKernels.h"

namespace LadderFilter
{
extern const Run neonRun;
const Run neonRun = Kernels<xsimd::neon64>::run;
} // namespace LadderFilter
