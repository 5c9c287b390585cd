// The audio thread runs while the message thread does everything a host and the editor do
// meanwhile. Built under ThreadSanitizer it proves the two share nothing but atomics; in any
// build it checks that the audio stays finite throughout. WIMBFX_THREADS_SECONDS sets how long
// (default 3).
#include "core/FactoryPresets.h"
#include "core/PluginProcessor.h"
#include "support/RackAutomation.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
// atof returns 0 for text it cannot read, so an unset, unreadable, zero or negative setting falls
// through to the default.
double seconds()
{
    if (const char* text = std::getenv ("WIMBFX_THREADS_SECONDS"))
        if (const double s = std::atof (text); s > 0.0)
            return s;
    return 3.0;
}

// Wraps XML text in the layout JUCE's own XML-to-binary helper writes: a marker, the byte count,
// the UTF-8 text and a closing zero. Building it by hand lets the test pass values that no saved
// state would hold.
juce::MemoryBlock blobOf (const juce::String& xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream grows its block ahead of need; flush trims it to the bytes written, which must
    // happen before the block is returned.
    out.flush();
    return block;
}
} // namespace

TEST (Threads, MessageThreadWorkWhileAudioRuns)
{
    // Declared before the processor so that the folder outlives it.
    test::TempFolder presets;
    QuillonFxAudioProcessor processor (presets.folder);
    processor.setCurrentProgram (6);
    // A failed ASSERT returns from the test at once, so this check stands before the thread
    // starts; leaving with a joinable std::thread would terminate the program.
    ASSERT_TRUE (processor.saveUserPreset ("Mine"));
    // A preset file cut off inside a tag, which the refresh then meets beside the good one.
    presets.folder.getChildFile ("Broken.xml").replaceWithText ("<PARAMS><PARAM id=");
    processor.refreshUserPresets();
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    // The audio thread only ever clears finite, so one bad sample is remembered to the end of the
    // run.
    std::atomic<bool> stop { false }, finite { true };
    std::atomic<long> blocks { 0 };

    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> buffer (2, 256);
                           juce::MidiBuffer midi;
                           test::RestlessSource source (3);
                           // juce::Random is not made for sharing, so each thread draws from
                           // generators of its own.
                           juce::Random sizes (4);
                           while (! stop.load())
                           {
                               // A view of 1 to 256 samples into buffer, never empty and never
                               // longer than the size given to prepareToPlay.
                               juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, 1 + sizes.nextInt (256));
                               source.fill (block, 48000.0);
                               processor.processBlock (block, midi);
                               for (int c = 0; c < 2; ++c)
                                   for (int s = 0; s < block.getNumSamples(); ++s)
                                       if (! std::isfinite (block.getSample (c, s)))
                                           finite = false;
                               ++blocks;
                           } });

    test::RackAutomation automation (5);
    juce::MemoryBlock state;
    const auto hostile = blobOf ("<PARAMS><PARAM id=\"mod0_type\" value=\"nan\"/><PARAM id=\"mod0_amt\" value=\"1e30\"/></PARAMS>");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds());
    float meters = 0.0f;
    int texts = 0;

    // Each pass moves every parameter and then does one further job by turns. Case 1 runs before
    // case 2, so the first restore already has a saved state, and each later one brings back
    // values from one automation step earlier.
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i)
    {
        automation.step (processor);
        switch (i % 6)
        {
            case 0:
                processor.setCurrentProgram (automation.random.nextInt (processor.getNumPrograms()));
                break;
            case 1:
                processor.getStateInformation (state);
                break;
            case 2:
                processor.setStateInformation (state.getData(), (int) state.getSize());
                break;
            case 3:
                processor.setStateInformation (hostile.getData(), (int) hostile.getSize());
                break;
            case 4:
                // What a host's generic editor and the editor's readouts show.
                for (auto* parameter : processor.getParameters())
                    texts += parameter->getCurrentValueAsText().length();
                break;
            default:
                break;
        }
        // What the editor's meters read on their timer.
        meters += processor.inputLevel.load() + processor.outputLevel.load() + processor.limiterGain.load();
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    // The join must come before the final checks and before the processor is destroyed, as the
    // thread uses both by reference.
    audio.join();
    EXPECT_TRUE (finite.load());
    // Guards against a pass in which the audio thread hardly ran.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_TRUE (std::isfinite (meters));
    EXPECT_GT (texts, 0);
}
