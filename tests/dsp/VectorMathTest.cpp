// The block maths against double-precision references, their edge values, and the promise that a
// value's result does not depend on where it falls in a block.
#include "dsp/VectorMath.h"
#include "dsp/InstructionSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
// One row of the table the accuracy and block-split tests both walk, so a function added there
// gets both checks. The sweep takes its inputs from low to high with both ends included, and ulps
// is the largest error allowed there; 0.0 demands the correctly rounded float at each point.
struct Function
{
    const char* name;
    std::function<void (const float*, float*, int)> block;
    double (*reference) (double);
    float low, high;
    double ulps;
};

// Tells a NaN from a number but not one NaN from another, and since -0.0f == 0.0f it does not see
// the sign of a zero.
bool same (float a, float b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}

// Error in units of the gap from the rounded reference to the next float up. Against a reference
// of 1.0, the float just above it is 2^-23 away and scores 1. Below zero the next float up lies
// nearer zero, so at -1.0 the unit is 2^-24.
double ulpsApart (float value, double reference)
{
    const float rounded = (float) reference;
    // The correctly rounded float counts as no error, though it may lie up to half a unit from the
    // double. This also settles equal infinities before the subtraction below would turn them into
    // NaN.
    if (value == rounded)
        return 0.0;
    const double step = std::abs ((double) std::nextafter (rounded, std::numeric_limits<float>::infinity()) - (double) rounded);
    return std::abs ((double) value - reference) / step;
}

const std::vector<Function>& functions()
{
    // Built on the first call and kept, so the returned reference stays valid. The reference for
    // 10.45 widens the float base, because the double 10.45 is a different number and would add an
    // error of its own.
    static const std::vector<Function> all {
        { "tanh", VectorMath::tanh, [] (double x)
          { return std::tanh (x); },
          -20.0f, 20.0f, 2.0 },
        { "sin", VectorMath::sin, [] (double x)
          { return std::sin (x); },
          -1000.0f, 1000.0f, 2.0 },
        { "cos", VectorMath::cos, [] (double x)
          { return std::cos (x); },
          -8.0f, 8.0f, 2.0 },
        { "tan", VectorMath::tan, [] (double x)
          { return std::tan (x); },
          0.0f, 1.5f, 3.0 },
        { "exp", VectorMath::exp, [] (double x)
          { return std::exp (x); },
          -87.0f, 88.0f, 2.0 },
        { "log", VectorMath::log, [] (double x)
          { return std::log (x); },
          1.0e-30f, 1.0e30f, 2.0 },
        { "pow 10.45", [] (const float* in, float* out, int n)
          { VectorMath::pow (10.45f, in, out, n); },
          [] (double x)
          { return std::pow ((double) 10.45f, x); },
          0.0f, 1.0f, 2.5 },
        { "pow 256", [] (const float* in, float* out, int n)
          { VectorMath::pow (256.0f, in, out, n); },
          [] (double x)
          { return std::pow (256.0, x); },
          0.0f, 1.0f, 2.5 },
        { "round", VectorMath::round, [] (double x)
          { return std::round (x); },
          -1.0e4f, 1.0e4f, 0.0 },
    };
    return all;
}
} // namespace

TEST (VectorMath, EachFunctionStaysWithinItsUlpsOfTheDoubleResult)
{
    // Odd, so the middle index 100000 falls exactly on zero in the ranges symmetric about it: for
    // tanh, -20 + 40 * 100000 / 200000 = 0.
    constexpr int count = 200001;
    std::vector<float> in (count), out (count);
    for (const auto& f : functions())
    {
        SCOPED_TRACE (f.name);
        for (int i = 0; i < count; ++i)
            in[(size_t) i] = f.low + (f.high - f.low) * (float) i / (float) (count - 1);
        f.block (in.data(), out.data(), count);
        double worst = 0.0;
        for (int i = 0; i < count; ++i)
            worst = std::max (worst, ulpsApart (out[(size_t) i], f.reference ((double) in[(size_t) i])));
        EXPECT_LE (worst, f.ulps);
    }
}

// Galaxy takes its LFOs' sines from here, and std::sin only where the margin could round its
// wobble another way; every float in [0, 3 pi] was once found within a quarter of it.
TEST (VectorMath, SineStaysWithinAQuarterOfItsMarginOfTheStandardOneOverTheLfoPhases)
{
    // About two million points, 4.5e-6 apart, running just past 3 pi (9.42478). Each index is
    // below 2^24, so its conversion to float is exact.
    constexpr int count = 1 << 21;
    std::vector<float> in (count), out (count);
    for (int i = 0; i < count; ++i)
        in[(size_t) i] = 9.4268f * (float) i / (float) (count - 1);
    VectorMath::sin (in.data(), out.data(), count);
    float worst = 0.0f;
    // The margin is an absolute distance from the float overload of std::sin, so the error is
    // taken against that and not in ulps of a double.
    for (int i = 0; i < count; ++i)
        worst = std::max (worst, std::abs (out[(size_t) i] - std::sin (in[(size_t) i])));
    EXPECT_LE (4.0f * worst, VectorMath::sinMargin);
}

TEST (VectorMath, HalvesRoundAwayFromZero)
{
    // 0.49999997f is the largest float below a half: adding 0.5f to it gives 1.0f, so adding a
    // half and truncating would fail here. 8388607.5f is the largest float with a fraction, and
    // from 8388608.0f (2^23) on every float is whole.
    const float in[] = { 0.5f, -0.5f, 1.5f, -2.5f, 0.49999997f, 8388607.5f, 8388608.0f, -0.0f };
    float out[8];
    VectorMath::round (in, out, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (out[i], std::round (in[i])) << in[i];
    // The comparison above takes 0.0f and -0.0f as equal, so the sign needs its own check.
    EXPECT_TRUE (std::signbit (out[7]));
}

TEST (VectorMath, NonFiniteAndZeroInputsKeepTheirMeaning)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float in[] = { nan, inf, -inf, 0.0f, -0.0f };
    float out[5];
    VectorMath::tanh (in, out, 5);
    EXPECT_TRUE (std::isnan (out[0]));
    EXPECT_EQ (out[1], 1.0f);
    EXPECT_EQ (out[2], -1.0f);
    EXPECT_TRUE (std::signbit (out[4]));
    VectorMath::exp (in, out, 5);
    EXPECT_TRUE (std::isnan (out[0]));
    EXPECT_EQ (out[1], inf);
    EXPECT_EQ (out[2], 0.0f);
    VectorMath::log (in, out, 5);
    EXPECT_TRUE (std::isnan (out[0]));
    EXPECT_EQ (out[1], inf);
    EXPECT_EQ (out[3], -inf);
    VectorMath::sin (in, out, 5);
    EXPECT_TRUE (std::isnan (out[0]) && std::isnan (out[1]) && std::isnan (out[2]));
}

// Hosts split blocks anywhere: every length and start must give each value the same result.
TEST (VectorMath, AValuesResultDoesNotDependOnTheBlockAroundIt)
{
    // 67 leaves three values over at both four and eight lanes, so the whole run also has a
    // remainder to handle.
    constexpr int count = 67;
    float in[count];
    // Runs from -9.1 to about 15.3, past some of the table's ranges; the first 25 values are
    // negative, where a logarithm is NaN, hence the NaN-tolerant comparison.
    for (int i = 0; i < count; ++i)
        in[i] = 0.37f * (float) i - 9.1f;
    for (const auto& f : functions())
    {
        SCOPED_TRACE (f.name);
        float whole[count];
        f.block (in, whole, count);
        // Nine starts put a value at every offset within eight lanes. Lengths step by 5, which
        // shares no factor with 8, so 1, 6, 11, 16 and on leave every possible remainder.
        for (int start = 0; start < 9; ++start)
            for (int length = 1; start + length <= count; length += 5)
            {
                float part[count];
                f.block (in + start, part, length);
                for (int i = 0; i < length; ++i)
                    ASSERT_TRUE (same (part[i], whole[start + i])) << "start " << start << " length " << length;
            }
        // Output over input must work too: a block has to read its values before it writes over
        // them.
        float inPlace[count];
        std::copy (in, in + count, inPlace);
        f.block (inPlace, inPlace, count);
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE (same (inPlace[i], whole[i]));
    }
}

TEST (VectorMath, RunsAtTheWidthOfTheChosenPath)
{
    const auto path = InstructionSet::active();
    EXPECT_EQ (VectorMath::width(), path == InstructionSet::Path::avx2 ? 8 : 4);
}

// The level match's measures: the ramp exactly as the plain expression, the sums as long-double
// sums to within the rounding of sixteen running sums, at lengths around the lanes.
TEST (VectorMath, RampAndSumsOfSquaresMatchThePlainLoops)
{
    for (const int n : { 0, 1, 15, 16, 17, 33, 64, 511, 512 })
    {
        SCOPED_TRACE (n);
        std::vector<float> in ((size_t) n);
        for (int i = 0; i < n; ++i)
            in[(size_t) i] = std::sin (0.7f * (float) i) * (1.0f + (float) (i % 7));

        const auto plainSum = [] (const std::vector<float>& x)
        {
            long double sum = 0.0L;
            for (float v : x)
                sum += (long double) v * (long double) v;
            return (double) sum;
        };
        const double sum = VectorMath::sumOfSquares (in.data(), n);
        // The tolerance is relative, so the empty run must give exactly zero.
        EXPECT_NEAR (sum, plainSum (in), 1e-14 * plainSum (in));

        const float start = 0.8f, step = 0.35f;
        auto expected = in;
        // The order of operations matters, as the results are compared exactly. The gain stops one
        // step short of start + step: with n = 16 the last is 0.8 + 0.35 * 15 / 16 = 1.128125.
        for (int i = 0; i < n; ++i)
            expected[(size_t) i] *= start + step * (float) i / (float) n;
        auto ramped = in;
        // A null second channel means mono. The sum is of the samples after the ramp, and must
        // equal a separate pass over them to the last bit.
        EXPECT_EQ (VectorMath::rampAndSumOfSquares (ramped.data(), nullptr, n, start, step), VectorMath::sumOfSquares (expected.data(), n));
        EXPECT_EQ (ramped, expected);

        // Two channels: the same gains on both, the totals added in channel order.
        std::vector<float> other ((size_t) n), otherExpected ((size_t) n);
        for (int i = 0; i < n; ++i)
        {
            // Differs from the first channel, so mixing up the two would show.
            other[(size_t) i] = 0.5f - in[(size_t) i];
            otherExpected[(size_t) i] = other[(size_t) i] * (start + step * (float) i / (float) n);
        }
        // The mono call ramped this buffer in place; without a fresh copy the gains would apply
        // twice.
        ramped = in;
        const double both = VectorMath::rampAndSumOfSquares (ramped.data(), other.data(), n, start, step);
        EXPECT_EQ (ramped, expected);
        EXPECT_EQ (other, otherExpected);
        EXPECT_EQ (both, VectorMath::sumOfSquares (expected.data(), n) + VectorMath::sumOfSquares (otherExpected.data(), n));
    }
}
