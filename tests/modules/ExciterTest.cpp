/*
 * Checks a harmonic exciter that high-passes the input, bends that band with a rectifier, a
 * saturator or both, filters the result and adds it to the dry signal. render sends a signal
 * through a fresh instance with fixed settings, and magnitudeAt then measures single harmonics of
 * what was added. Two further tests look closer: one rebuilds the algorithm from Svf sections and
 * JUCE ramps, the other watches the filter state of the second lane during one-channel blocks.
 */
#include "modules/Exciter.h"
#include "support/ModuleHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr double fs = 48000.0;

struct Settings
{
    int style = Exciter::sheen;
    float amount = 1.0f, freq = 0.0f, drive = 1.0f;
};

void apply (Exciter& exciter, const Settings& s)
{
    exciter.style = s.style;
    exciter.setAmount (s.amount);
    exciter.setFreq (s.freq);
    exciter.setDrive (s.drive);
}

// The buffer is taken by value, so the caller's input stays available for comparison. Settings are
// applied after prepare, so the amount climbs from 0 over 30 ms, which is 1440 samples at 48 kHz.
juce::AudioBuffer<float> render (const Settings& s, juce::AudioBuffer<float> buffer, double rate = fs)
{
    Exciter exciter;
    exciter.prepare (test::spec (rate, 256, buffer.getNumChannels()));
    test::renderInBlocks (exciter, buffer, 256, [&] (int)
                          { apply (exciter, s); });
    return buffer;
}

// Magnitude of one frequency over whole cycles of a signal.
double magnitudeAt (const float* x, int n, double hz, double rate)
{
    // Correlates the signal with a cosine and a sine, so the phase does not matter, and 2 / n
    // scales the result to the amplitude. Over whole cycles the other harmonics cancel out; over a
    // partial cycle they would leak in.
    double re = 0.0, im = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double w = juce::MathConstants<double>::twoPi * hz * i / rate;
        re += x[i] * std::cos (w);
        im += x[i] * std::sin (w);
    }
    return 2.0 * std::sqrt (re * re + im * im) / n;
}

// A zero-delay-feedback state-variable section with resonance 1/sqrt(2).
struct Svf
{
    // s1 and s2 are the two integrator states and carry the filter's memory from sample to sample.
    // r2 is the inverse of the resonance, the square root of 2.
    float g = 0.0f, h = 0.0f, s1 = 0.0f, s2 = 0.0f;
    static constexpr float r2 = 1.41421356f;

    void setCutoff (float hz)
    {
        // The tangent makes up for the frequency warping of the trapezoidal integrators, so the
        // cutoff lands on hz. It uses the constant fs, so this section is valid only for signals
        // at 48 kHz.
        g = (float) std::tan (juce::MathConstants<double>::pi * hz / fs);
        h = (float) (1.0 / (1.0 + r2 * g + g * g));
    }

    float highpass (float x)
    {
        // h solves the feedback loop for the current sample, so no unit delay is needed in it.
        // Each integrator output is formed from the old state before that state is replaced, and
        // this order must be kept.
        const float hp = h * (x - s1 * (g + r2) - s2);
        const float bp = hp * g + s1;
        s1 = hp * g + bp;
        const float lp = bp * g + s2;
        s2 = bp * g + lp;
        return hp;
    }

    float lowpass (float x)
    {
        // Runs the same step as highpass and also advances the state, so one instance can serve
        // only one of the two outputs per sample.
        const float hp = h * (x - s1 * (g + r2) - s2);
        const float bp = hp * g + s1;
        s1 = hp * g + bp;
        const float lp = bp * g + s2;
        s2 = bp * g + lp;
        return lp;
    }
};
} // namespace

TEST (Exciter, AmountZeroLeavesBlockUnchanged)
{
    const auto input = test::noise (2, 4096);
    for (int style = 0; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        EXPECT_TRUE (test::identical (render ({ style, 0.0f, 0.3f, 0.8f }, input), input));
    }
}

TEST (Exciter, GeneratorsAddOnlyTheirOwnHarmonics)
{
    // Style 9 matches none of the generators the reference singles out, so it falls to the default
    // rectifier and is expected to give even harmonics like sheen.
    struct Case
    {
        int style;
        int present;
        std::initializer_list<int> absent;
    };

    // Rectifiers give even harmonics and, after the high-pass, no fundamental; the saturation
    // residue is odd-symmetric, so no even harmonics.
    const Case cases[] {
        { Exciter::sheen, 2, { 1, 3 } },
        { Exciter::warm, 2, { 1, 3 } },
        { 9, 2, { 1, 3 } },
        { Exciter::crisp, 3, { 2, 4 } },
    };

    // 48000 / 3000 is 16 samples per cycle, an even number, so harmonics that fold back at half
    // the sample rate land on multiples of f0 and keep their parity: the 18th, at 54 kHz, folds to
    // 6 kHz, the 2nd.
    constexpr double f0 = 3000.0;
    const auto input = test::sine (1, 9600, f0, fs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        auto added = render ({ c.style, 1.0f, 0.0f, 1.0f }, input);
        // Subtracting the input leaves only what the exciter added; otherwise the dry tone would
        // hide the check that there is no fundamental.
        added.addFrom (0, 0, input, 0, 0, input.getNumSamples(), -1.0f);
        // Past the filters' settling, over 300 whole cycles.
        const float* window = added.getReadPointer (0, 4800);

        const double present = magnitudeAt (window, 4800, c.present * f0, fs);
        EXPECT_GT (present, 0.01);
        for (const int harmonic : c.absent)
            EXPECT_LT (magnitudeAt (window, 4800, harmonic * f0, fs), 1.0e-3 * present) << "harmonic " << harmonic;
    }
}

TEST (Exciter, DriveShapesEveryGeneratorButWarm)
{
    struct Case
    {
        int style;
        bool driveMatters;
    };

    constexpr Case cases[] { { Exciter::sheen, true }, { Exciter::crisp, true }, { Exciter::both, true }, { Exciter::warm, false } };
    const auto input = test::noise (2, 4096);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.style);
        const auto soft = render ({ c.style, 1.0f, 0.2f, 0.0f }, input);
        const auto hard = render ({ c.style, 1.0f, 0.2f, 1.0f }, input);
        // The renders must differ where drive matters and be identical for warm, whose rectifier
        // has a fixed gain.
        EXPECT_EQ (test::identical (soft, hard), ! c.driveMatters);
    }
}

TEST (Exciter, BandAboveNyquistStaysStableAtLowSampleRates)
{
    // Freq 1 asks for 1500 + 7500 = 9000 Hz, above half of both rates, as is the 18 kHz smoothing
    // filter. Past that point the tangent in the filter coefficient can turn negative, as for 9000
    // Hz at 16 kHz, and the filter would then grow without bound.
    const auto input = test::noise (2, 16000, 0.5f, 5);
    for (const double rate : { 8000.0, 16000.0 })
    {
        SCOPED_TRACE (rate);
        const auto output = render ({ Exciter::both, 1.0f, 1.0f, 1.0f }, input, rate);
        EXPECT_TRUE (test::allFinite (output));
        EXPECT_LT (test::maxAbsDifference (output, input), 1.0f);
    }
}

TEST (Exciter, ProcessesOnlyThePreparedChannels)
{
    test::expectStereoLayouts<Exciter> ([] (Exciter& e)
                                        { apply (e, { Exciter::both, 1.0f, 0.1f, 0.7f }); });
}

TEST (Exciter, RenderMatchesTheAlgorithm)
{
    const auto settingsFor = [] (int style, int block)
    {
        // Freq changes at block 8, amount at 12 and drive at 20. A ramp of 1440 samples lasts a
        // little under six blocks, so the freq and amount ramps overlap while the drive ramp runs
        // alone.
        return Settings { style, block < 12 ? 0.6f : 1.0f, block < 8 ? 0.2f : 0.9f, block < 20 ? 0.3f : 1.0f };
    };

    constexpr int blockSize = 256, blocks = 30;
    const auto input = test::noise (2, blockSize * blocks, 0.7f, 11);

    for (int style = 0; style <= 4; ++style)
    {
        SCOPED_TRACE (style);
        auto output = input;
        Exciter exciter;
        exciter.prepare (test::spec (fs, blockSize, 2));
        test::renderInBlocks (exciter, output, blockSize, [&] (int start)
                              { apply (exciter, settingsFor (style, start / blockSize)); });

        auto expected = input;
        juce::SmoothedValue<float> amount (0.0f), freq (1500.0f), drive (1.0f);
        for (auto* s : { &amount, &freq, &drive })
            s->reset (fs, 0.03);
        Svf band[2], harmonic[2], smooth[2];
        for (auto& f : smooth)
            f.setCutoff (18000.0f);

        for (int block = 0; block < blocks; ++block)
        {
            const auto s = settingsFor (style, block);
            amount.setTargetValue (s.amount);
            freq.setTargetValue (1500.0f + 7500.0f * s.freq);
            drive.setTargetValue (1.0f + 3.0f * s.drive);

            // The cutoff is updated once per block from the first ramp step, and the other 255
            // steps are skipped so that the ramp still advances by a whole block. Amount and drive
            // move with every sample.
            const float f = freq.getNextValue();
            freq.skip (blockSize - 1);
            for (int c = 0; c < 2; ++c)
            {
                band[c].setCutoff (f);
                harmonic[c].setCutoff (f);
            }

            for (int i = block * blockSize; i < (block + 1) * blockSize; ++i)
            {
                // Both ramps advance once per sample, outside the channel loop, so the two
                // channels share the same values.
                const float d = drive.getNextValue();
                const float a = 0.5f * amount.getNextValue();
                for (int c = 0; c < 2; ++c)
                {
                    const float x = input.getSample (c, i);
                    const float v = band[c].highpass (x);
                    // What saturation changes in the band, odd-symmetric in v. For v = 0.5 it is
                    // about -0.038 at drive 1 and 0.464 at drive 4.
                    const float residue = std::tanh (d * v) - v;
                    // For v = 0.5 and d = 4 the results are 0.464 for style 1, about 0.578 for
                    // style 2, 0.4 for style 3 and 1.0 for the default, which styles 0 and 4 both
                    // take.
                    const float g = style == 1   ? residue
                                    : style == 2 ? 0.6f * std::abs (v) + 0.6f * residue
                                    : style == 3 ? 0.8f * std::abs (v)
                                                 : 0.5f * d * std::abs (v);
                    // Rectifying yields a constant offset, which the second high-pass at the
                    // band's cutoff removes before the 18 kHz low-pass softens the top.
                    const float h = smooth[c].lowpass (harmonic[c].highpass (g));
                    expected.setSample (c, i, x + a * h);
                }
            }
        }

        EXPECT_LT (test::maxAbsDifference (output, expected), 1.0e-5f);
        EXPECT_GT (test::maxAbsDifference (output, input), 0.01f);
    }
}

// A one-channel block runs through the stereo path with its second lane discarded: channel 0
// must come out as in a stereo block and channel 1's filter states must stay as they were.
TEST (Exciter, OneChannelBlockLeavesTheSecondChannelsStateAlone)
{
    for (int style : { Exciter::sheen, Exciter::crisp, Exciter::both, Exciter::warm })
    {
        Exciter exciter;
        exciter.prepare (test::spec (fs, 512, 2));
        apply (exciter, { style, 0.8f, 0.3f, 0.6f });
        // After 300 samples the amount ramp still has 1140 of its 1440 steps to go, so the
        // measured 301 samples are rendered with a moving gain.
        auto warmUp = test::noise (2, 300, 0.5f, 3);
        exciter.process (warmUp);

        // Copied after the warm-up, so the stereo reference shares the filter states and ramp
        // positions of the instance under test.
        Exciter stereo = exciter;
        auto both = test::noise (2, 301, 0.5f, 4);
        stereo.process (both);

        juce::AudioBuffer<float> mono (1, 301);
        mono.copyFrom (0, 0, test::noise (2, 301, 0.5f, 4), 0, 0, 301);
        const TptFilter* filters[] { &exciter.bandFilter, &exciter.harmonicFilter, &exciter.smoothFilter };
        float kept[3][2];
        for (int f = 0; f < 3; ++f)
        {
            kept[f][0] = filters[f]->s1[1];
            kept[f][1] = filters[f]->s2[1];
        }
        exciter.process (mono);

        // Compares bit for bit: discarding the second lane must not alter the arithmetic of the
        // first.
        EXPECT_EQ (std::memcmp (mono.getReadPointer (0), both.getReadPointer (0), sizeof (float) * 301), 0) << "style " << style;
        for (int f = 0; f < 3; ++f)
        {
            EXPECT_EQ (filters[f]->s1[1], kept[f][0]) << "style " << style << ", filter " << f;
            EXPECT_EQ (filters[f]->s2[1], kept[f][1]) << "style " << style << ", filter " << f;
        }
    }
}
