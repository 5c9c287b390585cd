#pragma once

// The bit reducer's algorithm, readable: one channel in double precision between two state-variable low-passes.
#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>
#include <vector>

namespace models
{
// A topology-preserving state-variable low-pass with resonance 1/sqrt(2), in double.
struct ReferenceLowPass
{
    double s1 = 0, s2 = 0;

    double process (double x, double fc, double fs)
    {
        const double g = std::tan (juce::MathConstants<double>::pi * fc / fs);
        const double r2 = std::sqrt (2.0);
        const double h = 1.0 / (1.0 + r2 * g + g * g);
        const double hp = h * (x - s1 * (g + r2) - s2);
        const double bp = hp * g + s1;
        s1 = hp * g + bp;
        const double lp = bp * g + s2;
        s2 = bp * g + lp;
        return lp;
    }
};

inline std::vector<double> referenceDigital (const float* x, int n, double fs, double bits, double factor, double amount)
{
    ReferenceLowPass antiAlias, reconstruct;
    // The hold clock is a float by design; its rounding decides when values are taken.
    float phase = 1.0f;
    double held = x[0];
    double fc = fs / factor * 0.5;
    fc = fc < 200.0 ? 200.0 : std::min (fc, 0.49 * fs);
    const double q = 2.0 / std::pow (2.0, bits);
    std::vector<double> out ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        const bool take = phase >= 1.0f;
        phase = (take ? phase - 1.0f : phase) + 1.0f / (float) factor;
        const double y = antiAlias.process (x[i], fc, fs);
        if (take)
            held = y;
        const double v = std::round (held / q) * q;
        out[(size_t) i] = x[i] * (1.0 - amount) + reconstruct.process (v, fc, fs) * amount;
    }
    return out;
}

} // namespace models
