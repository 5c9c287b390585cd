// The recursion kernels for AVX2 and its FMA; the build compiles this file for that instruction
// set alone.
#include "dsp/RecursionKernels.h"

namespace RecursionKernels
{
extern const Table avx2Table;
const Table avx2Table = table<xsimd::fma3<xsimd::avx2>>;
} // namespace RecursionKernels
