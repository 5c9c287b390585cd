// The recursion kernels for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/RecursionKernels.h"

namespace RecursionKernels
{
extern const Table sse2Table;
const Table sse2Table = table<xsimd::sse2>;
} // namespace RecursionKernels
