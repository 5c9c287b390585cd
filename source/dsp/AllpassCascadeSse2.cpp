// The all-pass cascade for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/AllpassCascadeKernels.h"

namespace AllpassCascade
{
extern const Run sse2Run;
const Run sse2Run = Kernels<xsimd::sse2>::run;
} // namespace AllpassCascade
