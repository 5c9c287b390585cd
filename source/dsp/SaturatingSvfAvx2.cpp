// The saturating state-variable filter for AVX2 and its FMA; the build compiles this file for that instruction
// set alone.
#include "dsp/SaturatingSvfKernels.h"

namespace SaturatingSvf
{
extern const Run avx2Run;
const Run avx2Run = Kernels<xsimd::fma3<xsimd::avx2>>::run;
} // namespace SaturatingSvf
