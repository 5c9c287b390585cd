// The reverb tank for NEON (aarch64); the build compiles this file for that instruction set alone.
#include "dsp/CombReverbKernels.h"

namespace CombReverbTank
{
extern const Path neonPath;
const Path neonPath = Kernels<xsimd::neon64>::path;
} // namespace CombReverbTank
