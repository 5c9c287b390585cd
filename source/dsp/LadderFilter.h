#pragma once

// The Wah's four-stage ladder low-pass with its saturated resonance, two channels side by side,
// each sample with its own coefficients (shared by both channels): u = (x - feedback ×
// tanh (y4)) × gain, then four stages out = u + 0.3 × previous input + pole × out, each stage's
// output the next one's input; the output mixes y4 into the dry signal. (The kernel groups
// these as x × gain - feedback × gain × tanh (y4) and u + (pole × out + 0.3 × previous input),
// which shortens the chain and rounds a little differently.) Every sample waits on
// the last through the tanh and all four stages, so the chain's latency is the Wah's cost; on the
// AVX2 path its multiply-adds fuse (FMA), which rounds once where the plain path rounds twice.
namespace LadderFilter
{
struct State
{
    float in[4][2] {}, out[3][2] {}, y4[2] {};
};

struct Chunk
{
    const float* gain = nullptr;
    const float* feedback = nullptr;
    const float* pole = nullptr;
    float mix = 0.0f;
    float* left = nullptr; // in place; right may be left, for one channel
    float* right = nullptr;
    int length = 0;
};

void run (const Chunk& chunk, State& state) noexcept;
} // namespace LadderFilter
