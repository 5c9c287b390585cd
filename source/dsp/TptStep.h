#pragma once

// One step of the topology-preserving state-variable filter (TptFilter) on a value or on the
// lanes of a register, all three outputs at once: every such filter here computes with these
// operations in this order, so each gives the framework's filter bit for bit. A template and
// nothing else, so that a kernel compiled for one instruction set instantiates its own copy.
namespace TptStep
{
template <typename Value>
struct Outputs
{
    Value high, band, low;
};

// The outputs through references: a struct of wide registers returned from an inlined call can
// stay in memory, stored every sample for nothing.
template <typename Value, typename Coefficient>
inline void step (Value x, Value& s1, Value& s2, Coefficient g, Coefficient h, Coefficient gPlusR2, Value& high, Value& band, Value& low) noexcept
{
    high = h * (x - s1 * gPlusR2 - s2);
    band = high * g + s1;
    s1 = high * g + band;
    low = band * g + s2;
    s2 = band * g + low;
}

template <typename Value, typename Coefficient>
inline Outputs<Value> step (Value x, Value& s1, Value& s2, Coefficient g, Coefficient h, Coefficient gPlusR2) noexcept
{
    Outputs<Value> y;
    step (x, s1, s2, g, h, gPlusR2, y.high, y.band, y.low);
    return y;
}
} // namespace TptStep
