// Runs the wimbfx binary as a user would and checks what it writes.
#include "WimbfxCli.h"

#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

TEST (Wimbfx, ListsParametersAndPrograms)
{
    test::Cli cli;
    const auto params = cli.run ("params");
    EXPECT_EQ (params.status, 0);
    const auto lines = juce::StringArray::fromLines (params.out.trimEnd());
    ASSERT_EQ (lines.size(), 41);
    // id, name, range, default, then the value in the rack (program 0 unless told otherwise) and its text.
    EXPECT_EQ (lines[0], "mod0_type\tSlot 1 Type\t0\t16\t0\t4\tTape");
    EXPECT_EQ (lines[1], "mod0_amt\tSlot 1 Amount\t0\t1\t0\t0.6\t60 %");
    EXPECT_EQ (lines[36], "output_trim\tOutput\t-24\t6\t0\t0\t0.0 dB");
    EXPECT_EQ (lines[40], "bypass\tBypass\t0\t1\t0\t0\tOff");

    const auto programs = cli.run ("programs");
    EXPECT_EQ (programs.status, 0);
    const auto names = juce::StringArray::fromLines (programs.out.trimEnd());
    // Numbering starts at 0, so 31 names end at program 30 and 31 is the first number refused; the
    // error cases below rely on that.
    ASSERT_EQ (names.size(), 31);
    EXPECT_EQ (names[0], "0\tFloating");
    EXPECT_EQ (names[30], "30\tTime Warp");

    EXPECT_EQ (cli.run ("--version").out.trim(), "wimbfx 0.1.0");
    EXPECT_TRUE (cli.run ("--help").out.contains ("--tempo BPM"));
}

TEST (Wimbfx, ParamsShowTheRackOptionsValuesAsText)
{
    test::Cli cli;
    // Starts from a blank rack, so a value not named here keeps its default. Choices and switches
    // are given by their text, the others as plain numbers.
    const auto params = cli.run ("params --blank --set mod2_type=Delay --set mod2_p1=0.4864865 --set mod2_style=C --set mod2_mute=on"
                                 " --set output_trim=-6 --set cut_hi=0.5 --set bypass=on");
    ASSERT_EQ (params.status, 0) << params.out;
    const auto lines = juce::StringArray::fromLines (params.out.trimEnd());
    ASSERT_EQ (lines.size(), 41);

    // Each key is a line index: slot 2 starts at 2 * 6 = 12 with type, then amount, P1, P2, style
    // and mute. Style C is choice 2, counted from 0. Rows such as 13 and 38, which no option
    // touches, show that the settings did not spill onto their neighbours.
    const std::pair<int, const char*> expected[] = {
        { 12, "6\tDelay" },
        { 13, "0\t0 %" },
        { 14, "0.486486\t420 ms" },
        { 15, "0.5\t45 %" },
        { 16, "2\tC" },
        { 17, "1\tOn" },
        { 36, "-6\t-6.0 dB" },
        { 37, "1\t100 %" },
        { 38, "0\tOff" },
        { 39, "0.5\t632 Hz" },
        { 40, "1\tOn" },
    };
    for (const auto& [index, tail] : expected)
    {
        // The empty last argument turns off quote handling, so only tabs split the line. Fields 5
        // and 6 are the current value and its text.
        const auto fields = juce::StringArray::fromTokens (lines[index], "\t", "");
        ASSERT_EQ (fields.size(), 7) << lines[index];
        EXPECT_EQ (fields[5] + "\t" + fields[6], tail) << lines[index];
    }

    // An unknown id is a usage error, status 2, and the message has to repeat the id.
    const auto bad = cli.run ("params --set mod9_amt=1");
    EXPECT_EQ (bad.status, 2);
    EXPECT_TRUE (bad.out.contains ("mod9_amt")) << bad.out;
}

TEST (Wimbfx, RawBlankRenderIsTheInputDelayedByTheLookAhead)
{
    test::Cli cli;
    const auto input = test::noise (2, 10000, 0.9f);
    cli.writeWav ("in.wav", input, 44100.0);
    // With --raw the file keeps the processor's delay and gains no tail, so 10000 samples go in
    // and come out. A block of 333 does not divide that length: 30 full blocks cover 9990 samples
    // and the last one holds 10.
    const auto r = cli.run ("render in.wav out.wav --blank --raw --block 333");
    ASSERT_EQ (r.status, 0) << r.out;

    double rate = 0;
    const auto output = cli.readWav ("out.wav", &rate);
    EXPECT_EQ (rate, 44100.0);
    ASSERT_EQ (output.getNumSamples(), 10000);
    // The comparison is exact: 132 silent samples, then output sample 132 equals input sample 0.
    // Any rounding in the files or in the empty rack would fail it.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 10000; ++i)
            ASSERT_EQ (output.getSample (c, i), i < 132 ? 0.0f : input.getSample (c, i - 132)) << i;
}

TEST (Wimbfx, BypassedRenderIsTheInputUnchanged)
{
    test::Cli cli;
    auto input = test::noise (2, 6000, 0.9f, 4);
    // One sample sits at exactly full scale, where a clip or gain slightly below 1.0 would show.
    input.setSample (0, 1000, 1.0f);
    cli.writeWav ("in.wav", input, 48000.0);
    // A Drive module at full amount is loaded, so the output can match the input only if bypass
    // takes it out of the path. Without --raw the look-ahead is compensated, and --tail 0 appends
    // nothing, so the two line up sample for sample.
    const auto r = cli.run ("render in.wav out.wav --blank --set mod0_type=Drive --set mod0_amt=1 --set bypass=on --tail 0 --block 100");
    ASSERT_EQ (r.status, 0) << r.out;
    EXPECT_TRUE (test::identical (cli.readWav ("out.wav"), input));
}

TEST (Wimbfx, DefaultRenderCompensatesLatencyAndAddsTheTail)
{
    test::Cli cli;
    const auto input = test::noise (1, 4800, 0.5f);
    // Stored with 24 bits, so the file no longer holds the exact float samples of the buffer.
    cli.writeWav ("mono.wav", input, 48000.0, 24);
    const auto r = cli.run ("render mono.wav out.flac --blank --tail 0.5");
    ASSERT_EQ (r.status, 0) << r.out;

    const auto output = cli.readWav ("out.flac");
    ASSERT_EQ (output.getNumChannels(), 1);
    // The tail is given in seconds: 0.5 s at 48000 Hz adds 24000 samples.
    ASSERT_EQ (output.getNumSamples(), 4800 + 24000);
    // The reference is the file read back, not the generated buffer, because the 24-bit write has
    // already rounded it. Matching from sample 0 shows that the 132-sample delay was removed.
    const auto original = cli.readWav ("mono.wav");
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (output.getSample (0, i), original.getSample (0, i)) << i;
    // A blank rack has nothing left to ring, so the added half second must be pure silence.
    EXPECT_EQ (output.getMagnitude (0, 4800, 24000), 0.0f);
}

TEST (Wimbfx, RackOptionsRenderLikeTheProcessorItself)
{
    test::Cli cli;
    const auto input = test::sine (2, 9000, 220.0, 48000.0, 0.7f);
    cli.writeWav ("in.wav", input, 48000.0);
    // The mute sits on an empty slot, and tempo, play state and mute are not repeated on the
    // processor below. The exact match therefore also requires that none of them changes the sound
    // of this rack.
    const auto r = cli.run ("render in.wav rack.wav --raw --blank --block 256 --tempo 93 --playing"
                            " --set mod0_type=Drive --set mod0_amt=0.7 --set mod0_style=C --set mod1_type=Digital"
                            " --set mod1_amt=0.6 --set mod1_p1=0.5 --set mod1_p2=0.3 --set output_trim=-3 --set mod2_mute=on");
    ASSERT_EQ (r.status, 0) << r.out;

    test::TempFolder presets;
    QuillonFxAudioProcessor processor (presets.folder);
    // Resets the processor to its defaults, the counterpart of --blank, before the same settings
    // go on top.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    // The same settings in plain units, with choices as their index: Drive is 1, Digital is 3 and
    // style C is 2. They are converted to the 0 to 1 scale before being set, so Drive becomes
    // 1/16.
    const struct
    {
        const char* id;
        float plain;
    } sets[] = { { "mod0_type", 1 }, { "mod0_amt", 0.7f }, { "mod0_style", 2 }, { "mod1_type", 3 }, { "mod1_amt", 0.6f }, { "mod1_p1", 0.5f }, { "mod1_p2", 0.3f }, { "output_trim", -3 } };
    for (const auto& s : sets)
    {
        auto* p = processor.parameters.getParameter (s.id);
        p->setValueNotifyingHost (p->convertTo0to1 (s.plain));
    }
    // Rate and block size must be known to the processor before it prepares, and both must equal
    // what the command line used.
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    auto expected = input;
    juce::MidiBuffer midi;
    // Uses the same block boundaries as --block 256: 35 full blocks cover 8960 samples and the
    // last one holds 40.
    for (int start = 0; start < 9000; start += 256)
    {
        // The view points into the expected buffer without copying, so each call replaces that
        // stretch in place.
        juce::AudioBuffer<float> view (expected.getArrayOfWritePointers(), 2, start, std::min (256, 9000 - start));
        processor.processBlock (view, midi);
    }

    const auto output = cli.readWav ("rack.wav");
    ASSERT_EQ (output.getNumSamples(), 9000);
    EXPECT_EQ (test::maxAbsDifference (output, expected), 0.0f);
    // Guards against a hollow match in which both paths passed the input through untouched.
    EXPECT_GT (test::maxAbsDifference (output, input), 0.05f);
}

TEST (Wimbfx, ErrorsNameTheProblemAndLeaveNoOutput)
{
    test::Cli cli;
    cli.writeWav ("in.wav", test::noise (2, 1000), 44100.0);
    cli.file ("garbage.wav").replaceWithText ("this is not audio");
    // Stands in for an existing output file. Every case must leave this text as it is, including
    // those that fail after the command line has been accepted.
    cli.file ("keep.wav").replaceWithText ("precious");
    juce::AudioBuffer<float> quad = test::noise (4, 100);
    cli.writeWav ("quad.wav", quad, 44100.0);

    // Status 2 means the command line itself was wrong, status 1 that a file could not be used. In
    // the UTF-8 case the shell's printf produces the byte 0xFF, which UTF-8 never contains;
    // counting render as argument 1 makes it argument 5. /dev/zero never ends, so reading that
    // preset to its end would hang the test.
    const struct
    {
        const char* args;
        int status;
        const char* mentions;
    } cases[] = {
        { "", 2, "no command" },
        { "frobnicate", 2, "frobnicate" },
        { "render in.wav", 2, "INPUT and OUTPUT" },
        { "render in.wav keep.wav --bogus", 2, "--bogus" },
        { "render in.wav keep.wav --block 0", 2, "--block" },
        { "render in.wav keep.wav --block 9000", 2, "--block" },
        { "render in.wav keep.wav --tempo fast", 2, "--tempo" },
        { "render in.wav keep.wav --bits 8", 2, "--bits" },
        { "render in.wav keep.wav --set nonsense=1", 2, "nonsense" },
        { "render in.wav keep.wav --set mod0_amt=2", 2, "mod0_amt" },
        { "render in.wav keep.wav --set mod0_type=Flanger", 2, "Flanger" },
        { "render in.wav keep.wav --set mod0_mute=maybe", 2, "maybe" },
        { "render in.wav keep.wav --program 31", 2, "31" },
        { "render in.wav keep.wav --program Nowhere", 2, "Nowhere" },
        { "render in.wav keep.xyz", 2, "keep.xyz" },
        { "programs --raw", 2, "--raw" },
        { "render missing.wav keep.wav", 1, "missing.wav" },
        { "render garbage.wav keep.wav", 1, "garbage.wav" },
        { "render quad.wav keep.wav", 1, "channels" },
        { "render in.wav keep.wav --preset nothere.xml", 1, "nothere.xml" },
        { "render in.wav keep.wav --preset /dev/zero", 1, "/dev/zero" },
        { "render in.wav keep.wav --set \"$(printf 'mod0_amt=\\377')\"", 2, "argument 5 is not valid UTF-8" },
        { "render in.wav no/such/dir/out.wav", 1, "no/such/dir/out.wav" },
    };

    for (const auto& c : cases)
    {
        const auto r = cli.run (c.args);
        EXPECT_EQ (r.status, c.status) << c.args << "\n"
                                       << r.out;
        EXPECT_TRUE (r.out.contains (c.mentions)) << c.args << "\n"
                                                  << r.out;
        EXPECT_EQ (cli.file ("keep.wav").loadFileAsString(), "precious") << c.args;
    }
    // Nothing half-written was left behind.
    EXPECT_EQ (cli.home.folder.getNumberOfChildFiles (juce::File::findFiles), 4);
}

TEST (Wimbfx, ProgramsAndPresetsByNameAndFile)
{
    test::Cli cli;
    cli.writeWav ("in.wav", test::noise (2, 2000), 44100.0);
    juce::File (WIMBFX_TEST_FIXTURES).getChildFile ("user-preset-0.1.0.xml").copyFileTo (cli.file ("mine.xml"));
    // The inner quotes are for the shell, which would otherwise split the name at its spaces and
    // treat & as an operator.
    EXPECT_EQ (cli.run ("render in.wav a.wav --program \"Jack & Jill\" --quiet").status, 0);
    EXPECT_EQ (cli.run ("render in.wav b.wav --program 12 --bits 16").status, 0);
    // The preset is combined with a --set whose choice name contains a space.
    EXPECT_EQ (cli.run ("render in.wav c.wav --preset mine.xml --set mod0_type=\"Boom Bap\"").status, 0);
    // No --tail was given, so this fixes the default: 88200 samples, 2 s at 44100 Hz.
    EXPECT_EQ (cli.readWav ("a.wav").getNumSamples(), 2000 + 88200);
}
