// The modules' own tanh, tan and pow must give the correctly rounded float (the double result
// rounded) over the ranges the modules use, and the library's answers for the special values.
#include "dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float quietNaN = std::numeric_limits<float>::quiet_NaN();

// Comparing the bytes keeps 0 and -0 apart, which == would not. Any two NaNs count as equal,
// whatever their sign or payload.
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b)); }

// One range to walk. The scalar and block forms are both held against exact, whose double result
// is rounded to float.
struct Sweep
{
    const char* name;
    float from, to;
    std::function<float (float)> scalar;
    std::function<void (const float*, float*, int)> block;
    std::function<double (double)> exact;
};

// Floats ordered as integers, so that a range can be walked in even steps of representable values.
std::int64_t ordered (float v)
{
    // Read as integers, the bits of positive floats rise with the value. Clearing the sign bit and
    // negating continues that line below zero: the smallest positive float is 1, its negation -1,
    // and both zeros are 0.
    std::int32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return bits < 0 ? -(std::int64_t) (bits & 0x7fffffff) : (std::int64_t) bits;
}

// Undoes ordered by setting the sign bit again for negative keys. Key 0 gives +0, so a walk never
// meets -0, which is left to the special values.
float fromOrdered (std::int64_t k)
{
    const auto bits = (std::int32_t) (k < 0 ? (-k) | (std::int64_t) 0x80000000 : k);
    float v;
    std::memcpy (&v, &bits, sizeof v);
    return v;
}

// About two million floats spread evenly (in representation) over the range, ends included.
void expectCorrectlyRounded (const Sweep& sweep)
{
    const auto first = ordered (sweep.from), last = ordered (sweep.to);
    // Never less than 1, or a range with few floats would give a step of 0 and the loop would not
    // end. From 0 to 1 the keys span 1065353216, which gives a step of 532.
    const auto step = std::max<std::int64_t> (1, (last - first) / 2000003);
    std::vector<float> inputs;
    for (auto k = first; k <= last; k += step)
        inputs.push_back (fromOrdered (k));
    // The steps need not land on the end of the range; if they do, it is just checked twice.
    inputs.push_back (sweep.to);

    std::vector<float> blockResults (inputs.size());
    sweep.block (inputs.data(), blockResults.data(), (int) inputs.size());

    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const float x = inputs[i];
        const auto expected = (float) sweep.exact ((double) x);
        // A failure leaves only this function, so one bad value does not flood the log and the
        // remaining sweeps still run.
        ASSERT_TRUE (sameBits (sweep.scalar (x), expected)) << sweep.name << " (" << x << ") = " << sweep.scalar (x) << ", not " << expected;
        ASSERT_TRUE (sameBits (blockResults[i], expected)) << sweep.name << " block at " << x;
    }
}
} // namespace

TEST (FastMath, ResultsAreCorrectlyRoundedOverTheRangesInUse)
{
    // FastMath::pow takes the logarithm of the base, not the base. It is taken of the float
    // 10.454545f widened to double, the same base as in the reference; the double literal
    // 10.454545 would be a slightly different number.
    const double logOfSweep = std::log ((double) 10.454545f);
    const double logOfMu = std::log (181.0);

    const Sweep sweeps[] = {
        { "tanh", -10.5f, 10.5f, [] (float x)
          { return FastMath::tanh (x); },
          [] (const float* in, float* out, int n)
          { FastMath::tanh (in, out, n); },
          [] (double x)
          { return std::tanh (x); } },
        { "tanh near zero", -1.0e-3f, 1.0e-3f, [] (float x)
          { return FastMath::tanh (x); },
          [] (const float* in, float* out, int n)
          { FastMath::tanh (in, out, n); },
          [] (double x)
          { return std::tanh (x); } },
        { "tan", 0.0f, 1.45f, [] (float x)
          { return FastMath::tan (x); },
          [] (const float* in, float* out, int n)
          { FastMath::tan (in, out, n); },
          [] (double x)
          { return std::tan (x); } },
        { "tan of negative and wider arguments", -8.0f, -1.0f, [] (float x)
          { return FastMath::tan (x); },
          [] (const float* in, float* out, int n)
          { FastMath::tan (in, out, n); },
          [] (double x)
          { return std::tan (x); } },
        { "pow of the phaser's sweep", -2.0f, 2.0f, [=] (float y)
          { return FastMath::pow (logOfSweep, y); },
          [=] (const float* in, float* out, int n)
          { FastMath::pow (logOfSweep, in, out, n); },
          [] (double y)
          { return std::pow ((double) 10.454545f, y); } },
        { "pow of a mu-law expansion", 0.0f, 1.0f, [=] (float y)
          { return FastMath::pow (logOfMu, y); },
          [=] (const float* in, float* out, int n)
          { FastMath::pow (logOfMu, in, out, n); },
          [] (double y)
          { return std::pow (181.0, y); } },
    };

    for (const auto& sweep : sweeps)
        expectCorrectlyRounded (sweep);
}

TEST (FastMath, SpecialValuesComeOutAsTheLibrarysDo)
{
    // 1.0e-40f is subnormal, below the smallest normal float of about 1.18e-38, and must not be
    // flushed to zero.
    const float tanhCases[] = { 0.0f, -0.0f, inf, -inf, quietNaN, 1.0e-40f, -1.0e-40f, 9.4f, 9.6f, -30.0f, 1.0e30f };
    for (float x : tanhCases)
    {
        EXPECT_TRUE (sameBits (FastMath::tanh (x), std::tanh (x))) << "tanh " << x;
        // Adds the sign of a NaN to the check, which sameBits lets pass.
        EXPECT_EQ (std::signbit (FastMath::tanh (x)), std::signbit (std::tanh (x))) << "tanh " << x;
    }

    // Beyond the reduction's range tan hands over to the library.
    const float tanCases[] = { 0.0f, -0.0f, inf, -inf, quietNaN, 1.0e5f, -3.0e38f };
    // The reference is the double tan rounded to float, whereas tanh above is held against the
    // library's float version.
    for (float x : tanCases)
        EXPECT_TRUE (sameBits (FastMath::tan (x), (float) std::tan ((double) x))) << "tan " << x;

    const double logOfTwo = std::log (2.0);
    // The edges of the float range for base 2: 127 gives the largest power of two, 128 overflows
    // to infinity, -149 gives the smallest subnormal and -1000 gives zero.
    const float powCases[] = { 0.0f, -0.0f, inf, -inf, quietNaN, 127.0f, 128.0f, -149.0f, 1000.0f, -1000.0f };
    for (float y : powCases)
        EXPECT_TRUE (sameBits (FastMath::pow (logOfTwo, y), std::pow (2.0f, y))) << "pow 2^" << y;
}

TEST (FastMath, BlocksOfAnyLengthMatchTheScalarForm)
{
    // Odd lengths leave one value for the scalar tail; the arrays may be the same.
    for (int n : { 0, 1, 2, 3, 7, 64 })
    {
        // For n = 0 the vectors are empty and data() may be null, so the block call must touch
        // nothing.
        std::vector<float> in ((size_t) n), out ((size_t) n);
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = 0.37f * (float) i - 1.1f;

        // A copy that serves as both input and output. A block form that read a value after
        // overwriting it would differ from the separate arrays.
        auto inPlace = in;
        FastMath::tanh (in.data(), out.data(), n);
        FastMath::tanh (inPlace.data(), inPlace.data(), n);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_TRUE (sameBits (out[(size_t) i], FastMath::tanh (in[(size_t) i]))) << n << " " << i;
            EXPECT_TRUE (sameBits (inPlace[(size_t) i], out[(size_t) i])) << n << " " << i;
        }
    }
}
