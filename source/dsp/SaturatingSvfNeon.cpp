// The saturating state-variable filter for NEON (aarch64); the build compiles this file for that instruction set alone.
#include "dsp/SaturatingSvfKernels.h"

namespace SaturatingSvf
{
extern const Run neonRun;
const Run neonRun = Kernels<xsimd::neon64>::run;
} // namespace SaturatingSvf
