// Replaces the global allocator of this binary, and C's malloc family the framework's buffers
// use, to prove the audio callback never allocates. Only the counting thread's calls count.
#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "lv2/Lv2Instance.h"
#include "support/RackAutomation.h"
#include "support/Signals.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
// The framework's copy of the LV2 headers, which comes first on the include path, trips -Wparentheses.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#pragma GCC diagnostic pop
#include <lv2/time/time.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <new>
#include <string>

namespace
{
// Raised only around the measured call, so set-up and gtest's own messages on the same thread stay
// out of the count. Both variables are constant-initialised, so the hooks below work even for
// allocations made before main.
thread_local bool counting = false;
std::atomic<long> allocations { 0 };

// Where malloc is replaced too, one plain new counts twice, here and in malloc. The tests
// therefore compare with zero or a lower bound, not an exact number.
void* allocate (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, while operator new has to return a real pointer, so
    // an empty request asks for one byte.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    // Alignment is raised to at least a pointer's size and the size rounded up to a multiple of
    // it: 100 bytes aligned to 64 become 128.
    const auto a = std::max ((std::size_t) alignment, sizeof (void*));
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

// glibc's own entry points; the sanitizers replace the malloc family themselves.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define WIMBFX_SANITIZED_ALLOCATOR 1
#endif
#endif
#if ! defined(WIMBFX_SANITIZED_ALLOCATOR) && defined(__GLIBC__)
// The replacements forward to glibc's internal names because calling malloc from inside malloc
// would recurse without end. free is left alone, as the memory still comes from glibc's own heap.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        if (counting)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        if (counting)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_calloc (count, size);
    }

    // Each call counts, even one that could resize the block in place, so a buffer regrown on the
    // audio thread shows up.
    void* realloc (void* p, std::size_t size)
    {
        if (counting)
            allocations.fetch_add (1, std::memory_order_relaxed);
        return __libc_realloc (p, size);
    }
}
#endif

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wmissing-prototypes" // replacements of the library's own
#endif
void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size) { return allocate (size); }
// The nothrow forms report failure as null instead of throwing. They do no counting themselves;
// the malloc replacement does it where it is compiled in.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every form of delete can end in free because the matching new took its memory from malloc or
// aligned_alloc, and free accepts both. Freeing is not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

namespace
{
// Owns a prepared processor with its preset folder and noise source. Tests change parameters with
// set, which is not counted, then call block, which counts only the processing call.
struct CountedProcessor
{
    // Declared before the processor, which is built from its folder; members are destroyed in
    // reverse, so the folder also outlives the processor.
    test::TempFolder presets;
    QuillonFxAudioProcessor processor { presets.folder };
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer;
    juce::Random random { 42 };
    int channels;

    // Room for blocks up to eight times as long as prepared, as a careless host might send.
    CountedProcessor (double rate = 48000.0, int block = 512, int numChannels = 2)
        : buffer (2, 8 * block), channels (numChannels)
    {
        test::setChannels (processor, channels);
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.prepareToPlay (rate, block);
    }

    // The value runs from 0 to 1, not in the parameter's own units. The lookup result is used
    // unchecked, so the id must exist.
    void set (const juce::String& id, float normalised) { processor.parameters.getParameter (id)->setValueNotifyingHost (normalised); }

    // One block of noise through processBlock, or through the wrapper's bypass call when the
    // host bypasses; returns the allocations it made.
    long block (int samples = 512, bool hostBypassed = false)
    {
        // The view borrows the big buffer's memory instead of copying it, so samples may not
        // exceed eight times the prepared block. It is made before counting starts.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, samples);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                view.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        allocations = 0;
        counting = true;
        if (hostBypassed)
            processor.processBlockBypassed (view, midi);
        else
            processor.processBlock (view, midi);
        counting = false;
        return allocations.load();
    }
};
} // namespace

// Shows that the hooks work at all; without this, the zero counts in the other tests would prove
// nothing.
TEST (RealTime, CounterSeesAllocations)
{
    allocations = 0;
    counting = true;
    // Two allocations at least: the vector object and its storage for 100 floats.
    auto* p = new std::vector<float> (100);
    counting = false;
    delete p;
    EXPECT_GE (allocations.load(), 2);

#if ! defined(WIMBFX_SANITIZED_ALLOCATOR)
    // The framework's audio buffers take their memory from malloc, not from new.
    allocations = 0;
    counting = true;
    juce::AudioBuffer<float> buffer (2, 1000);
    // Growing from 1000 to 5000 samples while keeping the content needs a second block of memory
    // besides the first.
    buffer.setSize (2, 5000, true);
    counting = false;
    EXPECT_GE (allocations.load(), 2);
#endif
}

TEST (RealTime, EveryTypeInEverySlotAllocatesNothing)
{
    CountedProcessor rack;
    for (int type = 0; type < numModuleTypes; ++type)
    {
        for (int s = 0; s < ParameterIds::numSlots; ++s)
        {
            // A choice is set as its index over the highest index, so type 4 becomes 0.25. Slot 2
            // gets p1 0.4 and style 0.5, which spreads the settings over the slots.
            rack.set (ParameterIds::slot (s, "_type"), (float) type / 16.0f);
            rack.set (ParameterIds::slot (s, "_amt"), 0.8f);
            rack.set (ParameterIds::slot (s, "_p1"), (float) s / 5.0f);
            rack.set (ParameterIds::slot (s, "_style"), (float) (s % 5) / 4.0f);
        }
        // Eight blocks are 4096 samples, about 85 ms at 48 kHz, so both the first block after the
        // type change and the ones that follow are checked.
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ (rack.block(), 0) << moduleTypeNames[type];
    }
}

// The random source has a fixed seed, so a failing block number comes up again on the next run.
TEST (RealTime, TypeChangesMutesBypassHostBypassAndShortBlocksAllocateNothing)
{
    CountedProcessor rack;
    for (int b = 0; b < 400; ++b)
    {
        // Message-thread work between blocks, as a host or the editor would do it.
        for (int s = 0; s < ParameterIds::numSlots; ++s)
        {
            rack.set (ParameterIds::slot (s, "_type"), (float) rack.random.nextInt (numModuleTypes) / 16.0f);
            rack.set (ParameterIds::slot (s, "_amt"), rack.random.nextFloat());
            rack.set (ParameterIds::slot (s, "_p1"), rack.random.nextFloat());
            rack.set (ParameterIds::slot (s, "_p2"), rack.random.nextFloat());
            rack.set (ParameterIds::slot (s, "_style"), (float) rack.random.nextInt (5) / 4.0f);
            rack.set (ParameterIds::slot (s, "_mute"), rack.random.nextInt (6) == 0 ? 1.0f : 0.0f);
        }
        // Bypass is on for 3 blocks in 37 and host bypass for 4 in 41. The unequal periods shift
        // against each other, and the two first overlap at blocks 185 to 187.
        rack.set ("bypass", b % 37 < 3 ? 1.0f : 0.0f);
        rack.set ("cut_lo", rack.random.nextFloat() * 0.3f);
        rack.set ("cut_hi", 0.7f + rack.random.nextFloat() * 0.3f);
        rack.set ("output_trim", rack.random.nextFloat());
        rack.set ("chain_mix", rack.random.nextFloat());

        ASSERT_EQ (rack.block (1 + rack.random.nextInt (512), b % 41 >= 20 && b % 41 < 24), 0) << "block " << b;
    }
}

TEST (RealTime, ProgramChangesAndStateRestoresBetweenBlocksAllocateNothingOnTheAudioThread)
{
    CountedProcessor rack;
    juce::MemoryBlock state;
    for (int program = 0; program < FactoryPresets::count; ++program)
    {
        rack.processor.setCurrentProgram (program);
        for (int b = 0; b < 4; ++b)
            ASSERT_EQ (rack.block(), 0) << rack.processor.getProgramName (program);

        // Program 0 saves a state, so there is one to restore when program 3 first asks for it. A
        // restore is followed by the next program change before another block runs.
        if (program % 5 == 0)
            rack.processor.getStateInformation (state);
        if (program % 7 == 3)
            rack.processor.setStateInformation (state.getData(), (int) state.getSize());
    }
}

// Over-long blocks through bypass ramps, at the extreme rates, mono and stereo, with every
// parameter automated and hostile states, broken presets and user presets loaded between blocks.
TEST (RealTime, OverLongBlocksOddFormatsAndHostileLoadsAllocateNothing)
{
    juce::MemoryBlock hostile;
    {
        // The XML is well formed on purpose: the trouble lies in the values, which are not finite
        // or far out of range, not in the syntax.
        const juce::String xml ("<PARAMS><PARAM id=\"mod0_type\" value=\"nan\"/><PARAM id=\"mod1_type\" value=\"1e30\"/><PARAM id=\"mod2_amt\" value=\"-inf\"/></PARAMS>");
        // The inner scope matters: the stream trims the memory block to the bytes written when it
        // is destroyed, so the block is ready only after the brace.
        juce::MemoryOutputStream out (hostile, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xml.getNumBytesAsUTF8());
        out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
        out.writeByte (0);
    }

    for (const double rate : { 8000.0, 44100.0, 384000.0 })
    {
        for (const int channels : { 1, 2 })
        {
            CountedProcessor rack (rate, 256, channels);
            // Leaves one good preset and one cut off in mid-tag in the folder; the refresh is
            // needed to pick up the file written behind the processor's back.
            rack.processor.saveUserPreset ("Mine");
            rack.presets.folder.getChildFile ("Broken.xml").replaceWithText ("<PARAMS><PARAM id=");
            rack.processor.refreshUserPresets();
            test::RackAutomation automation (7);
            // 2048 is eight times the prepared 256 and just fills the buffer; 257 is over by a
            // single sample.
            const int sizes[] = { 256, 2048, 1, 257, 1000, 3 };

            for (int b = 0; b < 120; ++b)
            {
                automation.step (rack.processor);
                // Bypass switches on at blocks of 256, 1 or 1000 samples, and the second bypassed
                // block has 2048, 257 or 3, so all six sizes meet it.
                rack.set ("bypass", b % 10 < 2 ? 1.0f : 0.0f);
                if (b % 15 == 7)
                    rack.processor.setStateInformation (hostile.getData(), (int) hostile.getSize());
                // Alternates between the last two programs: block 11 takes the second to last,
                // block 26 the last.
                if (b % 15 == 11)
                    rack.processor.setCurrentProgram (rack.processor.getNumPrograms() - 1 - b % 2);

                ASSERT_EQ (rack.block (sizes[b % 6]), 0) << rate << " Hz, " << channels << " channels, block " << b;
            }
        }
    }
}

// The LV2 wrapper's run(): host port moves on every parameter, the enable switch, transport
// events, in-place and over-long blocks.
TEST (RealTime, Lv2RunWithPortChangesAllocatesNothing)
{
    std::map<std::string, LV2_URID> ids;
    // Ids start at 1 because LV2 reserves 0, and a known URI keeps its first id. The map allocates
    // when it grows, so a new URI mapped inside run() would be counted.
    LV2_URID_Map map { &ids, [] (LV2_URID_Map_Handle h, const char* uri)
                       {
                           auto& all = *static_cast<std::map<std::string, LV2_URID>*> (h);
                           return all.emplace (uri, (LV2_URID) all.size() + 1).first->second;
                       } };

    test::TempFolder presets;
    Lv2Instance instance (48000.0, 256, map, presets.folder);
    // LV2 ports are pointers into host memory. They are connected once, and writing to this array
    // later is what moves a control.
    std::array<float, ParameterIds::numParameters> controls {};
    float latency = 0.0f, enabled = 1.0f;
    for (uint32_t i = 0; i < controls.size(); ++i)
        instance.connect (Lv2Ports::firstParameter + i, &controls[i]);
    instance.connect (Lv2Ports::latency, &latency);
    instance.connect (Lv2Ports::enabled, &enabled);

    // 64-bit elements give the 8-byte alignment atoms need; the buffer is 512 bytes.
    std::vector<uint64_t> events (64);
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (events.data()), events.size() * 8);
    LV2_Atom_Forge_Frame sequence, object;
    // Builds one sequence holding a single position event at frame 0: 100 beats per minute, speed
    // 1. It is not rewritten, so each run() receives the same event.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);
    lv2_atom_forge_frame_time (&forge, 0);
    lv2_atom_forge_object (&forge, &object, 0, map.map (map.handle, LV2_TIME__Position));
    lv2_atom_forge_key (&forge, map.map (map.handle, LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float (&forge, 100.0f);
    lv2_atom_forge_key (&forge, map.map (map.handle, LV2_TIME__speed));
    lv2_atom_forge_float (&forge, 1.0f);
    // Frames close in reverse order of opening, the object before the sequence that contains it.
    lv2_atom_forge_pop (&forge, &object);
    lv2_atom_forge_pop (&forge, &sequence);
    instance.connect (Lv2Ports::timeInput, events.data());

    juce::AudioBuffer<float> audio (2, 2048);
    for (uint32_t c = 0; c < 2; ++c)
    {
        // Input and output share the same memory, which is the in-place case, so the noise has to
        // be written afresh before each block.
        instance.connect (Lv2Ports::audioIn + c, audio.getWritePointer ((int) c));
        instance.connect (Lv2Ports::audioOut + c, audio.getWritePointer ((int) c));
    }
    instance.activate();

    juce::Random random (3);
    const uint32_t sizes[] = { 256, 2048, 1, 300 };
    for (int b = 0; b < 200; ++b)
    {
        for (uint32_t i = 0; i < controls.size(); ++i)
        {
            // Ports carry plain values, so the random 0 to 1 is converted to the parameter's
            // range. Each parameter must be a ranged one, as the cast is dereferenced unchecked.
            auto& parameter = *dynamic_cast<juce::RangedAudioParameter*> (instance.processor.getParameters()[(int) i]);
            controls[i] = parameter.convertFrom0to1 (random.nextFloat());
        }
        // Disabled for 2 blocks in 9. The sizes repeat every 4, so within 36 blocks each size has
        // run both enabled and disabled.
        enabled = b % 9 < 2 ? 0.0f : 1.0f;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < audio.getNumSamples(); ++s)
                audio.setSample (c, s, 0.5f * (2.0f * random.nextFloat() - 1.0f));

        allocations = 0;
        // Only run() is measured; the port writes and the noise above stay outside.
        counting = true;
        instance.run (sizes[b % 4]);
        counting = false;
        ASSERT_EQ (allocations.load(), 0) << "block " << b;
    }
}
