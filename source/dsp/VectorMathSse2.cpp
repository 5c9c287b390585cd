// The block maths for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/VectorMathKernels.h"

namespace VectorMath
{
extern const Table sse2Table;
const Table sse2Table = Kernels<xsimd::sse2>::table;
} // namespace VectorMath
