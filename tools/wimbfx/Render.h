#pragma once

// Offline rendering of an audio file through the processor, as a host would play it.
#include "CommandLine.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace wimbfx
{
// A play head that reports the tempo and position a render asks for.
class RenderPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override;

    std::optional<double> tempo;
    bool playing = false;
    double sampleRate = 44100.0;
    juce::int64 samplePosition = 0;
};

// Returns the exit status; messages go to stderr.
int render (const Command& command);
} // namespace wimbfx
