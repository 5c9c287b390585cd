// The saturating state-variable filter for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/SaturatingSvfKernels.h"

namespace SaturatingSvf
{
extern const Run sse2Run;
const Run sse2Run = Kernels<xsimd::sse2>::run;
} // namespace SaturatingSvf
