#pragma once

// The reverb tank of CombReverb over one chunk (its combs and all-passes), in plain data for the
// kernels that run it (CombReverbKernels.h), one per instruction set, chosen once at start-up.
namespace CombReverbTank
{
constexpr int numCombs = 8, numAllPasses = 4;
// The most samples a chunk holds.
constexpr int chunk = 64;
// Room past a line's or an output's end for the rest of a step that starts just before it:
// one register of the widest path less one sample.
constexpr int overhang = 7;

// A comb or an all-pass: a ring of `size` samples (with `overhang` more allocated after it) and
// the position in it; `last` is a comb's damping state.
struct Line
{
    float* data;
    int size, index;
    float last;
};

// Four streams, each through a state-variable filter with the operations of every TptFilter
// (TptStep), stepped one sample per comb sample inside the combs' loop, so
// that its recursion overlaps theirs instead of following them. A sample of the four streams is
// a frame of four floats, lane k the stream k; a lane gives its high-pass or band-pass output
// where `high` or `band` is set, else its low-pass output. The lanes' arrays have room for the
// widest register; past lane 3 the coefficients stay zero and what those lanes hold is never used.
struct SideFilter
{
    alignas (32) float g[8] {}, h[8] {}, gPlusR2[8] {}, high[8] {}, band[8] {};
    // The states, carried from one call to the next.
    alignas (32) float s1[8] {}, s2[8] {};
    // The frames of one call of the reverb: the first `count` (at most the call's samples) go
    // through, from `in` to `out`; each holds a frame more than that, for a wide register that
    // reaches past its frame.
    const float* in = nullptr;
    float* out = nullptr;
    int count = 0;
};

struct Chunk
{
    Line* combs[2]; // numCombs per channel
    Line* allPasses[2]; // numAllPasses per channel
    int numChannels, n;
    // Each sample's input to every comb, and its controls; settled controls hold one entry.
    const float* input;
    const float* keep;
    const float* damp;
    const float* feedback;
    bool settled;
    // The tank's output per channel, chunk + overhang long.
    float* out[2];
    // Where set, the side filter's frames from `from` (the chunk's first sample in the call)
    // step beside the combs.
    SideFilter* side;
    int from;
};

// What one instruction set provides: its run and the width in floats of its registers.
struct Path
{
    void (*run) (Chunk&) noexcept;
    int width;
};

// Every comb and all-pass of the chunk's channels over its n samples; the combs' outputs are
// summed in comb order, as the framework does.
void run (Chunk& chunk) noexcept;

// The width in floats of the path this run takes, for tests.
int width() noexcept;
} // namespace CombReverbTank
