#pragma once

// A cascade of first-order all-passes with feedback around it, two channels side by side, each
// sample with a coefficient per channel: the Phaser's chain. Each sample waits on the one before
// it through every stage, so the chain's latency is the whole cost; on the AVX2 path each
// multiply and add is one fused step (FMA, which every AVX2 processor has), a third shorter and
// rounded once where the plain path rounds twice.
namespace AllpassCascade
{
constexpr int maxStages = 8;

// Per stage, the left and right all-pass states; the cascade's last output, fed back.
struct State
{
    float s[maxStages][2] {};
    float last[2] {};
};

// The channels (right may be left, for one channel) and the gains around the cascade.
struct Channels
{
    float* left;
    float* right;
    float feedback, dry, wet;
};

// Samples start .. start + length: x + feedback × last into `stages` all-passes (0 to
// maxStages), out = dry × x + wet × the cascade's output. `coefficients` holds [left, right] per
// sample of the run.
void run (const Channels& channels, int start, const float* coefficients, int length, int stages, State& state) noexcept;
} // namespace AllpassCascade
