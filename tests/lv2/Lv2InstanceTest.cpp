// The LV2 instance as a host drives it: control ports it owns, the enable switch, the transport,
// blocks in place and longer than announced, and the state interface.
#include "lv2/Lv2Instance.h"
#include "core/FactoryPresets.h"
#include "support/Signals.h"
#include "support/TempFolder.h"

// The framework's copy of the LV2 headers, which comes first on the include path, trips -Wparentheses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/time/time.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace
{
// Stands in for the host's URI mapping. The feature holds this object's address, so the object has
// to stay where it was built.
struct UridMap
{
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                           {
                               auto& all = static_cast<UridMap*> (h)->ids;
                               // Numbers start at 1, as 0 is not a valid URID. emplace leaves a
                               // known URI alone, so asking again returns its first number.
                               return all.emplace (uri, (LV2_URID) all.size() + 1).first->second;
                           } };
    LV2_URID operator() (const char* uri) { return feature.map (feature.handle, uri); }
};

constexpr int blockLength = 256;
constexpr size_t bypassIndex = ParameterIds::numParameters - 1;

// One instance with host-owned port buffers holding the Turtle's defaults, which are the values
// a new processor holds.
struct Host
{
    // Members are built in this order, and the instance takes the map and the folder, so both have
    // to come before it.
    test::TempFolder presets;
    UridMap urids;
    Lv2Instance instance { 48000.0, blockLength, urids.feature, presets.folder };
    // The instance is given the addresses of these members, so a test changes a port by writing
    // here and the next run() picks it up.
    std::array<float, ParameterIds::numParameters> controls {};
    // The latency starts at a value no plug-in reports, so a test can tell whether the instance
    // wrote the port.
    float latency = -1.0f, enabled = 1.0f;
    juce::AudioBuffer<float> in { 2, blockLength }, out { 2, blockLength };

    Host()
    {
        for (size_t i = 0; i < controls.size(); ++i)
        {
            // Each port starts at the processor's current value, so the first run has no change to
            // make beyond what a test writes.
            controls[i] = plain ((int) i);
            instance.connect (Lv2Ports::firstParameter + (uint32_t) i, &controls[i]);
        }
        instance.connect (Lv2Ports::latency, &latency);
        instance.connect (Lv2Ports::enabled, &enabled);
        connectAudio (in, out);
        instance.activate();
    }

    void connectAudio (juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
    {
        // Can be called again to move the audio ports, also with one buffer as both input and
        // output.
        for (uint32_t c = 0; c < 2; ++c)
        {
            instance.connect (Lv2Ports::audioIn + c, input.getWritePointer ((int) c));
            instance.connect (Lv2Ports::audioOut + c, output.getWritePointer ((int) c));
        }
    }

    juce::RangedAudioParameter& parameter (int index) { return *dynamic_cast<juce::RangedAudioParameter*> (instance.processor.getParameters()[index]); }
    // Control ports carry plain values such as -7.5, not the normalised 0 to 1 the parameter
    // object holds.
    float plain (int index) { return parameter (index).convertFrom0to1 (parameter (index).getValue()); }
    float& control (const juce::String& id)
    {
        // Returns the host's side of a parameter, to be written before run(). An unknown id fails
        // the test, and the first port is returned only because a reference has to refer to
        // something.
        for (int i = 0; i < (int) controls.size(); ++i)
            if (parameter (i).getParameterID() == id)
                return controls[(size_t) i];
        ADD_FAILURE() << id;
        return controls[0];
    }
    // The processor's side of the same parameter, also as a plain value, so it can be compared
    // with a port directly.
    float value (const juce::String& id) { return *instance.processor.parameters.getRawParameterValue (id); }

    void run (uint32_t samples = blockLength) { instance.run (samples); }
};

// A state store that keeps what the plug-in saves, by key, and hands it back on restore.
struct StateStore
{
    struct Entry
    {
        std::string bytes;
        uint32_t type;
    };
    std::map<uint32_t, Entry> entries;

    static LV2_State_Status store (LV2_State_Handle h, uint32_t key, const void* value, size_t size, uint32_t type, uint32_t)
    {
        // The value is copied, with its length given because it may contain zero bytes. Saving a
        // key again replaces its entry.
        static_cast<StateStore*> (h)->entries[key] = { std::string (static_cast<const char*> (value), size), type };
        return LV2_STATE_SUCCESS;
    }

    static const void* retrieve (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& all = static_cast<StateStore*> (h)->entries;
        const auto it = all.find (key);
        // A null result tells the plug-in that the key was never saved; the size, type and flags
        // are then left unset.
        if (it == all.end())
            return nullptr;
        *size = it->second.bytes.size();
        *type = it->second.type;
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        // The pointer refers to the stored copy, so the store has to outlive the restore call.
        return it->second.bytes.data();
    }
};

// Two processors, or two moments of one, are compared by the bytes of their saved state.
juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

TEST (Lv2Instance, PortsCarryTheHostsValuesIntoTheProcessor)
{
    Host host;
    host.control ("mod0_type") = 6.0f;
    host.control ("mod0_amt") = 0.25f;
    host.control ("mod2_style") = 3.0f;
    host.control ("mod4_mute") = 1.0f;
    host.control ("output_trim") = -7.5f;
    host.control ("cut_hi") = 0.4f;
    host.run();

    // All ports are compared, not only those set above, so a value that landed on a neighbouring
    // parameter shows up too.
    for (int i = 0; i < (int) host.controls.size(); ++i)
        EXPECT_FLOAT_EQ (host.plain (i), host.controls[(size_t) i]) << host.parameter (i).getParameterID();
    EXPECT_FLOAT_EQ (host.value ("output_trim"), -7.5f);
    EXPECT_EQ (host.latency, 144.0f);
}

TEST (Lv2Instance, ChangesMadeElsewhereStandUntilTheHostMovesThatPort)
{
    // The first run lets the instance see the ports' starting values, which then stay as they are
    // while the program changes underneath.
    Host host;
    host.run();

    // A program or state restored behind the host's back must not be undone by ports that
    // still hold the old values.
    const int molasses = 22;
    // Makes sure the index still means this program, since the values expected further down are
    // taken from it.
    ASSERT_EQ (FactoryPresets::all()[molasses].name, "Molasses");
    host.instance.processor.setCurrentProgram (molasses);
    const auto programState = stateOf (host.instance.processor);
    host.run();
    // A second run catches ports that are applied one block late.
    host.run();
    EXPECT_EQ (stateOf (host.instance.processor), programState);

    // Only this port moves. The other two parameters checked have to keep the program's values,
    // although their ports still hold the older ones.
    host.control ("mod1_p2") = 0.125f;
    host.run();
    EXPECT_FLOAT_EQ (host.value ("mod1_p2"), 0.125f);
    EXPECT_FLOAT_EQ (host.value ("mod0_amt"), 0.9f);
    EXPECT_FLOAT_EQ (host.value ("mod0_p1"), 0.45f);

    // A port value outside the range is clamped; one that is not a number is ignored.
    host.control ("output_trim") = 100.0f;
    // The chain mix was 1 before, so reading 1 afterwards shows that the value was left alone.
    host.control ("chain_mix") = std::nanf ("");
    host.run();
    EXPECT_FLOAT_EQ (host.value ("output_trim"), 6.0f);
    EXPECT_FLOAT_EQ (host.value ("chain_mix"), 1.0f);
}

TEST (Lv2Instance, EnabledPortAndBypassPortDriveOneBypass)
{
    struct Step
    {
        float bypass, enabled;
        bool bypassed;
    };
    // The steps move one port or both at a time. The processor is bypassed when the bypass port is
    // on or the enabled port is off, so with both saying so, switching enabled back on does not
    // end the bypass.
    const Step steps[] = { { 0, 1, false }, { 0, 0, true }, { 1, 0, true }, { 1, 1, true }, { 0, 1, false } };

    Host host;
    for (const auto& step : steps)
    {
        host.controls[bypassIndex] = step.bypass;
        host.enabled = step.enabled;
        host.run();
        EXPECT_EQ (host.value ("bypass") > 0.5f, step.bypassed) << step.bypass << " " << step.enabled;
    }

    // The editor's bypass stands while neither port moves.
    host.parameter ((int) bypassIndex).setValueNotifyingHost (1.0f);
    // The ports still hold 0 and 1 from the last step, which on their own would mean not bypassed.
    host.run();
    EXPECT_GT (host.value ("bypass"), 0.5f);
}

TEST (Lv2Instance, DisabledFromTheFirstBlockIsBypassedWithoutAFade)
{
    Host host;
    // Set before the first run, so the instance has not yet rendered anything that it could fade
    // from.
    host.enabled = 0.0f;
    host.control ("mod0_type") = 1.0f;
    host.control ("mod0_amt") = 1.0f;
    const auto input = test::noise (2, blockLength);
    host.in.makeCopyOf (input);
    host.run();

    // What the processor passes when it starts out bypassed.
    test::TempFolder presets;
    QuillonFxAudioProcessor bypassed (presets.folder);
    bypassed.parameters.getParameter ("bypass")->setValueNotifyingHost (1.0f);
    // Preparing comes after the bypass is set, so this processor starts out bypassed and does not
    // switch during the block.
    bypassed.prepareToPlay (48000.0, blockLength);
    auto expected = input;
    juce::MidiBuffer midi;
    bypassed.processBlock (expected, midi);

    EXPECT_TRUE (test::identical (host.out, expected));
}

TEST (Lv2Instance, ReactivatedInstanceStartsWithoutTheTailsOfBefore)
{
    Host host;
    host.control ("mod0_type") = 6.0f;
    host.control ("mod0_amt") = 1.0f;
    host.control ("mod0_p2") = 0.9f;
    host.in.makeCopyOf (test::noise (2, blockLength));
    // Twenty blocks are 5120 samples, about 107 ms, which gives the effect time to build up a
    // tail.
    for (int b = 0; b < 20; ++b)
        host.run();

    // Activated again without a new instance, so anything left in the effect's memory would sound
    // in the silent blocks below.
    host.instance.activate();
    host.in.clear();
    for (int b = 0; b < 20; ++b)
    {
        host.run();
        // The limit is exactly zero, so even a very quiet remainder fails.
        ASSERT_EQ (host.out.getMagnitude (0, blockLength), 0.0f) << "block " << b;
    }
}

TEST (Lv2Instance, InPlaceAndOverLongBlocksRenderAsAnnouncedBlocks)
{
    const auto input = test::noise (2, blockLength * 5);

    Host reference;
    reference.control ("mod0_type") = 6.0f;
    reference.control ("mod0_amt") = 0.7f;
    juce::AudioBuffer<float> expected (2, input.getNumSamples());
    // The reference keeps to the announced length: five runs of 256 samples with separate input
    // and output buffers.
    for (int start = 0; start < input.getNumSamples(); start += blockLength)
    {
        for (int c = 0; c < 2; ++c)
            reference.in.copyFrom (c, 0, input, c, start, blockLength);
        reference.run();
        for (int c = 0; c < 2; ++c)
            expected.copyFrom (c, start, reference.out, c, 0, blockLength);
    }

    Host host;
    host.control ("mod0_type") = 6.0f;
    host.control ("mod0_amt") = 0.7f;
    // A copy, as rendering in place overwrites it.
    auto buffer = input;
    host.connectAudio (buffer, buffer);
    // One call with 1280 samples, five times the announced maximum, has to give the same samples
    // as the five separate runs.
    host.run ((uint32_t) buffer.getNumSamples());
    EXPECT_TRUE (test::identical (buffer, expected));
}

TEST (Lv2Instance, TransportReachesTheSlots)
{
    Host host;
    // Atoms need 8-byte alignment, which a vector of 64-bit words provides; the buffer holds 2048
    // bytes.
    std::vector<uint64_t> memory (256);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &host.urids.feature);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (memory.data()), memory.size() * 8);

    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    // Every event in a sequence starts with its time; frame 0 makes the position apply from the
    // first sample of the block.
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, host.urids (LV2_TIME__Position));
    lv2_atom_forge_key (&forge, host.urids (LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, 90.0f);
    lv2_atom_forge_key (&forge, host.urids (LV2_TIME__speed));
    lv2_atom_forge_float (&forge, 1.0f);
    lv2_atom_forge_key (&forge, host.urids (LV2_TIME__bar));
    // The number types differ on purpose with the property: the bar is a long, the beat unit an
    // int and the others floats.
    lv2_atom_forge_long (&forge, 2);
    lv2_atom_forge_key (&forge, host.urids (LV2_TIME__barBeat));
    lv2_atom_forge_float (&forge, 1.5f);
    lv2_atom_forge_key (&forge, host.urids (LV2_TIME__beatsPerBar));
    lv2_atom_forge_float (&forge, 3.0f);
    lv2_atom_forge_key (&forge, host.urids (LV2_TIME__beatUnit));
    lv2_atom_forge_int (&forge, 8);
    // The inner frame is closed before the outer one, as frames nest like a stack.
    lv2_atom_forge_pop (&forge, &object);
    lv2_atom_forge_pop (&forge, &sequence);

    host.instance.connect (Lv2Ports::timeInput, memory.data());
    host.run();
    // A reference, so the checks after the second run see the slot's updated values.
    const auto& slot = host.instance.processor.chain.slots[0];
    EXPECT_DOUBLE_EQ (slot.hostBpm, 90.0);
    EXPECT_TRUE (slot.hostPlaying);
    // Two full bars of 3 beats plus 1.5 are 7.5 eighth notes, or 3.75 quarter notes.
    EXPECT_DOUBLE_EQ (slot.hostPpq, (2 * 3 + 1.5) * 4.0 / 8.0);

    // The next block goes on from where the last one ended, with no new position.
    reinterpret_cast<LV2_Atom_Sequence*> (memory.data())->atom.size = sizeof (LV2_Atom_Sequence_Body);
    host.run();
    // 256 samples at 90 beats per minute add 256 * 1.5 / 48000 = 0.008 quarter notes, so the
    // position becomes 3.758.
    EXPECT_NEAR (slot.hostPpq, 3.75 + blockLength * 90.0 / 60.0 / 48000.0, 1.0e-9);
}

TEST (Lv2Instance, StateRoundTripsAndProgramsApply)
{
    Host first;
    first.control ("mod0_type") = 9.0f;
    first.control ("mod0_p1") = 0.3f;
    // The ports reach the processor only in run(), so without this the saved state would lack both
    // changes.
    first.run();
    StateStore saved;
    ASSERT_EQ (first.instance.save (StateStore::store, &saved), LV2_STATE_SUCCESS);

    Host second;
    // The second instance has not run yet, so its equal state comes from the restore alone.
    ASSERT_EQ (second.instance.restore (StateStore::retrieve, &saved), LV2_STATE_SUCCESS);
    EXPECT_EQ (stateOf (second.instance.processor), stateOf (first.instance.processor));

    // A preset names a factory program; one out of range or of the wrong type changes nothing.
    const auto before = stateOf (second.instance.processor);
    const auto program = second.urids (Lv2Ports::programKey);
    // The index 3 in the last case would be acceptable as an integer, so there only the type is
    // wrong.
    for (const auto& [bytes, type] : { std::pair<int32_t, const char*> { 31, LV2_ATOM__Int }, { -1, LV2_ATOM__Int }, { 3, LV2_ATOM__Float } })
    {
        StateStore preset;
        // The store holds raw bytes, so the index is kept as the four bytes of an int32_t under
        // the program key.
        preset.entries[program] = { std::string (reinterpret_cast<const char*> (&bytes), sizeof (bytes)), second.urids (type) };
        EXPECT_NE (second.instance.restore (StateStore::retrieve, &preset), LV2_STATE_SUCCESS) << bytes;
        // The state is compared after each refusal, because an error result alone would not show
        // that nothing was applied.
        EXPECT_EQ (stateOf (second.instance.processor), before);
    }

    StateStore molasses;
    const int32_t index = 22;
    molasses.entries[program] = { std::string (reinterpret_cast<const char*> (&index), sizeof (index)), second.urids (LV2_ATOM__Int) };
    ASSERT_EQ (second.instance.restore (StateStore::retrieve, &molasses), LV2_STATE_SUCCESS);
    EXPECT_EQ (second.instance.processor.getCurrentProgram(), 22);
    // The current program's number could change without its values, so one value is checked as
    // well.
    EXPECT_FLOAT_EQ (second.value ("mod0_amt"), 0.9f);

    // With no entries every lookup returns null, which has to be reported as a missing property,
    // not as success.
    StateStore empty;
    EXPECT_EQ (second.instance.restore (StateStore::retrieve, &empty), LV2_STATE_ERR_NO_PROPERTY);
}
