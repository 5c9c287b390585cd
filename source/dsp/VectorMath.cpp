/*
 * Forwards each block operation through a table of function pointers to one instruction set's
 * kernels, which are compiled apart from these entry points.
 */
#include "dsp/VectorMath.h"

#include "dsp/InstructionSet.h"
#include "dsp/RandomFloats.h"
#include "dsp/VectorMathKernels.h"

namespace VectorMath
{
#if defined(__aarch64__)
extern const Table neonTable;
#else
extern const Table sse2Table;
// A namespace-scope const has internal linkage by default, so the extern here and beside the
// definition lets the linker join them.
extern const Table avx2Table;
#endif

namespace
{
    const Table& table() noexcept
    {
#if defined(__aarch64__)
        return InstructionSet::chosen<Table, neonTable>();
#else
        return InstructionSet::chosen<Table, sse2Table, avx2Table>();
#endif
    }

    // Chosen while the program starts, so that the audio thread never runs the choice.
    [[maybe_unused]] const Table& warmed = table();
} // namespace

void tanh (const float* in, float* out, int n) noexcept { table().tanh (in, out, n); }
void sin (const float* in, float* out, int n) noexcept { table().sin (in, out, n); }
void cos (const float* in, float* out, int n) noexcept { table().cos (in, out, n); }
void tan (const float* in, float* out, int n) noexcept { table().tan (in, out, n); }
void exp (const float* in, float* out, int n) noexcept { table().exp (in, out, n); }
void log (const float* in, float* out, int n) noexcept { table().log (in, out, n); }
void pow (float base, const float* in, float* out, int n) noexcept { table().pow (base, in, out, n); }
void round (const float* in, float* out, int n) noexcept { table().round (in, out, n); }
double sumOfSquares (const float* in, int n) noexcept { return table().sumOfSquares (in, n); }
// The last gain stops short of start + step: 0 with step 1 over 4 samples gives 0, 0.25, 0.5,
// 0.75.
double rampAndSumOfSquares (float* first, float* second, int n, float start, float step) noexcept { return table().rampAndSumOfSquares (first, second, n, start, step); }
int width() noexcept { return table().width; }
} // namespace VectorMath

// Defined here because table() is visible in this file alone; seed comes back as the last draw's
// state, unchanged when n is 0.
void RandomFloats::fill (std::uint64_t& seed, float* out, int n) noexcept { VectorMath::table().randomFloats (seed, out, n); }
