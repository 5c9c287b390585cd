#pragma once

// Two TptFilters on two channels each, stepping as the four lanes of one register so that their
// four recursions share one chain of latency: lanes 0 and 1 are the first filter's channels,
// lanes 2 and 3 the second's, each with the operations of every TptFilter (TptStep).
#include "dsp/Float4.h"
#include "dsp/TptFilter.h"

class TptFilterQuad
{
public:
    // The two states of each lane, in lane order.
    struct State
    {
        alignas (16) float s1[4];
        alignas (16) float s2[4];
    };

    TptFilterQuad (const TptFilter::Coefficients& first, const TptFilter::Coefficients& second, const State& state) noexcept
        : g { first.g, first.g, second.g, second.g }, h { first.h, first.h, second.h, second.h }, gPlusR2 { first.gPlusR2, first.gPlusR2, second.gPlusR2, second.gPlusR2 }, s1 (Float4::load_aligned (state.s1)), s2 (Float4::load_aligned (state.s2)), high (pairs (first.type == Type::highpass, second.type == Type::highpass)), band (pairs (first.type == Type::bandpass, second.type == Type::bandpass))
    {
    }

    State state() const noexcept
    {
        State held;
        s1.store_aligned (held.s1);
        s2.store_aligned (held.s2);
        return held;
    }

    // Puts one filter's lanes (0: the first, 1: the second) back to a state held earlier, for
    // lanes that ran on filler while the others had samples.
    void restore (int filter, const State& held) noexcept
    {
        const auto lanes = pairs (filter == 0, filter == 1);
        s1 = xsimd::select (lanes, Float4::load_aligned (held.s1), s1);
        s2 = xsimd::select (lanes, Float4::load_aligned (held.s2), s2);
    }

    // One sample of each lane, all three outputs, for a caller that takes different ones from
    // different lanes without a choice per sample.
    TptStep::Outputs<Float4> outputs (Float4 x) noexcept { return TptStep::step (x, s1, s2, g, h, gPlusR2); }

    // One sample of each lane, each filter's lanes giving that filter's type.
    Float4 tick (Float4 x) noexcept
    {
        const auto y = outputs (x);
        return xsimd::select (high, y.high, xsimd::select (band, y.band, y.low));
    }

    // Samples i to i + 3 of four streams, stream k through lane k.
    void step (const float* const* in, float* const* out, int i) noexcept
    {
        Float4 a = Float4::load_unaligned (in[0] + i), b = Float4::load_unaligned (in[1] + i);
        Float4 c = Float4::load_unaligned (in[2] + i), d = Float4::load_unaligned (in[3] + i);
        // From one stream per register to one sample per register and back.
        Float4Ops::transpose (a, b, c, d);
        a = tick (a);
        b = tick (b);
        c = tick (c);
        d = tick (d);
        Float4Ops::transpose (a, b, c, d);
        a.store_unaligned (out[0] + i);
        b.store_unaligned (out[1] + i);
        c.store_unaligned (out[2] + i);
        d.store_unaligned (out[3] + i);
    }

    // Samples from to n - 1 of the four streams.
    void run (const float* const* in, float* const* out, int from, int n) noexcept
    {
        int i = from;
        for (; i + 4 <= n; i += 4)
            step (in, out, i);
        for (; i < n; ++i)
        {
            alignas (16) float y[4];
            tick (Float4 { in[0][i], in[1][i], in[2][i], in[3][i] }).store_aligned (y);
            for (int k = 0; k < 4; ++k)
                out[k][i] = y[k];
        }
    }

private:
    using Type = TptFilter::Type;
    using Mask = xsimd::batch_bool<float, Float4::arch_type>;

    // Lanes 0 and 1 set where `first`, lanes 2 and 3 where `second`.
    static Mask pairs (bool first, bool second) noexcept
    {
        const float a = first ? 1.0f : 0.0f, b = second ? 1.0f : 0.0f;
        return Float4 { a, a, b, b } != Float4 (0.0f);
    }

    Float4 g, h, gPlusR2, s1, s2;
    Mask high, band;
};
