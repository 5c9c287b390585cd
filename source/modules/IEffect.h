#pragma once

// The interface every effect module implements; a slot owns one instance of each.
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

class IEffect
{
public:
    IEffect() = default;
    IEffect (const IEffect&) = default;
    IEffect& operator= (const IEffect&) = default;
    virtual ~IEffect() = default;

    // Allocates and sizes everything for this rate, maximum block size and channel count;
    // after it the module never allocates.
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    // Returns to silence: clears delay lines, filter states and envelopes. Tone controls jump to
    // their targets; level controls keep ramping from where they are unless the module says so.
    virtual void reset() = 0;

    // Processes the block in place, all channels and samples, without allocating or locking.
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;
};
