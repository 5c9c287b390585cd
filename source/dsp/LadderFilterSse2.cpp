// The ladder filter for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/LadderFilterKernels.h"

namespace LadderFilter
{
extern const Run sse2Run;
const Run sse2Run = Kernels<xsimd::sse2>::run;
} // namespace LadderFilter
