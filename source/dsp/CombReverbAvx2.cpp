// The reverb tank for AVX2; the build compiles this file for that instruction set alone.
#include "dsp/CombReverbKernels.h"

namespace CombReverbTank
{
extern const Function avx2Run;
const Function avx2Run = &Kernels<xsimd::avx2>::run;
extern const int avx2Width;
const int avx2Width = Kernels<xsimd::avx2>::lanes;
} // namespace CombReverbTank
