#pragma once

// One instance of the LV2 plug-in: the processor behind control ports that hosts own, the
// latency port, the host's enable switch, the transport and the state extension.
#include "core/PluginProcessor.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <limits>

class Lv2Instance : private juce::AudioPlayHead
{
public:
    Lv2Instance (double sampleRate, int maximumBlockLength, const LV2_URID_Map& map,
                 const juce::File& presetFolder = QuillonFxAudioProcessor::defaultUserPresetFolder());
    ~Lv2Instance() override;

    void connect (uint32_t port, void* data);
    void activate();
    void run (uint32_t samples);

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    QuillonFxAudioProcessor processor;

private:
    void applyControlPorts();
    void readTransport (const LV2_Atom_Object& position);
    juce::Optional<PositionInfo> getPosition() const override;

    const int blockLength;
    juce::AudioBuffer<float> work;
    juce::MidiBuffer noMidi;

    std::array<const float*, Lv2Ports::numChannels> inputs {};
    std::array<float*, Lv2Ports::numChannels> outputs {};
    std::array<const float*, ParameterIds::numParameters> controls {};
    std::array<juce::RangedAudioParameter*, ParameterIds::numParameters> parameters {};
    // The port values last applied, so that only a host's changes reach the parameters and a
    // change made elsewhere (a state, a program, the editor) stands until the host moves its port.
    std::array<float, ParameterIds::numParameters> applied {};
    float appliedEnabled = std::numeric_limits<float>::quiet_NaN();
    const float* enabledPort = nullptr;
    float* latencyPort = nullptr;
    const LV2_Atom_Sequence* timePort = nullptr;
    bool firstRun = true;

    PositionInfo position;
    bool hostSendsTransport = false;

    struct Urids
    {
        LV2_URID atomString, atomInt, atomFloat, atomDouble, atomLong, atomObject, atomBlank;
        LV2_URID state, program;
        LV2_URID timePosition, timeBpm, timeSpeed, timeBar, timeBarBeat, timeBeatsPerBar, timeBeatUnit;
    } urids;
};
