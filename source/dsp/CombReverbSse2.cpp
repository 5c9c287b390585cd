// The reverb tank for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/CombReverbKernels.h"

namespace CombReverbTank
{
extern const Function sse2Run;
const Function sse2Run = &Kernels<xsimd::sse2>::run;
extern const int sse2Width;
const int sse2Width = Kernels<xsimd::sse2>::lanes;
} // namespace CombReverbTank
