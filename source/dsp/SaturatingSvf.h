#pragma once

// The Filter module's state-variable filter with a saturating first integrator, two channels
// side by side, over a chunk whose driven input and cutoff tangents are worked out already. Each
// sample waits on the last through the saturation, so the chain's latency is the filter's cost;
// on the AVX2 path its multiply-adds fuse (FMA), which shortens it and rounds once where the
// plain path rounds twice.
//
// One step, with g the cutoff's tangent and k the damping: a1 = 1 / (1 + g (g + k)), a2 = g a1,
// a3 = g a2; with the first integrator kept as t = s1 / 1.25 (the saturation's output before its
// gain), diff = x - s2, band = 1.25 a1 t + a2 diff, low = s2 + 1.25 a2 t + a3 diff; then
// t = tanh (0.8 (2 band - s1)) = tanh ((2 a1 - 1) t + 1.6 a2 diff) and s2 = 2 low - s2.
namespace SaturatingSvf
{
enum class Output
{
    low,
    band,
    high,
    notch
};

// Where each sample's tangent comes from: one for the chunk, one per sample, or one per sample
// and channel.
enum class Cutoff
{
    steady,
    perSample,
    perChannel
};

struct State
{
    float t[2] {}, s2[2] {};
};

// An envelope follower stepped for the next chunk in the loop of this chunk's filter steps, so
// that the two recursions overlap: e += (|x| - e) × (attack where |x| > e, else release), and
// opening = 3 e, per sample and channel.
struct Envelope
{
    const float* xd = nullptr;
    float* opening = nullptr;
    int length = 0;
    float attack = 0.0f, release = 0.0f;
    float e[2] {};
};

struct Chunk
{
    const float* xd = nullptr; // the driven input, [left, right] per sample
    const float* g = nullptr; // the tangents: g[j] per sample, or [left, right] per sample and channel
    float steadyG = 0.0f, k = 0.0f;
    float* left = nullptr; // the output; right may be left, for one channel
    float* right = nullptr;
    int length = 0;
    Envelope* next = nullptr;
};

void run (Output output, Cutoff cutoff, const Chunk& chunk, State& state) noexcept;
} // namespace SaturatingSvf
