// The all-pass cascade for NEON (aarch64); the build compiles this file for that instruction set alone.
#include "dsp/AllpassCascadeKernels.h"

namespace AllpassCascade
{
extern const Run neonRun;
const Run neonRun = Kernels<xsimd::neon64>::run;
} // namespace AllpassCascade
