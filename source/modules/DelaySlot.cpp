#include "modules/DelaySlot.h"

#include "dsp/TptFilterPair.h"
#include "modules/ModuleHelpers.h"

#include <algorithm>

namespace
{
constexpr double maximumDelaySeconds = 2.0;
constexpr double sendRampSeconds = 0.02;
// The longest run of samples taken at a time.
constexpr int chunk = 64;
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

    // The delay is the same for the whole block and at least a sample, so a run no longer than
    // it reads only what was pushed before the run: its reads come first, then its damping (both
    // channels as the lanes of one pass; a mono block runs its channel in both), then its pushes.
    line.setDelay (delaySamples);
    const int run = std::clamp ((int) line.getDelay(), 1, chunk);
    const float fb = feedback;
    TptFilterPair filter (damping, channels);
    const int second = channels > 1 ? 1 : 0;

    for (int start = 0; start < n && channels > 0; start += run)
    {
        const int m = std::min (run, n - start);
        float delayed[2][chunk], fed[2][chunk];
        for (int c = 0; c < channels; ++c)
            line.popAhead (c, delayed[c], m);
        for (int j = 0; j < m; ++j)
        {
            const auto y = filter.lowpass (FastMath::Pair { delayed[0][j], delayed[second][j] });
            delayed[0][j] = y[0];
            delayed[1][j] = y[1];
        }
        for (int c = 0; c < channels; ++c)
        {
            float* x = data[c] + start;
            for (int j = 0; j < m; ++j)
            {
                const float y = delayed[c][j];
                fed[c][j] = x[j] + fb * y;
                x[j] += y * sendRamp[(size_t) (start + j)];
            }
            line.push (c, fed[c], m);
        }
    }
    filter.store (damping, channels);

    buffer.setNotClear();
}
