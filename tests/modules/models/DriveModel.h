/*
 * Splits the input into low and high bands, reweights them, cuts lows, applies gain, shapes with
 * one of three curves, then blocks DC, cuts highs and blends with the dry input. Filter memories
 * start at zero on each call, so a signal has to be passed whole.
 */
#pragma once

// The drive algorithm, readable: one channel in double precision with steady controls.
#include "modules/Drive.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace models
{
// The drive algorithm written out again in double precision, one channel, steady controls.
inline std::vector<double> referenceDrive (const float* x, int n, double fs, int style, double tone, double d, double m)
{
    const auto& v = Drive::voices[(size_t) style];
    auto a = [fs] (double hz)
    { return 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * hz / fs); };
    const double aTone = a (700.0), aLow = a (v.lowCutHz), aHigh = a (v.highCutHz);
    // Tone 0.5 leaves the table gains alone; tone 1 scales low by 0.55 and high by 1.65.
    const double low = v.lowGain * (1.0 - 0.9 * (tone - 0.5)), high = v.highGain * (1.0 + 1.3 * (tone - 0.5));
    // The last 15 % of d adds up to 16 dB, so d = 1 with gainScale 1 gives 46 dB.
    double dB = 30.0 * v.gainScale * d + (d > 0.85 ? 16.0 * (d - 0.85) / 0.15 : 0.0);
    const double gain = std::pow (10.0, dB / 20.0);
    double lp = 0, hp = 0, pin = 0, pout = 0, olp = 0;
    std::vector<double> out ((size_t) n);

    for (int i = 0; i < n; ++i)
    {
        lp += (x[i] - lp) * aTone;
        double y = lp * low + (x[i] - lp) * high;
        hp += (y - hp) * aLow;
        y = (y - hp) * gain;
        double s;
        if (v.curve == 1)
            s = y >= 0 ? v.positiveLimit * std::tanh (y / v.positiveLimit) : v.negativeLimit * std::tanh (y / v.negativeLimit);
        else if (v.curve == 3)
        {
            const double t = std::tanh (1.15 * y);
            s = std::clamp (1.3 * t - 0.3 * t * t * t, -0.985, 0.985);
        }
        else
            s = std::tanh (y + v.bias);
        // Zero input leaves the biased curve at tanh (bias); subtracting it keeps silence at zero.
        s -= std::tanh ((double) v.bias);
        const double dc = s - pin + 0.995 * pout;
        pin = s;
        pout = dc;
        olp += (dc - olp) * aHigh;
        out[(size_t) i] = x[i] * (1.0 - m) + olp / (1.0 + v.compensation * d) * m;
    }
    return out;
}
} // namespace models
