// The recursion kernels for NEON (aarch64); the build compiles this file for that instruction set
// alone.
#include "dsp/RecursionKernels.h"

namespace RecursionKernels
{
extern const Table neonTable;
const Table neonTable = table<xsimd::neon64>;
} // namespace RecursionKernels
