/*
 * Adapts the audio processor to LV2: what the host connects to the ports becomes transport data,
 * parameter changes and audio, and the processor's state is stored and fetched as text. run works
 * in a fixed order: time events, control ports, audio in pieces no longer than the prepared block
 * length, then the latency. The instance is also the processor's play head, so what readTransport
 * stores is what getPosition returns during processBlock.
 */
#include "lv2/Lv2Instance.h"

#include <lv2/time/time.h>

#include <cmath>
#include <cstring>

namespace
{
// The atom utilities' own iteration macros do not compile cleanly with our warnings on.
uint32_t padded (uint32_t size) { return (size + 7u) & ~7u; }

// Visits the events in order and stops at the first whose header or body would run past the end,
// so a cut-off sequence yields only its whole events. Bodies are padded to 8 bytes: one of 13
// bytes moves the pointer on by (13 + 7) & ~7 = 16 after the header.
template <typename Visit>
void forEachEvent (const LV2_Atom_Sequence& sequence, Visit&& visit)
{
    const auto* at = reinterpret_cast<const uint8_t*> (&sequence.body + 1);
    // atom.size includes the sequence's own body header, so the end is measured from the start of
    // that header, while the events begin after it.
    const auto* end = reinterpret_cast<const uint8_t*> (&sequence.body) + sequence.atom.size;
    while (at + sizeof (LV2_Atom_Event) <= end)
    {
        const auto& event = *reinterpret_cast<const LV2_Atom_Event*> (at);
        if (at + sizeof (LV2_Atom_Event) + event.body.size > end)
            return;
        visit (event);
        at += sizeof (LV2_Atom_Event) + padded (event.body.size);
    }
}

// Searches the object's properties in order and returns the first with this key, or null if there
// is none or the data is cut off before it. The result points into the object itself, so it is
// valid only as long as the host's buffer.
const LV2_Atom* property (const LV2_Atom_Object& object, LV2_URID key)
{
    const auto* at = reinterpret_cast<const uint8_t*> (&object.body + 1);
    const auto* end = reinterpret_cast<const uint8_t*> (&object.body) + object.atom.size;
    while (at + sizeof (LV2_Atom_Property_Body) <= end)
    {
        const auto& entry = *reinterpret_cast<const LV2_Atom_Property_Body*> (at);
        if (at + sizeof (LV2_Atom_Property_Body) + entry.value.size > end)
            return nullptr;
        if (entry.key == key)
            return &entry.value;
        at += sizeof (LV2_Atom_Property_Body) + padded (entry.value.size);
    }
    return nullptr;
}

// Converts from whichever of the four number types the atom holds. A null atom or another type
// leaves result untouched, but NaN or infinity is written to it before false is returned, so
// callers have to go by the return value.
template <typename Number>
bool readNumber (const LV2_Atom* atom, Number& result, LV2_URID floatType, LV2_URID doubleType, LV2_URID intType, LV2_URID longType)
{
    if (atom == nullptr)
        return false;
    if (atom->type == floatType)
        result = (Number) reinterpret_cast<const LV2_Atom_Float*> (atom)->body;
    else if (atom->type == doubleType)
        result = (Number) reinterpret_cast<const LV2_Atom_Double*> (atom)->body;
    else if (atom->type == intType)
        result = (Number) reinterpret_cast<const LV2_Atom_Int*> (atom)->body;
    else if (atom->type == longType)
        result = (Number) reinterpret_cast<const LV2_Atom_Long*> (atom)->body;
    else
        return false;
    return std::isfinite ((double) result);
}
} // namespace

Lv2Instance::Lv2Instance (double sampleRate, int maximumBlockLength, const LV2_URID_Map& map, const juce::File& presetFolder)
    : processor (presetFolder)
    , blockLength (std::max (1, maximumBlockLength))
    , work ((int) Lv2Ports::numChannels, blockLength)
{
    // Mapping happens once here, so run only compares integers. The list below is positional and
    // has to keep the order of the fields in urids.
    const auto id = [&map] (const char* uri)
    { return map.map (map.handle, uri); };
    urids = { id (LV2_ATOM__String), id (LV2_ATOM__Int), id (LV2_ATOM__Float), id (LV2_ATOM__Double), id (LV2_ATOM__Long), id (LV2_ATOM__Object), id (LV2_ATOM__Blank),
              id (Lv2Ports::stateKey), id (Lv2Ports::programKey),
              id (LV2_TIME__Position), id (LV2_TIME__beatsPerMinute), id (LV2_TIME__speed), id (LV2_TIME__bar), id (LV2_TIME__barBeat), id (LV2_TIME__beatsPerBar), id (LV2_TIME__beatUnit) };

    const auto& all = processor.getParameters();
    for (size_t i = 0; i < parameters.size(); ++i)
        parameters[i] = dynamic_cast<juce::RangedAudioParameter*> (all[(int) i]);
    // NaN differs in its bits from an ordinary port value, so the first run applies a connected
    // port even if it holds 0.
    applied.fill (std::nanf (""));

    processor.setPlayHead (this);
    // prepareToPlay does not record the rate for the base class; this call does, and activate and
    // run later read it back through getSampleRate.
    processor.setRateAndBufferSizeDetails (sampleRate, blockLength);
    processor.prepareToPlay (sampleRate, blockLength);
}

Lv2Instance::~Lv2Instance()
{
    // The play head is this object, so the processor has to forget it before it goes.
    processor.setPlayHead (nullptr);
    processor.releaseResources();
}

// The port groups are numbered in ascending order, so each range test needs only its upper bound,
// and subtracting the group's first number gives the array index. Only the pointer is kept; its
// contents are read in run. Unknown port numbers are ignored.
void Lv2Instance::connect (uint32_t port, void* data)
{
    if (port < Lv2Ports::audioOut)
        inputs[port - Lv2Ports::audioIn] = static_cast<const float*> (data);
    else if (port < Lv2Ports::firstParameter)
        outputs[port - Lv2Ports::audioOut] = static_cast<float*> (data);
    else if (port < Lv2Ports::latency)
        controls[port - Lv2Ports::firstParameter] = static_cast<const float*> (data);
    else if (port == Lv2Ports::latency)
        latencyPort = static_cast<float*> (data);
    else if (port == Lv2Ports::enabled)
        enabledPort = static_cast<const float*> (data);
    else if (port == Lv2Ports::timeInput)
        timePort = static_cast<const LV2_Atom_Sequence*> (data);
}

void Lv2Instance::activate()
{
    // A host re-activates an instance to start it afresh: no tails of what it ran before.
    if (! firstRun)
        processor.prepareToPlay (processor.getSampleRate(), blockLength);
    firstRun = true;
}

void Lv2Instance::applyControlPorts()
{
    // Bypass is the last parameter and stays out of the loop, because it is combined with the
    // enabled port further down.
    constexpr size_t bypassIndex = ParameterIds::numParameters - 1;
    // Equal bits, so that a NaN from the host counts as seen and is not applied again.
    const auto changed = [] (const float* port, float& last)
    {
        if (port == nullptr || std::memcmp (port, &last, sizeof (float)) == 0)
            return false;
        last = *port;
        return true;
    };

    for (size_t i = 0; i < bypassIndex; ++i)
    {
        // changed comes first because it records the value that the finite test then reads. A
        // value that is turned down is therefore not looked at again until the port moves.
        if (! changed (controls[i], applied[i]) || parameters[i] == nullptr || ! std::isfinite (applied[i]))
            continue;

        // The framework's own plug-in wrappers set parameters from the audio thread this way:
        // the value reaches the processor's atomics and the saved state at once. The listener
        // lock it takes is free but for the moments an editor attaches or detaches.
        auto& parameter = *parameters[i];
        parameter.setValueNotifyingHost (parameter.convertTo0to1 (applied[i]));
    }

    // The host's switch and our own bypass port drive the same crossfade: either one bypasses.
    const bool bypassMoved = changed (controls[bypassIndex], applied[bypassIndex]);
    if (! (changed (enabledPort, appliedEnabled) || bypassMoved))
        return;

    // Comparisons with NaN are false, so a NaN on either port does not cause a bypass.
    const bool shouldBypass = applied[bypassIndex] > 0.5f || appliedEnabled < 0.5f;
    auto& bypass = *parameters[bypassIndex];
    // A port move that leaves the combined state as it was sends no notification.
    if (shouldBypass != (bypass.getValue() > 0.5f))
        bypass.setValueNotifyingHost (shouldBypass ? 1.0f : 0.0f);
}

// An event may carry only some of the properties. A missing tempo or speed keeps the last known
// one, while the beats per bar and the beat unit fall back to 4.
void Lv2Instance::readTransport (const LV2_Atom_Object& object)
{
    const auto* bpm = property (object, urids.timeBpm);
    const auto* speed = property (object, urids.timeSpeed);
    const auto* bar = property (object, urids.timeBar);
    const auto* barBeat = property (object, urids.timeBarBeat);
    const auto* beatsPerBar = property (object, urids.timeBeatsPerBar);
    const auto* beatUnit = property (object, urids.timeBeatUnit);

    const auto number = [this] (const LV2_Atom* atom, double fallback)
    {
        double value = fallback;
        return readNumber (atom, value, urids.atomFloat, urids.atomDouble, urids.atomInt, urids.atomLong) ? value : fallback;
    };

    hostSendsTransport = true;
    const double tempo = number (bpm, position.getBpm().orFallback (120.0));
    // A tempo of 0 or less is dropped, and the previous one stays.
    if (tempo > 0.0)
        position.setBpm (tempo);
    // Speed 0 and reverse playback both count as stopped.
    position.setIsPlaying (number (speed, position.getIsPlaying() ? 1.0 : 0.0) > 0.0);

    // Bars and beats count in the host's beat unit; the processor wants quarter notes.
    const double perBar = number (beatsPerBar, 4.0);
    const double unit = number (beatUnit, 4.0);
    // Bar 2, beat 3 in 6/8 gives (2 * 6 + 3) * 4 / 8 = 7.5 quarter notes. Unless both bar and beat
    // are sent, the position stays as it was.
    if (bar != nullptr && barBeat != nullptr && perBar > 0.0 && unit > 0.0)
        position.setPpqPosition ((number (bar, 0.0) * perBar + number (barBeat, 0.0)) * 4.0 / unit);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> Lv2Instance::getPosition() const
{
    // Until a time event has arrived the result is empty, which lets the processor tell a host
    // without transport from one that is stopped.
    if (! hostSendsTransport)
        return {};
    return position;
}

void Lv2Instance::run (uint32_t samples)
{
    if (timePort != nullptr)
    {
        forEachEvent (*timePort, [this] (const LV2_Atom_Event& event)
                      {
                          const auto& body = event.body;
                          // The size is tested before the cast, because a body shorter than the
                          // object header has no otype to read.
                          if ((body.type != urids.atomObject && body.type != urids.atomBlank) || body.size < sizeof (LV2_Atom_Object_Body))
                              return;
                          const auto& object = *reinterpret_cast<const LV2_Atom_Object*> (&body);
                          if (object.body.otype == urids.timePosition)
                              readTransport (object); });
    }

    // Comes before the audio, so new values hold for this block, and before the firstRun step,
    // which reads the bypass parameter set here. With samples at 0 the ports are still applied.
    applyControlPorts();

    if (firstRun)
    {
        // A new or re-activated instance starts in the host's bypass state, not fading into it.
        processor.bypassGain.setCurrentAndTargetValue (parameters.back()->getValue() > 0.5f ? 0.0f : 1.0f);
        firstRun = false;
    }

    // If a single audio port is unconnected, the whole loop below is skipped.
    const bool connected = std::all_of (inputs.begin(), inputs.end(), [] (auto* p)
                                        { return p != nullptr; })
                           && std::all_of (outputs.begin(), outputs.end(), [] (auto* p)
                                           { return p != nullptr; });

    // Hosts may pass one buffer as input and output, and longer blocks than they announced.
    for (uint32_t start = 0; connected && start < samples; start += (uint32_t) blockLength)
    {
        // The last piece may be shorter: 1000 samples at a block length of 512 run as 512 and 488.
        const auto length = (int) std::min<uint32_t> ((uint32_t) blockLength, samples - start);
        for (size_t c = 0; c < Lv2Ports::numChannels; ++c)
            work.copyFrom ((int) c, 0, inputs[c] + start, length);

        // Wraps the memory of work without copying, so the processor works in place and sees
        // exactly length samples.
        juce::AudioBuffer<float> piece (work.getArrayOfWritePointers(), (int) Lv2Ports::numChannels, length);
        processor.processBlock (piece, noMidi);

        for (size_t c = 0; c < Lv2Ports::numChannels; ++c)
            std::memcpy (outputs[c] + start, work.getReadPointer ((int) c), sizeof (float) * (size_t) length);

        if (hostSendsTransport && position.getIsPlaying())
            position.setPpqPosition (*position.getPpqPosition() + length * *position.getBpm() / 60.0 / processor.getSampleRate());
    }

    if (latencyPort != nullptr)
        *latencyPort = (float) processor.getLatencySamples();
}

LV2_State_Status Lv2Instance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    const auto text = block.toBase64Encoding();
    // The size includes the closing zero, as an LV2 string requires. The flags tell the host that
    // the value can be copied as plain bytes and moved between machines.
    return store (handle, urids.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, urids.atomString, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

LV2_State_Status Lv2Instance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    // Presets name a factory program; the host sets the ports from the preset's values as well.
    if (const auto* data = retrieve (handle, urids.program, &size, &type, &flags))
    {
        // Starting at -1 sends a wrong type or size into the range check below, which turns it
        // down just like a bad index.
        int32_t index = -1;
        if (type == urids.atomInt && size == sizeof (index))
            std::memcpy (&index, data, sizeof (index));
        if (index < 0 || index >= processor.getFactoryPresetCount())
            return LV2_STATE_ERR_BAD_TYPE;
        processor.setCurrentProgram (index);
        return LV2_STATE_SUCCESS;
    }

    const auto* data = static_cast<const char*> (retrieve (handle, urids.state, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != urids.atomString)
        return LV2_STATE_ERR_BAD_TYPE;

    // The text is base64, so it can hold no terminator of its own before the end.
    juce::MemoryBlock block;
    // The length stops at size or at a closing zero, whichever comes first, so text stored with or
    // without one decodes alike.
    if (! block.fromBase64Encoding (juce::String::fromUTF8 (data, (int) strnlen (data, size))))
        return LV2_STATE_ERR_UNKNOWN;
    // Reached only once the text has been decoded, so a damaged one leaves the processor's present
    // state in place.
    processor.setStateInformation (block.getData(), (int) block.getSize());
    return LV2_STATE_SUCCESS;
}
