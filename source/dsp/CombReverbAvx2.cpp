// The reverb tank for AVX2; the build compiles this file for that instruction set alone.
#include "dsp/CombReverbKernels.h"

namespace CombReverbTank
{
extern const Path avx2Path;
const Path avx2Path = Kernels<xsimd::avx2>::path;
} // namespace CombReverbTank
