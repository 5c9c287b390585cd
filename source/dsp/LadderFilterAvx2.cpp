// The ladder filter for AVX2 and its FMA; the build compiles this file for that instruction
// set alone.
#include "dsp/LadderFilterKernels.h"

namespace LadderFilter
{
extern const Run avx2Run;
const Run avx2Run = Kernels<xsimd::fma3<xsimd::avx2>>::run;
} // namespace LadderFilter
