#include "modules/Tape.h"

#include "dsp/FastMath.h"
#include "dsp/RandomFloats.h"
#include "dsp/TptFilterQuad.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

constexpr float wowHz = 0.7f, flutterHz = 8.5f;
constexpr float attackSeconds = 0.004f, releaseSeconds = 0.15f;
constexpr float rumbleHz = 40.0f;
constexpr float bumpHz = 70.0f, bumpQ = 0.9f, bumpGain = 1.4125376f; // +3 dB
constexpr double maxDelaySeconds = 0.05;

// Samples per chunk: the block maths run over a chunk's values at once.
constexpr int chunk = 64;

using FastMath::Pair, FastMath::loadPair, FastMath::storePair;

Pair absPair (Pair v) { return Pair { std::abs (v[0]), std::abs (v[1]) }; }

// IirFilter::Section::tick for two channels' sections, each lane with its own coefficients.
struct SectionPair
{
    Pair b0, b1, b2, a1, a2;

    SectionPair (const IirFilter::Section& left, const IirFilter::Section& right)
        : b0 { left.b0, right.b0 }, b1 { left.b1, right.b1 }, b2 { left.b2, right.b2 }, a1 { left.a1, right.a1 }, a2 { left.a2, right.a2 }
    {
    }

    Pair tick (Pair x, Pair& s0, Pair& s1) const
    {
        const Pair output = (b0 * x) + s0;
        s0 = (b1 * x) - (a1 * output) + s1;
        s1 = (b2 * x) - (a2 * output);
        return output;
    }
};
} // namespace

void Tape::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    const auto narrowed = ModuleHelpers::narrowedSpec (spec);

    wowDelay.setMaximumDelayInSamples ((int) (maxDelaySeconds * sampleRate) + 4);

    rumbleCut.prepare (narrowed);
    rumbleCut.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    rumbleCut.setCutoffFrequency (std::min (rumbleHz, 0.49f * (float) sampleRate));
    toneFilter.prepare (narrowed);
    toneFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    for (auto& f : headBump)
    {
        f.coefficients = headBumpCoefficients;
        f.reset();
    }

    dryBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    amountRamp.assign (spec.maximumBlockSize, 0.0f);
    amount.reset (sampleRate, 0.02);
    ModuleHelpers::snap (amount);

    const auto fs = (float) sampleRate;
    envCoeff[0] = std::exp (-1.0f / (attackSeconds * fs));
    envCoeff[1] = std::exp (-1.0f / (releaseSeconds * fs));

    updateTone();
    reset();
}

void Tape::reset()
{
    wowDelay.reset();
    rumbleCut.reset();
    toneFilter.reset();
    for (auto& f : headBump)
        f.reset();

    for (int c = 0; c < 2; ++c)
    {
        lfoPhase[c] = 0.0f;
        dcIn[c] = dcOut[c] = envelope[c] = 0.0f;
    }
}

void Tape::setAmount (float v) { ModuleHelpers::setTarget (amount, juce::jlimit (0.0f, 1.0f, v)); }

void Tape::setTone (float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    if (v != tone)
    {
        tone = v;
        toneDirty = true;
    }
}

void Tape::updateTone()
{
    // Below about 22 kHz sampling the tone range passes Nyquist, where the filter blows up; the
    // head bump does so at host rates below 140 Hz.
    toneFilter.setCutoffFrequency (std::min (toneLowHz + toneSpanHz * tone, 0.49f * (float) sampleRate));
    // Assigning an array rewrites the existing storage; the peak formula is the framework's own.
    *headBumpCoefficients = juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter (sampleRate, std::min (bumpHz, 0.49f * (float) sampleRate), bumpQ, bumpGain);
    toneDirty = false;
}

// In chunks: the LFOs' sines, the saturation's tanh and the hiss's draws for the whole chunk
// first, then one pass per sample through the recursions. Both channels go side by side as the
// two lanes of a Pair; a mono block runs channel 0 in both lanes and keeps the first. The
// states are locals of the block, so that the stores of the output cannot alias them.
void Tape::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    if (ModuleHelpers::isIdle (amount))
    {
        amount.skip (n);
        return;
    }

    if (toneDirty)
        updateTone();

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);
    const bool steady = ! amount.isSmoothing();
    ModuleHelpers::fillRamp (amountRamp, amount, n);

    const auto fs = (float) sampleRate;
    const float wowStep = twoPi * wowHz / fs;
    const float flutterStep = twoPi * flutterHz / fs;
    const float depthMs = 0.05f + 1.05f * flutter;
    // A steady Amount gives one normalisation for the whole block.
    const float steadyNorm = n > 0 ? 1.0f / std::tanh (1.0f + 3.2f * amountRamp[0]) : 1.0f;

    // The channel in the second lane: channel 0 again in mono.
    const int second = channels > 1 ? 1 : 0;

    float* const out[2] = { channels > 0 ? buffer.getWritePointer (0) : nullptr, channels > 1 ? buffer.getWritePointer (1) : nullptr };
    const float* const dry[2] = { channels > 0 ? dryBuffer.getReadPointer (0) : nullptr, channels > 1 ? dryBuffer.getReadPointer (1) : nullptr };

    // The head bump's coefficients come from makePeakFilter, a second-order section.
    IirFilter::Section bump[2] {};
    for (int c = 0; c < channels; ++c)
    {
        [[maybe_unused]] const bool section = headBump[c].getSection (bump[c]);
        jassert (section);
    }
    const SectionPair bumpPair (bump[0], bump[second]);
    Pair bump0 { headBump[0].state[0], headBump[second].state[0] };
    Pair bump1 { headBump[0].state[1], headBump[second].state[1] };
    // The rumble cut in lanes 0 and 1, the tone low-pass in lanes 2 and 3.
    TptFilterQuad cutAndTone (rumbleCut.getCoefficients(), toneFilter.getCoefficients(),
                              { { rumbleCut.s1[0], rumbleCut.s1[(size_t) second], toneFilter.s1[0], toneFilter.s1[(size_t) second] },
                                { rumbleCut.s2[0], rumbleCut.s2[(size_t) second], toneFilter.s2[0], toneFilter.s2[(size_t) second] } });

    Pair e { envelope[0], envelope[second] };
    Pair dcX { dcIn[0], dcIn[second] }, dcY { dcOut[0], dcOut[second] };
    const float attack = envCoeff[0], release = envCoeff[1];
    std::uint64_t seed = (std::uint64_t) noise.getSeed();

    for (int start = 0; start < n; start += chunk)
    {
        const int m = std::min (chunk, n - start);
        const float* const ramp = amountRamp.data() + start;

        // The wow's sines, then the flutter's; both channels read at the same delay.
        float sines[2 * chunk], delays[chunk];
        float wowPhase = lfoPhase[0], flutterPhase = lfoPhase[1];
        for (int j = 0; j < m; ++j)
        {
            sines[j] = wowPhase;
            sines[m + j] = flutterPhase;
            wowPhase += wowStep;
            flutterPhase += flutterStep;
            if (wowPhase >= twoPi)
                wowPhase -= twoPi;
            if (flutterPhase >= twoPi)
                flutterPhase -= twoPi;
        }
        lfoPhase[0] = wowPhase;
        lfoPhase[1] = flutterPhase;
        VectorMath::sin (sines, sines, 2 * m);
        for (int j = 0; j < m; ++j)
            delays[j] = ((0.65f * sines[j] + 0.35f * sines[m + j]) * depthMs + 6.0f) * 0.001f * fs;
        // Between 4.9 and 7.1 ms, never negative.
        int delayWholes[chunk];
        float delayFractions[chunk];
        wowDelay.split (delays, delayWholes, delayFractions, m);

        if (channels == 0)
            continue;

        // The envelope follows each channel's level; loud passages are driven up to 30 % less
        // (the factor is 1 up to a level of 0.25), and the hiss rises with the level. The noise
        // draws in the order the samples take them, channel by channel within a sample. From
        // here the chunk's arrays hold [left, right] by sample, as the recursions take them; in
        // mono both lanes carry channel 0.
        float draws[2 * chunk], inputs[2 * chunk], envelopes[2 * chunk], drives[2 * chunk], shaped[2 * chunk], hiss[2 * chunk], norms[chunk], wet[2][chunk];
        RandomFloats::fill (seed, draws, channels * m);
        if (channels == 1)
            for (int j = m - 1; j >= 0; --j)
                draws[2 * j + 1] = draws[2 * j] = draws[j];
        // Only the envelope is a recursion; what follows from it runs over the whole chunk after.
        for (int j = 0; j < m; ++j)
        {
            const Pair x { dry[0][start + j], dry[second][start + j] };
            const Pair ax = absPair (x);
            // Both steps taken and one kept, which keeps the comparison out of the recursion.
            const Pair rising = attack * e + (1.0f - attack) * ax, falling = release * e + (1.0f - release) * ax;
            e = e < ax ? rising : falling;
            storePair (inputs, j, x);
            storePair (envelopes, j, e);
            drives[2 * j] = drives[2 * j + 1] = 1.0f + 3.2f * ramp[j];
        }
        for (int i = 0; i < 2 * m; ++i)
        {
            const float level = envelopes[i];
            const float g = 1.0f - 0.4f * (1.0f - 0.25f / (level < 0.25f ? 0.25f : level));
            shaped[i] = g * inputs[i] * drives[i];
            const float r = draws[i];
            hiss[i] = (2.0f * (0.9999999f < r ? 0.9999999f : r) - 1.0f) * (0.0002f + 0.0018f * level);
        }
        VectorMath::tanh (shaped, shaped, 2 * m);

        if (steady)
            std::fill (norms, norms + m, steadyNorm);
        else
            for (int j = 0; j < m; ++j)
                norms[j] = 1.0f / std::tanh (1.0f + 3.2f * ramp[j]);

        // The DC blocker, the wow delay and the head bump.
        const auto bumped = [&] (int j)
        {
            const Pair y = loadPair (shaped, j) * norms[j];
            const Pair blocked = y - dcX + 0.995f * dcY;
            dcX = y;
            dcY = blocked;

            const Pair w = wowDelay.pushAndPop (blocked + loadPair (hiss, j), delayWholes[j], delayFractions[j]);
            return bumpPair.tick (w, bump0, bump1);
        };
        const auto keepWet = [&] (int j, Pair w)
        {
            for (int c = 0; c < 2; ++c)
                wet[c][j] = w[c];
        };

        // Then the rumble cut and the tone low-pass in one step, the tone a sample behind: it
        // takes the cut's output of the sample before. The chunk's first step runs the tone
        // lanes on filler and its last the cut lanes, each put back afterwards.
        const auto toneHeld = cutAndTone.state();
        Pair cut = Float4Ops::lowHalf (cutAndTone.outputs (Float4Ops::join (bumped (0), Pair {})).high);
        cutAndTone.restore (1, toneHeld);
        for (int j = 1; j < m; ++j)
        {
            const auto y = cutAndTone.outputs (Float4Ops::join (bumped (j), cut));
            cut = Float4Ops::lowHalf (y.high);
            keepWet (j - 1, Float4Ops::highHalf (y.low));
        }
        const auto cutHeld = cutAndTone.state();
        keepWet (m - 1, Float4Ops::highHalf (cutAndTone.outputs (Float4Ops::join (Pair {}, cut)).low));
        cutAndTone.restore (0, cutHeld);

        // Then the blend with the dry signal.
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < m; ++j)
                out[c][start + j] = dry[c][start + j] * (1.0f - ramp[j]) + wet[c][j] * ramp[j];
    }

    for (int c = 0; c < channels; ++c)
    {
        envelope[c] = e[c];
        dcIn[c] = dcX[c];
        dcOut[c] = dcY[c];
        headBump[c].state[0] = bump0[c];
        headBump[c].state[1] = bump1[c];
    }
    const auto filterStates = cutAndTone.state();
    for (int c = 0; c < channels; ++c)
    {
        rumbleCut.s1[(size_t) c] = filterStates.s1[c];
        rumbleCut.s2[(size_t) c] = filterStates.s2[c];
        toneFilter.s1[(size_t) c] = filterStates.s1[2 + c];
        toneFilter.s2[(size_t) c] = filterStates.s2[2 + c];
    }
    noise.setSeed ((juce::int64) seed);

    buffer.setNotClear();
}
