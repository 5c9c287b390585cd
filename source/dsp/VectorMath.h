#pragma once

// Maths over arrays of floats, each written once over the vector library's batch type and run at
// the width the processor offers (see InstructionSet.h). Every value goes through the same
// operations whichever the width and wherever a block starts or ends, so a block's results do not
// depend on how the host splits it. `in` and `out` may be the same array.
//
// Accuracy is the library's: within an ulp or two of the correctly rounded value (tanh, sin,
// cos, exp, log: 1; tan, pow: 2). NaN stays NaN, tanh (±inf) = ±1, exp (-inf) = 0,
// log (0) = -inf.
namespace VectorMath
{
void tanh (const float* in, float* out, int n) noexcept;
void sin (const float* in, float* out, int n) noexcept;
void cos (const float* in, float* out, int n) noexcept;
void tan (const float* in, float* out, int n) noexcept;
void exp (const float* in, float* out, int n) noexcept;
void log (const float* in, float* out, int n) noexcept;

// base^in[i] for a positive, finite base: exp2 (in[i] * log2 (base)), log2 (base) taken once
// in double. The product's rounding grows with it: within 2 ulps while |in[i] log2 (base)|
// stays below about 8, as the modules' sweeps and expanders do.
void pow (float base, const float* in, float* out, int n) noexcept;

// How far sin's results may lie from std::sin's over [0, 3 pi], where LFO phases lie: four times
// the most a check of every float there found (2^-24, on each instruction set). A module whose
// output turns on a coarse rounding of a sine (Galaxy's delay wobble) uses it to tell where this
// sine is certain to round the same way as std::sin, and calls std::sin only elsewhere.
constexpr float sinMargin = 0x1p-22f;

// Rounds half away from zero, as std::round does.
void round (const float* in, float* out, int n) noexcept;

// The sum of in[i]^2 in double. The same total on every path, but not the plain loop's: the
// sums run in sixteen lanes.
double sumOfSquares (const float* in, int n) noexcept;

// data[i] *= start + step * i / n (each gain rounded as that expression in float) for one channel
// or two (second may be null), then the sums of the squares of the results, as sumOfSquares gives
// them, the first channel's plus the second's.
double rampAndSumOfSquares (float* first, float* second, int n, float start, float step) noexcept;

// The width in floats of the path this run takes (4 or 8), for tests and the benchmark's report.
int width() noexcept;
} // namespace VectorMath
