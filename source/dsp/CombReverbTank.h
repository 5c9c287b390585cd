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
    // Called after every run of the combs (up to the nearest end of a line or of the chunk) with
    // the number of samples they have done, for independent work with a long chain of its own
    // that may overlap theirs.
    void (*alongside) (void* context, int done) noexcept;
    void* context;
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
