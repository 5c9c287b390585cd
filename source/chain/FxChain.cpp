/*
 * Processes each block in place and in a fixed order; prepare sets the rates and buffer sizes that
 * process relies on, so it has to run first. The input is saved in dryBuffer before the slots
 * overwrite it and is blended back in afterwards. The two cut filters carry their state from block
 * to block, whether runCut or runBothCuts handles them, and both routes set the cutoff through
 * setCutoff. The limiter comes last, so it acts on the level left by the blend and the cuts.
 */
#include "chain/FxChain.h"

#include "dsp/TptStep.h"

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
    // Both ramps start settled at their targets, so the first block after prepare does not fade in
    // from an older value.
    trimGain.setCurrentAndTargetValue (trimGain.getTargetValue());
    mixAmount.setCurrentAndTargetValue (mixAmount.getTargetValue());

    // Sized for the largest block here so that process only copies; a block passed to process must
    // not be longer than maximumBlockSize.
    dryBuffer.setSize (numChannels, maximumBlockSize);

    lowCutFilter.prepare (spec);
    lowCutFilter.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    highCutFilter.prepare (spec);
    highCutFilter.setType (juce::dsp::StateVariableTPTFilterType::lowpass);

    lowCutHz.reset (sampleRate, 0.03);
    highCutHz.reset (sampleRate, 0.03);
    // The glides restart at the target that process last handed them. lowCutTarget and
    // highCutTarget themselves are read in process, once per block.
    lowCutHz.setCurrentAndTargetValue (lowCutHz.getTargetValue());
    highCutHz.setCurrentAndTargetValue (highCutHz.getTargetValue());
}

void FxChain::process (juce::AudioBuffer<float>& buffer)
{
    const int n = std::min (buffer.getNumChannels(), numChannels);
    const int samples = buffer.getNumSamples();

    for (int c = 0; c < n; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, samples);

    // Each level match measures its result, which is the next slot's input.
    double knownEnergy = -1.0;
    for (auto& slot : slots)
        knownEnergy = slot.process (buffer, knownEnergy);

    if (! trimGain.isSmoothing() && ! mixAmount.isSmoothing())
    {
        // Steady controls: the same per-sample formula with constants, which vectorises.
        const float t = trimGain.getTargetValue();
        const float m = mixAmount.getTargetValue();
        for (int c = 0; c < n; ++c)
        {
            float* const out = buffer.getWritePointer (c);
            const float* const in = dryBuffer.getReadPointer (c);
            // The trim scales only the processed part. With m = 0.25, t = 0.8, a dry sample of 0.4
            // and a processed one of 0.5, the result is 0.4 * 0.75 + 0.5 * 0.8 * 0.25 = 0.4.
            for (int s = 0; s < samples; ++s)
                out[s] = in[s] * (1.0f - m) + out[s] * t * m;
        }
    }
    else
    {
        // Samples form the outer loop because getNextValue advances the ramp: one step per sample,
        // shared by the channels, keeps them at equal gain.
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
    // Moves each glide on by a whole block, even while its cut is off. The filters then use the
    // value reached at the block's end as one fixed cutoff for the block.
    lowCutHz.skip (samples);
    highCutHz.skip (samples);

    if (lowCutOn && highCutOn && n == 2)
        runBothCuts (buffer, samples);
    else
    {
        if (lowCutOn)
            runCut (lowCutFilter, lowCutHz.getCurrentValue(), buffer, n, samples);
        if (highCutOn)
            runCut (highCutFilter, highCutHz.getCurrentValue(), buffer, n, samples);
    }

    limiter.process (buffer, samples);
}

void FxChain::setCutoff (TptFilter& filter, float hz) const
{
    // Below 40 kHz sample rates 20 kHz lies past Nyquist, where the filter turns unstable.
    const float ceilingHz = std::min (20000.0f, 0.49f * (float) sampleRate);
    // At 32 kHz the ceiling is 0.49 * 32000 = 15680 Hz, so a request for 20000 Hz is set to 15680.
    filter.setCutoffFrequency (juce::jlimit (20.0f, ceilingHz, hz));
}

void FxChain::runCut (TptFilter& filter, float hz, juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    setCutoff (filter, hz);

    if (channels == 2)
    {
        filter.process (buffer.getWritePointer (0), buffer.getWritePointer (1), samples);
        return;
    }

    for (int c = 0; c < channels; ++c)
        filter.process (c, buffer.getWritePointer (c), samples);
}

// The low cut and then the high cut on both channels in one pass: each sample goes through the
// same two filters in the same order, but the four recursions overlap in the core instead of
// running one filter's block after the other's.
void FxChain::runBothCuts (juce::AudioBuffer<float>& buffer, int samples)
{
    setCutoff (lowCutFilter, lowCutHz.getCurrentValue());
    setCutoff (highCutFilter, highCutHz.getCurrentValue());

    using Type = TptFilter::Type;
    // The merged loop below keeps only the high-pass output of the first filter and the low-pass
    // output of the second, so other types go through the filters' own process.
    if (lowCutFilter.getType() != Type::highpass || highCutFilter.getType() != Type::lowpass)
    {
        lowCutFilter.process (buffer.getWritePointer (0), buffer.getWritePointer (1), samples);
        highCutFilter.process (buffer.getWritePointer (0), buffer.getWritePointer (1), samples);
        return;
    }

    const auto lo = lowCutFilter.getCoefficients();
    const auto hi = highCutFilter.getCoefficients();
    float* const left = buffer.getWritePointer (0);
    float* const right = buffer.getWritePointer (1);
    // The state is worked on in local copies, which have to be written back after the loop;
    // otherwise the next block would resume from old state and click.
    float lo1[2] { lowCutFilter.s1[0], lowCutFilter.s1[1] }, lo2[2] { lowCutFilter.s2[0], lowCutFilter.s2[1] };
    float hi1[2] { highCutFilter.s1[0], highCutFilter.s1[1] }, hi2[2] { highCutFilter.s2[0], highCutFilter.s2[1] };

    // The high-pass output of the low cut into the high cut, whose low-pass output is kept.
    const auto tick = [&] (float x, int c)
    {
        float loHP, loBP, loLP, hiHP, hiBP, hiLP;
        TptStep::step (x, lo1[c], lo2[c], lo.g, lo.h, lo.gPlusR2, loHP, loBP, loLP);
        TptStep::step (loHP, hi1[c], hi2[c], hi.g, hi.h, hi.gPlusR2, hiHP, hiBP, hiLP);
        return hiLP;
    };

    for (int i = 0; i < samples; ++i)
    {
        left[i] = tick (left[i], 0);
        right[i] = tick (right[i], 1);
    }

    for (int c = 0; c < 2; ++c)
    {
        lowCutFilter.s1[(size_t) c] = lo1[c];
        lowCutFilter.s2[(size_t) c] = lo2[c];
        highCutFilter.s1[(size_t) c] = hi1[c];
        highCutFilter.s2[(size_t) c] = hi2[c];
    }
}
