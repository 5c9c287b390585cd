// The block maths for AVX2; the build compiles this file for that instruction set alone.
#include "dsp/VectorMathKernels.h"

namespace VectorMath
{
extern const Table avx2Table;
const Table avx2Table = Kernels<xsimd::avx2>::table;
} // namespace VectorMath
