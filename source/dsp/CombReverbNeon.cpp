// The reverb tank for NEON (aarch64); the build compiles this file for that instruction set alone.
#include "dsp/CombReverbKernels.h"

namespace CombReverbTank
{
extern const Function neonRun;
const Function neonRun = &Kernels<xsimd::neon64>::run;
extern const int neonWidth;
const int neonWidth = Kernels<xsimd::neon64>::lanes;
} // namespace CombReverbTank
