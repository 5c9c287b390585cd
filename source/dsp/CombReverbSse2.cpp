// The reverb tank for SSE2; the build compiles this file for that instruction set alone.
#include "dsp/CombReverbKernels.h"

namespace CombReverbTank
{
extern const Path sse2Path;
const Path sse2Path = Kernels<xsimd::sse2>::path;
} // namespace CombReverbTank
