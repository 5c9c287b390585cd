#include "modules/Drive.h"

#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;

float onePole (float hz, float fs) { return 1.0f - std::exp ((-twoPi * hz) / fs); }

float shape (const Drive::Voice& v, float y, float biasOffset)
{
    float s;
    switch (v.curve)
    {
        case 1:
            s = y >= 0.0f ? v.positiveLimit * std::tanh (y / v.positiveLimit)
                          : v.negativeLimit * std::tanh (y / v.negativeLimit);
            break;
        case 3:
        {
            const float t = std::tanh (1.15f * y);
            s = juce::jlimit (-0.985f, 0.985f, 1.3f * t - 0.3f * t * t * t);
            break;
        }
        default:
            s = std::tanh (y + v.bias);
            break;
    }
    // Silence must stay at zero whatever the bias.
    return s - biasOffset;
}
} // namespace

void Drive::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);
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

    if (ModuleHelpers::isIdle (mix))
    {
        drive.skip (n);
        mix.skip (n);
        return;
    }

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    ModuleHelpers::copyDry (dryBuffer, buffer, channels, n);
    ModuleHelpers::fillRamp (driveRamp, drive, n);
    ModuleHelpers::fillRamp (mixRamp, mix, n);

    const auto& v = voices[(size_t) juce::jlimit (0, 4, style)];
    const auto fs = (float) sampleRate;
    const float aTone = onePole (700.0f, fs);
    const float aLowCut = onePole (v.lowCutHz, fs);
    const float aHighCut = onePole (v.highCutHz, fs);
    const float biasOffset = std::tanh (v.bias);
    const float low = v.lowGain * (1.0f - 0.9f * (tone - 0.5f));
    const float high = v.highGain * (1.0f + 1.3f * (tone - 0.5f));

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        const auto* dry = dryBuffer.getReadPointer (c);
        float lp = toneLow[c], hp = lowCut[c], prevIn = dcIn[c], prevOut = dcOut[c], olp = outLow[c];

        for (int i = 0; i < n; ++i)
        {
            const float x = data[i];
            const float d = driveRamp[(size_t) i];
            const float m = mixRamp[(size_t) i];

            lp += (x - lp) * aTone;
            float y = lp * low + (x - lp) * high;

            hp += (y - hp) * aLowCut;
            y = y - hp;

            // The last 15 % of the knob climbs up to 16 dB further.
            float dB = 30.0f * v.gainScale * d;
            if (d > 0.85f)
                dB += 16.0f * (d - 0.85f) / 0.15f;
            y = y * std::pow (10.0f, dB / 20.0f);

            const float s = shape (v, y, biasOffset);
            const float out = s - prevIn + 0.995f * prevOut;
            prevIn = s;
            prevOut = out;

            olp += (out - olp) * aHighCut;
            const float wet = olp / (1.0f + v.compensation * d);
            data[i] = dry[i] * (1.0f - m) + wet * m;
        }

        toneLow[c] = lp;
        lowCut[c] = hp;
        dcIn[c] = prevIn;
        dcOut[c] = prevOut;
        outLow[c] = olp;
    }

    buffer.setNotClear();
}
