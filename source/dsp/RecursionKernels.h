#pragma once

// The kernels of the modules' stereo recursions (AllpassCascade.h, SaturatingSvf.h,
// LadderFilter.h) for one instruction set. Only the files that instantiate them include this,
// one per instruction set, each compiled for its own.
#include "dsp/AllpassCascadeKernels.h"
#include "dsp/LadderFilterKernels.h"
#include "dsp/SaturatingSvfKernels.h"

namespace RecursionKernels
{
struct Table
{
    AllpassCascade::Run allpassCascade;
    SaturatingSvf::Run saturatingSvf;
    LadderFilter::Run ladderFilter;
};

template <class Arch>
constexpr Table table { AllpassCascade::Kernels<Arch>::run, SaturatingSvf::Kernels<Arch>::run, LadderFilter::Kernels<Arch>::run };
} // namespace RecursionKernels
