// The block maths for NEON (aarch64); the build compiles this file for that instruction set alone.
#include "dsp/VectorMathKernels.h"

namespace VectorMath
{
extern const Table neonTable;
const Table neonTable = Kernels<xsimd::neon64>::table;
} // namespace VectorMath
