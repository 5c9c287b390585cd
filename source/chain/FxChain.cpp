#include "chain/FxChain.h"

void FxChain::prepare (double newSampleRate, int maximumBlockSize, int totalChannels)
{
    sampleRate = newSampleRate;
    numChannels = totalChannels;
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) maximumBlockSize, (juce::uint32) numChannels };

    for (auto& slot : slots)
        slot.prepare (spec);

    limiter.prepare (sampleRate, numChannels, maximumBlockSize);

    trimGain.reset (sampleRate, 0.02);
    mixAmount.reset (sampleRate, 0.02);
    trimGain.setCurrentAndTargetValue (trimGain.getTargetValue());
    mixAmount.setCurrentAndTargetValue (mixAmount.getTargetValue());

    dryBuffer.setSize (numChannels, maximumBlockSize);

    lowCutFilter.prepare (spec);
    lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCutFilter.prepare (spec);
    highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    lowCutHz.reset (sampleRate, 0.03);
    highCutHz.reset (sampleRate, 0.03);
    lowCutHz.setCurrentAndTargetValue (lowCutHz.getTargetValue());
    highCutHz.setCurrentAndTargetValue (highCutHz.getTargetValue());
}

void FxChain::process (juce::AudioBuffer<float>& buffer)
{
    const int n = std::min (buffer.getNumChannels(), numChannels);
    const int samples = buffer.getNumSamples();

    for (int c = 0; c < n; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, samples);

    for (auto& slot : slots)
        slot.process (buffer);

    if (! trimGain.isSmoothing() && ! mixAmount.isSmoothing())
    {
        // Steady controls: the same per-sample formula with constants, which vectorises.
        const float t = trimGain.getTargetValue();
        const float m = mixAmount.getTargetValue();
        for (int c = 0; c < n; ++c)
        {
            float* const out = buffer.getWritePointer (c);
            const float* const in = dryBuffer.getReadPointer (c);
            for (int s = 0; s < samples; ++s)
                out[s] = in[s] * (1.0f - m) + out[s] * t * m;
        }
    }
    else
    {
        for (int s = 0; s < samples; ++s)
        {
            const float t = trimGain.getNextValue();
            const float m = mixAmount.getNextValue();
            for (int c = 0; c < n; ++c)
            {
                const float wet = buffer.getSample (c, s);
                buffer.setSample (c, s, dryBuffer.getSample (c, s) * (1.0f - m) + wet * t * m);
            }
        }
    }

    lowCutHz.setTargetValue (lowCutTarget);
    highCutHz.setTargetValue (highCutTarget);
    lowCutHz.skip (samples);
    highCutHz.skip (samples);

    if (lowCutOn)
        runCut (lowCutFilter, lowCutHz.getCurrentValue(), buffer, n, samples);
    if (highCutOn)
        runCut (highCutFilter, highCutHz.getCurrentValue(), buffer, n, samples);

    limiter.process (buffer, samples);
}

void FxChain::runCut (TptFilter& filter, float hz, juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    // Below 40 kHz sample rates 20 kHz lies past Nyquist, where the filter turns unstable.
    const float ceilingHz = std::min (20000.0f, 0.49f * (float) sampleRate);
    filter.setCutoffFrequency (juce::jlimit (20.0f, ceilingHz, hz));

    if (channels == 2)
    {
        filter.process (buffer.getWritePointer (0), buffer.getWritePointer (1), samples);
        return;
    }

    for (int c = 0; c < channels; ++c)
        filter.process (c, buffer.getWritePointer (c), samples);
}
