#include "modules/DelaySlot.h"

#include "modules/ModuleHelpers.h"

#include <type_traits>

namespace
{
constexpr double maximumDelaySeconds = 2.0;
constexpr double sendRampSeconds = 0.02;
} // namespace

void DelaySlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);

    const auto narrowed = ModuleHelpers::narrowedSpec (spec);
    line.prepare (narrowed);
    line.setMaximumDelayInSamples ((int) (maximumDelaySeconds * sampleRate));
    damping.prepare (narrowed);
    damping.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    sendRamp.assign (spec.maximumBlockSize, 0.0f);
    send.reset (sampleRate, sendRampSeconds);
    ModuleHelpers::snap (send);
    reset();
}

void DelaySlot::reset()
{
    line.reset();
    damping.reset();
}

void DelaySlot::setSend (float v) { ModuleHelpers::setTarget (send, juce::jlimit (0.0f, 1.0f, v)); }

void DelaySlot::process (juce::AudioBuffer<float>& buffer)
{
    const int n = buffer.getNumSamples();

    // Idle: the line keeps its echoes, frozen, until the send comes back.
    if (ModuleHelpers::isIdle (send))
    {
        send.skip (n);
        return;
    }

    ModuleHelpers::fillRamp (sendRamp, send, n);
    // Below about 13 kHz sampling the damping passes Nyquist, where the filter blows up.
    damping.setCutoffFrequency (std::min (dampHz, 0.49f * (float) sampleRate));

    // The line's whole buffer is one sample longer than its maximum delay; three samples of
    // head room keep the interpolated read clear of the write position.
    const int lineSize = line.getMaximumDelayInSamples() + 1;
    const float delaySamples = juce::jlimit (1.0f, (float) (lineSize - 3), (float) sampleRate * (timeMs * 0.001f));

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    float* data[2] {};
    for (int c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer (c);

    // The delay is the same for the whole block; the damping state stays in registers, the
    // channel count being a constant inside.
    line.setDelay (delaySamples);
    const auto k = damping.getCoefficients();
    const float fb = feedback;
    const auto run = [&] (auto channelCount)
    {
        constexpr int C = decltype (channelCount)::value;
        float d1[2] {}, d2[2] {};
        for (int c = 0; c < C; ++c)
        {
            d1[c] = damping.s1[(size_t) c];
            d2[c] = damping.s2[(size_t) c];
        }

        for (int i = 0; i < n; ++i)
        {
            const float s = sendRamp[(size_t) i];

            for (int c = 0; c < C; ++c)
            {
                const float x = data[c][i];
                const float delayed = line.popSample (c);
                const float y = k.tickAs<TptFilter::Type::lowpass> (delayed, d1[c], d2[c]);
                line.pushSample (c, x + fb * y);
                data[c][i] = x + y * s;
            }
        }

        for (int c = 0; c < C; ++c)
        {
            damping.s1[(size_t) c] = d1[c];
            damping.s2[(size_t) c] = d2[c];
        }
    };

    if (channels == 2)
        run (std::integral_constant<int, 2>());
    else if (channels == 1)
        run (std::integral_constant<int, 1>());

    buffer.setNotClear();
}
