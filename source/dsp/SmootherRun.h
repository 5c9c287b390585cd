#pragma once

// A smoother's next values for a run of samples, without a per-sample call once it has settled.
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace SmootherRun
{
// The smoother's next n values; a settled one gives its target throughout, as it would sample by
// sample.
template <typename Smoother>
void next (Smoother& smoother, float* out, int n)
{
    if (! smoother.isSmoothing())
    {
        std::fill (out, out + n, smoother.getTargetValue());
        return;
    }
    for (int j = 0; j < n; ++j)
        out[j] = smoother.getNextValue();
}
} // namespace SmootherRun
