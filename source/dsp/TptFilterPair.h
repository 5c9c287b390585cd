#pragma once

// A TptFilter's step for both channels as the two lanes of one pass: the same operations in the
// same order, on states copied in from the filter and stored back after the block.
#include "dsp/FastMath.h"
#include "dsp/TptFilter.h"

struct TptFilterPair
{
    using Pair = FastMath::Pair;

    float g, h, gPlusR2;
    Pair s1, s2;

    // A mono filter fills both lanes from its one channel; store writes back only the first.
    TptFilterPair (const TptFilter& f, int channels)
        : g (f.getCoefficients().g), h (f.getCoefficients().h), gPlusR2 (f.getCoefficients().gPlusR2)
    {
        const size_t second = channels > 1 ? 1 : 0;
        s1 = Pair { f.s1[0], f.s1[second] };
        s2 = Pair { f.s2[0], f.s2[second] };
    }

    void store (TptFilter& f, int channels) const
    {
        for (int c = 0; c < channels; ++c)
        {
            f.s1[(size_t) c] = s1[c];
            f.s2[(size_t) c] = s2[c];
        }
    }

    // The three outputs share the state update; each caller takes the one it needs.
    TptStep::Outputs<Pair> tick (Pair x) { return TptStep::step (x, s1, s2, g, h, gPlusR2); }

    Pair highpass (Pair x) { return tick (x).high; }
    Pair bandpass (Pair x) { return tick (x).band; }
    Pair lowpass (Pair x) { return tick (x).low; }
};
