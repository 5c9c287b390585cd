/*
 * Saturates audio in place: a tone tilt and low cut, a gain, one of three curves built round a
 * hyperbolic tangent, then a DC blocker, a high cut and a dry/wet mix. The setters clamp their
 * value and pass it to the smoothers, which process() turns into per-sample ramps for the mono or
 * the stereo pass. Both passes load the filter states into locals, work in chunks and store the
 * states back, so the sound continues across blocks. prepare() has to run first, because it sizes
 * the ramps and the dry buffer.
 */
#include "modules/Drive.h"

#include "dsp/FastMath.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

#include <type_traits>

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Coefficient a for the recursion y += (x - y) * a. It stays between 0 and 1 for positive
// frequencies, so the state never overshoots; 700 Hz at 44.1 kHz gives about 0.095.
float onePole (float hz, float fs) { return 1.0f - std::exp ((-twoPi * hz) / fs); }

// Drive gain for a knob position: the last 15 % of the knob climbs up to 16 dB further.
float gainFor (const Drive::Voice& v, float d)
{
    // Tube at full drive: 30 * 0.7 = 21 dB, plus 16 dB from the last stretch, makes 37 dB or a
    // factor of about 71. Zero drive is a gain of 1.
    float dB = 30.0f * v.gainScale * d;
    if (d > 0.85f)
        dB += 16.0f * (d - 0.85f) / 0.15f;
    return std::pow (10.0f, dB / 20.0f);
}

// The curves in two steps around one hyperbolic tangent, so a chunk of samples can take its
// tangents at once: what goes into the tangent, then what becomes of it. One loop per curve
// keeps the choice out of the samples.
void curveInputs (const Drive::Voice& v, const float* y, float* t, int n)
{
    switch (v.curve)
    {
        case 1:
        {
            // Dividing by the limit here and multiplying by it after the tangent keeps the slope
            // at 1 around zero on both sides, while each side levels off at its own limit.
            const float positive = v.positiveLimit, negative = v.negativeLimit;
            for (int j = 0; j < n; ++j)
                t[j] = y[j] / (y[j] >= 0.0f ? positive : negative);
            break;
        }
        case 3:
            for (int j = 0; j < n; ++j)
                t[j] = 1.15f * y[j];
            break;
        default:
        {
            const float bias = v.bias;
            for (int j = 0; j < n; ++j)
                t[j] = y[j] + bias;
            break;
        }
    }
}

// Silence must stay at zero whatever the bias, hence the offset.
void curveOutputs (const Drive::Voice& v, const float* y, float* t, int n, float biasOffset)
{
    // Works in place on t, which holds the tangents. y must be the same driven samples that
    // curveInputs saw, since its sign picks the limit again.
    switch (v.curve)
    {
        case 1:
        {
            const float positive = v.positiveLimit, negative = v.negativeLimit;
            for (int j = 0; j < n; ++j)
                t[j] = (y[j] >= 0.0f ? positive : negative) * t[j] - biasOffset;
            break;
        }
        // The cubic still rises over the tangent's whole range and would reach 1.0 at t = 1, so
        // the clamp flattens the top from t of about 0.965.
        case 3:
            for (int j = 0; j < n; ++j)
                t[j] = juce::jlimit (-0.985f, 0.985f, 1.3f * t[j] - 0.3f * t[j] * t[j] * t[j]) - biasOffset;
            break;
        default:
            for (int j = 0; j < n; ++j)
                t[j] = t[j] - biasOffset;
            break;
    }
}
} // namespace

void Drive::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
    // The ramps and the dry copy hold one block of the announced maximum size, so process() relies
    // on blocks no longer than that.
    dryBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    driveRamp.assign (spec.maximumBlockSize, 0.0f);
    mixRamp.assign (spec.maximumBlockSize, 0.0f);
    drive.reset (sampleRate, 0.02);
    mix.reset (sampleRate, 0.02);
    reset();
}

void Drive::reset()
{
    for (int c = 0; c < 2; ++c)
        dcIn[c] = dcOut[c] = toneLow[c] = lowCut[c] = outLow[c] = 0.0f;

    ModuleHelpers::snap (drive);
    ModuleHelpers::snap (mix);
}

void Drive::setDrive (float v) { ModuleHelpers::setTarget (drive, juce::jlimit (0.0f, 1.0f, v)); }

void Drive::setMix (float v) { ModuleHelpers::setTarget (mix, juce::jlimit (0.0f, 1.0f, v)); }

void Drive::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // With the mix idle the input passes through unchanged. The ramps still advance by n, while
    // the filter states stay as they were.
    if (ModuleHelpers::isIdle (mix))
    {
        drive.skip (n);
        mix.skip (n);
        return;
    }

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    // The stereo pass reads each chunk's dry samples before it writes over them.
    if (channels != 2)
        ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);
    // Read before the ramp is filled, because filling advances the smoother. A ramp that ends
    // inside this block would otherwise look steady and get the gain of its first sample
    // throughout.
    const bool steadyDrive = ! drive.isSmoothing();
    ModuleHelpers::fillRamp (driveRamp, drive, n);
    ModuleHelpers::fillRamp (mixRamp, mix, n);

    // The limit of 4 is the last row of the table and has to follow if voices are added.
    const auto& v = voices[(size_t) juce::jlimit (0, 4, style)];
    const auto fs = (float) sampleRate;
    const float aTone = onePole (700.0f, fs);
    const float aLowCut = onePole (v.lowCutHz, fs);
    const float aHighCut = onePole (v.highCutHz, fs);
    // Through the same tanh as the samples, so that silence comes out as exact zeros.
    float biasOffset;
    VectorMath::tanh (&v.bias, &biasOffset, 1);
    // The tilt is neutral at 0.5. At tone 1 the lows are scaled by 0.55 and the highs by 1.65; at
    // tone 0 by 1.45 and 0.35.
    const float low = v.lowGain * (1.0f - 0.9f * (tone - 0.5f));
    const float high = v.highGain * (1.0f + 1.3f * (tone - 0.5f));
    // A drive that does not move has one gain for the whole block.
    const float steadyGain = n > 0 ? gainFor (v, driveRamp[0]) : 1.0f;

    // Both channels side by side, so their recursions overlap; the channel count is a constant
    // inside, which keeps the states in registers.
    constexpr int chunk = 64;
    const auto run = [&] (auto channelCount)
    {
        constexpr int C = decltype (channelCount)::value;
        float* data[2] {};
        const float* dry[2] {};
        float lp[2] {}, hp[2] {}, prevIn[2] {}, prevOut[2] {}, olp[2] {};
        for (int c = 0; c < C; ++c)
        {
            data[c] = buffer.getWritePointer (c);
            dry[c] = dryBuffer.getReadPointer (c);
            lp[c] = toneLow[c];
            hp[c] = lowCut[c];
            prevIn[c] = dcIn[c];
            prevOut[c] = dcOut[c];
            olp[c] = outLow[c];
        }

        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            float driven[2][chunk], shaped[2][chunk];

            for (int j = 0; j < m; ++j)
            {
                const float gain = steadyDrive ? steadyGain : gainFor (v, driveRamp[(size_t) (start + j)]);
                for (int c = 0; c < C; ++c)
                {
                    const float x = data[c][start + j];
                    // One low-pass splits the signal: lp is the part below the corner and x - lp
                    // the rest, so equal gains would give back x merely scaled.
                    lp[c] += (x - lp[c]) * aTone;
                    float y = lp[c] * low + (x - lp[c]) * high;

                    // Tracks the lows only to subtract them, which makes a high-pass ahead of the
                    // gain.
                    hp[c] += (y - hp[c]) * aLowCut;
                    y = y - hp[c];

                    driven[c][j] = y * gain;
                }
            }

            for (int c = 0; c < C; ++c)
            {
                curveInputs (v, driven[c], shaped[c], m);
                VectorMath::tanh (shaped[c], shaped[c], m);
                curveOutputs (v, driven[c], shaped[c], m, biasOffset);
            }

            for (int j = 0; j < m; ++j)
            {
                const int i = start + j;
                const float d = driveRamp[(size_t) i];
                const float mx = mixRamp[(size_t) i];
                for (int c = 0; c < C; ++c)
                {
                    const float s = shaped[c][j];
                    // DC blocker: removes the offset that uneven curves create, as a constant s
                    // decays towards zero. The factor is fixed, so the corner moves with the
                    // sample rate, about 35 Hz at 44.1 kHz.
                    const float out = s - prevIn[c] + 0.995f * prevOut[c];
                    prevIn[c] = s;
                    prevOut[c] = out;

                    olp[c] += (out - olp[c]) * aHighCut;
                    // Takes back level as drive rises: Tube at full drive is divided by 1 + 2 * 1
                    // = 3.
                    const float wet = olp[c] / (1.0f + v.compensation * d);
                    data[c][i] = dry[c][i] * (1.0f - mx) + wet * mx;
                }
            }
        }

        for (int c = 0; c < C; ++c)
        {
            toneLow[c] = lp[c];
            lowCut[c] = hp[c];
            dcIn[c] = prevIn[c];
            dcOut[c] = prevOut[c];
            outLow[c] = olp[c];
        }
    };

    // The two channels as the lanes of one register: the same operations, half the instructions.
    const auto runStereo = [&]
    {
        using FastMath::Pair;
        float* const left = buffer.getWritePointer (0);
        float* const right = buffer.getWritePointer (1);
        Pair lp { toneLow[0], toneLow[1] }, hp { lowCut[0], lowCut[1] }, prevIn { dcIn[0], dcIn[1] },
            prevOut { dcOut[0], dcOut[1] }, olp { outLow[0], outLow[1] };

        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            float driven[2][chunk], shaped[2][chunk];

            for (int j = 0; j < m; ++j)
            {
                const int i = start + j;
                const float gain = steadyDrive ? steadyGain : gainFor (v, driveRamp[(size_t) i]);
                const Pair x { left[i], right[i] };
                lp += (x - lp) * aTone;
                Pair y = lp * low + (x - lp) * high;

                hp += (y - hp) * aLowCut;
                y = y - hp;

                y = y * gain;
                // The lanes are split into one array per channel because the curve functions and
                // the tangent work on runs of a single channel.
                driven[0][j] = y[0];
                driven[1][j] = y[1];
            }

            for (int c = 0; c < 2; ++c)
            {
                curveInputs (v, driven[c], shaped[c], m);
                VectorMath::tanh (shaped[c], shaped[c], m);
                curveOutputs (v, driven[c], shaped[c], m, biasOffset);
            }

            for (int j = 0; j < m; ++j)
            {
                const int i = start + j;
                const float d = driveRamp[(size_t) i];
                const float mx = mixRamp[(size_t) i];
                const Pair s { shaped[0][j], shaped[1][j] };
                const Pair out = s - prevIn + 0.995f * prevOut;
                prevIn = s;
                prevOut = out;

                olp += (out - olp) * aHighCut;
                const Pair wet = olp / (1.0f + v.compensation * d);
                // left and right still hold the input at i, since nothing writes there before the
                // two stores below. That is why this pass needs no dry copy.
                const Pair dry { left[i], right[i] };
                const Pair mixed = dry * (1.0f - mx) + wet * mx;
                left[i] = mixed[0];
                right[i] = mixed[1];
            }
        }

        for (int c = 0; c < 2; ++c)
        {
            toneLow[c] = lp[c];
            lowCut[c] = hp[c];
            dcIn[c] = prevIn[c];
            dcOut[c] = prevOut[c];
            outLow[c] = olp[c];
        }
    };

    // Both passes must keep the same arithmetic, or mono and stereo would sound different. With no
    // channels neither runs, but the ramps have already advanced.
    if (channels == 2)
        runStereo();
    else if (channels == 1)
        run (std::integral_constant<int, 1>());

    buffer.setNotClear();
}
