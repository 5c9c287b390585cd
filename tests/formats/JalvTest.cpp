// The LV2 plug-in in jalv, a host nobody on this project wrote, on a private JACK server with the
// dummy driver: what its console shows and sets, and what comes out of its ports.
#include "core/FactoryPresets.h"
#include "support/FormatHosts.h"

#include <gtest/gtest.h>

// The JACK player is built only where libjack is found.
#ifdef WIMBFX_JACKPLAY

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <string_view>

namespace
{
using formats::run;
using formats::Settings;

// Whether jalv's console has prompted with "> ", which it does when a command's output is complete.
bool prompted (const juce::String& text) { return text.startsWith ("> ") || text.contains ("\n> "); }

// A child process with its standard input and output on pipes, stopped by its PID.
class Child
{
public:
    // The child gets `deathSignal` if the test process dies first.
    Child (const std::vector<std::string>& args, const std::vector<std::string>& environment, int deathSignal = SIGKILL)
    {
        // Everything the child needs is built before fork: it may only exec.
        std::vector<std::string> variables (environment);
        for (auto** entry = environ; *entry != nullptr; ++entry)
            variables.push_back (*entry);
        std::vector<char*> argv, envp;
        for (const auto& arg : args)
            argv.push_back (const_cast<char*> (arg.c_str()));
        for (const auto& variable : variables)
            envp.push_back (const_cast<char*> (variable.c_str()));
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        int in[2], out[2];
        if (pipe (in) != 0 || pipe (out) != 0)
            return;

        pid = fork();
        if (pid == 0)
        {
            // A test process that crashes takes its server and host with it.
            prctl (PR_SET_PDEATHSIG, deathSignal);
            dup2 (in[0], 0);
            dup2 (out[1], 1);
            dup2 (out[1], 2);
            close (in[1]);
            close (out[0]);
            execvpe (argv[0], argv.data(), envp.data());
            _exit (127);
        }
        close (in[0]);
        close (out[1]);
        input = in[1];
        output = out[0];
        fcntl (output, F_SETFL, O_NONBLOCK);
    }

    ~Child() { stop(); }

    bool started() const { return pid > 0; }

    bool running()
    {
        return pid > 0 && waitpid (pid, &status, WNOHANG) == 0;
    }

    void send (const juce::String& line)
    {
        const auto text = (line + "\n").toStdString();
        if (input >= 0 && write (input, text.data(), text.size()) != (ssize_t) text.size())
            closeInput();
    }

    // Reads until `done` holds for what was read since the call, or the time runs out.
    juce::String readUntil (const std::function<bool (const juce::String&)>& done, int timeoutMs)
    {
        juce::String text;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done (text) && juce::Time::getMillisecondCounter() < deadline)
        {
            pollfd fd { output, POLLIN, 0 };
            if (poll (&fd, 1, 50) <= 0)
                continue;
            char buffer[4096];
            const auto n = read (output, buffer, sizeof (buffer));
            if (n <= 0)
                break;
            text += juce::String::fromUTF8 (buffer, (int) n);
        }
        all += text;
        return text;
    }

    juce::String readFor (int ms)
    {
        return readUntil ([] (const juce::String&)
                          { return false; },
                          ms);
    }

    juce::String readToPrompt (int timeoutMs) { return readUntil (prompted, timeoutMs); }

    // SIGTERM, then SIGKILL if it has not ended within `graceMs`.
    void stop (int graceMs = 5000)
    {
        closeInput();
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            for (int i = 0; i < graceMs / 20 && waitpid (pid, &status, WNOHANG) == 0; ++i)
                usleep (20000);
            if (waitpid (pid, &status, WNOHANG) == 0)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
            }
            pid = -1;
        }
        if (output >= 0)
            close (output);
        output = -1;
    }

    // As the kernel's out-of-memory killer, or a SIGKILL sent to the whole group, would end it.
    void killOutright()
    {
        if (pid > 0)
        {
            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            pid = -1;
        }
    }

    juce::String all;

private:
    void closeInput()
    {
        if (input >= 0)
            close (input);
        input = -1;
    }

    pid_t pid = -1;
    int input = -1, output = -1, status = 0;
};

const juce::String serverName = "wimbfx-test-" + juce::String ((int) getpid());

std::vector<std::string> jackEnvironment()
{
    const auto lv2Folder = juce::File (WIMBFX_LV2_BUNDLE).getParentDirectory().getFullPathName();
    return { ("JACK_DEFAULT_SERVER=" + serverName).toStdString(), ("LV2_PATH=" + lv2Folder).toStdString() };
}

// "symbol = value" lines of a `controls` listing.
std::map<juce::String, float> parseControls (const juce::String& text)
{
    std::map<juce::String, float> values;
    for (auto line : juce::StringArray::fromLines (text))
    {
        line = line.trimCharactersAtStart ("> ").trim();
        const auto symbol = line.upToFirstOccurrenceOf (" = ", false, false);
        const auto value = line.fromFirstOccurrenceOf (" = ", false, false);
        if (symbol.isNotEmpty() && ! symbol.containsChar (' ') && value.isNotEmpty() && value.containsOnly ("-+.0123456789einf"))
            values[symbol] = value.getFloatValue();
    }
    return values;
}

// Every parameter's plain value in a processor, as the host's control ports carry them.
std::map<juce::String, float> plainValues (QuillonFxAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());
    return values;
}

// The blank rack with some values changed, as `wimbfx render --blank --set ...` builds it.
std::map<juce::String, float> blankRackWith (const Settings& settings)
{
    formats::ScratchFolder presets;
    QuillonFxAudioProcessor processor (presets.folder);
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (p->getDefaultValue());
    auto values = plainValues (processor);
    for (const auto& [id, value] : settings)
        values[id] = value;
    return values;
}

// The symbol of the control port a host's bypass button drives.
juce::String enabledPortSymbol()
{
    const auto info = run ({ "/usr/bin/env", "LV2_PATH=" + juce::File (WIMBFX_LV2_BUNDLE).getParentDirectory().getFullPathName(), "lv2info", WIMBFX_LV2_URI });
    juce::String symbol;
    for (const auto& line : juce::StringArray::fromLines (info.output))
    {
        if (line.trim().startsWith ("Symbol:"))
            symbol = line.fromFirstOccurrenceOf ("Symbol:", false, false).trim();
        if (line.contains ("Designation:") && line.contains ("lv2core#enabled"))
            return symbol;
    }
    return {};
}

// Whether JACK's registry holds an entry for the server named `name`.
bool jackRegistryHolds (const juce::String& name)
{
    juce::MemoryBlock registry;
    juce::File ("/dev/shm/jack-shm-registry").loadFileAsData (registry);
    const auto entry = ("jack-" + juce::String ((int) getuid()) + ":" + name + ":").toStdString();
    const std::string_view bytes (static_cast<const char*> (registry.getData()), registry.getSize());
    return bytes.find (std::string_view (entry.c_str(), entry.size() + 1)) != std::string_view::npos;
}

// Frees the entries of our test servers that died without leaving.
void reclaimJackServers()
{
    run ({ WIMBFX_SOURCE_DIR "/tests/formats/reclaim_jack_servers.sh" });
}

// Removes what JACK left in /dev/shm for our stopped server `name`: the semaphore of a client
// that had to be killed outlives the server, and so does the socket of a server killed itself.
void removeLeftovers (const juce::String& name)
{
    const auto uid = juce::String ((int) getuid());
    for (const auto& pattern : { "jack_sem." + uid + "_" + name + "_*", "jack_" + name + "_*" })
        for (const auto& file : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, pattern))
            file.deleteFile();
}

// Every test has a server of its own. On a loaded machine jalv's shutdown can hang inside JACK,
// and then it is killed; a synchronous server left with a killed client keeps the next client
// from starting for a long while.
class JalvHost : public ::testing::Test
{
protected:
    // Synchronous, with a long client timeout: on a busy machine a late cycle waits rather than
    // dropping a client or a block of the recording. The server shuts down on SIGTERM and then
    // leaves JACK's registry, also when the test dies: a server killed outright keeps its entry.
    void startServer()
    {
        server = std::make_unique<Child> (std::vector<std::string> { "jackd", "-n", serverName.toStdString(), "-S", "-t", "10000", "-d", "dummy", "-r", "48000", "-p", "256" }, std::vector<std::string> {}, SIGTERM);
        const auto ready = run (formats::withEnvironment ({ "JACK_DEFAULT_SERVER=" + serverName }, { "timeout", "20", "jack_wait", "-w" }));
        serverReady = server->started() && ready.exitCode == 0;
        if (! serverReady)
            server->readFor (500);
    }

    void SetUp() override
    {
        startServer();
        if (! serverReady && server->all.contains ("Too many servers"))
        {
            reclaimJackServers();
            startServer();
        }
        ASSERT_TRUE (serverReady) << server->all;
        static int instances = 0;
        client = "wimbfx-jalv-" + juce::String ((int) getpid()) + "-" + juce::String (++instances);
        // jalv's console writes through stdio, which holds back output to a pipe without stdbuf.
        jalv = std::make_unique<Child> (std::vector<std::string> { "stdbuf", "-o0", "jalv", "-n", client.toStdString(), "-x", WIMBFX_LV2_URI }, jackEnvironment());
        // jalv lists its controls once it runs, then prompts for commands.
        const auto start = jalv->readToPrompt (20000);
        ASSERT_TRUE (jalv->running() && prompted (start)) << start;
    }

    void TearDown() override
    {
        if (HasFailure() && jalv != nullptr)
            std::cerr << "jalv, last output:\n"
                      << (jalv->all + jalv->readFor (100))
                             .getLastCharacters (1500)
                      << "\n";
        jalv.reset();
        // Longer than its client timeout, which it may wait out for a client that was killed.
        if (server != nullptr)
            server->stop (15000);
        removeLeftovers (serverName);
    }

    // The console's `controls` listing.
    std::map<juce::String, float> controls()
    {
        jalv->send ("controls");
        const auto text = jalv->readToPrompt (5000);
        return parseControls (text);
    }

    void setControls (const std::map<juce::String, float>& values)
    {
        for (const auto& [symbol, value] : values)
            jalv->send (symbol + " = " + juce::String (value, 7));
        jalv->readFor (300);
    }

    // Plays a file through jalv's audio ports and records as many frames as it has.
    juce::AudioBuffer<float> playThrough (const juce::File& in, const juce::File& out)
    {
        const auto result = run (formats::withEnvironment ({ "JACK_DEFAULT_SERVER=" + serverName },
                                                           { WIMBFX_JACKPLAY, in.getFullPathName(), out.getFullPathName(), "--name", client + "-io", "--play", client, "--record", client }),
                                 true);
        EXPECT_EQ (result.exitCode, 0) << result.output << (jalv->running() ? "jalv runs; ports: " + run ({ "/usr/bin/env", "JACK_DEFAULT_SERVER=" + serverName, "jack_lsp" }).output : "jalv has exited");
        EXPECT_TRUE (result.output.contains ("period 256")) << result.output;
        return out.existsAsFile() ? formats::readWav (out) : juce::AudioBuffer<float>();
    }

    std::unique_ptr<Child> server;
    bool serverReady = false;
    juce::String client;
    std::unique_ptr<Child> jalv;
    formats::ScratchFolder scratch;
};

// Every wanted value among the shown controls; one failure lists what is missing or differs.
void expectControls (const std::map<juce::String, float>& shown, const std::map<juce::String, float>& wanted, const char* when)
{
    juce::StringArray wrong;
    for (const auto& [id, value] : wanted)
    {
        const auto found = shown.find (id);
        if (found == shown.end())
            wrong.add (id + " missing");
        else if (std::abs (found->second - value) > 1.0e-4f * std::max (1.0f, std::abs (value)))
            wrong.add (id + " = " + juce::String (found->second) + ", wanted " + juce::String (value));
    }
    EXPECT_TRUE (wrong.isEmpty()) << when << ": " << wrong.size() << " of " << wanted.size() << " controls wrong: " << wrong.joinIntoString ("; ");
}

int peakIndex (const juce::AudioBuffer<float>& audio, int channel)
{
    int best = 0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > std::abs (audio.getSample (channel, best)))
            best = i;
    return best;
}

TEST_F (JalvHost, ControlsShowTheRealValuesAndSetThemBySymbol)
{
    formats::ScratchFolder presets;
    QuillonFxAudioProcessor fresh (presets.folder);
    const auto programZero = plainValues (fresh);
    ASSERT_NEAR (programZero.at ("mod0_amt"), 0.60f, 1.0e-6f);
    ASSERT_NEAR (programZero.at ("mod0_p1"), 0.18f, 1.0e-6f);
    ASSERT_NEAR (programZero.at ("chain_mix"), 1.0f, 1.0e-6f);
    expectControls (controls(), programZero, "new instance");

    // Both console forms; the others must stay where they were.
    jalv->send ("mod0_amt = 0.25");
    jalv->send ("set mod2_type 7");
    jalv->readFor (300);
    auto changed = programZero;
    changed["mod0_amt"] = 0.25f;
    changed["mod2_type"] = 7.0f;
    expectControls (controls(), changed, "after setting two");
}

TEST_F (JalvHost, FactoryPresetSetsEveryControl)
{
    jalv->send ("presets");
    const auto listing = jalv->readToPrompt (5000);
    // "<URI> (Label)" per preset.
    juce::String uri;
    for (const auto& line : juce::StringArray::fromLines (listing))
        if (line.trim().endsWith ("(Molasses)"))
            uri = line.trimCharactersAtStart ("> ").upToFirstOccurrenceOf (" ", false, false);
    ASSERT_TRUE (uri.isNotEmpty()) << listing;

    juce::StringArray names;
    for (const auto& preset : FactoryPresets::all())
        names.add (preset.name);
    const auto index = names.indexOf ("Molasses");
    // Hosts keep preset URIs in their sessions.
    EXPECT_EQ (uri, juce::String (WIMBFX_LV2_URI) + ":preset" + juce::String (index + 1));

    formats::ScratchFolder presets;
    QuillonFxAudioProcessor molasses (presets.folder);
    molasses.setCurrentProgram (index);

    const auto wanted = plainValues (molasses);
    ASSERT_NEAR (wanted.at ("mod0_amt"), 0.90f, 1.0e-6f);
    ASSERT_NEAR (wanted.at ("mod0_p1"), 0.45f, 1.0e-6f);

    jalv->send ("preset " + uri);
    jalv->readFor (500);
    expectControls (controls(), wanted, "after the preset");
}

// A host runs the plug-in before the signal arrives, so the reference is rendered after silence
// too: after half a second of it the rack's state no longer depends on its length, and the rack
// has no free-running modulation whose phase would.
TEST_F (JalvHost, RenderEqualsCommandLineRenderAtTheHostsBlockSize)
{
    const Settings rack { { "mod0_type", 1.0f }, { "mod0_amt", 0.7f }, { "mod0_p1", 0.4f }, { "mod1_type", 11.0f }, { "mod1_amt", 0.6f }, { "mod1_p1", 0.3f }, { "output_trim", -3.0f } };
    setControls (blankRackWith (rack));
    juce::Thread::sleep (1000);

    const auto input = formats::testInput (48000);
    ASSERT_TRUE (formats::writeFloatWav (scratch / "in.wav", input, 48000.0));
    const auto hosted = playThrough (scratch / "in.wav", scratch / "jalv.wav");

    constexpr int silence = 94 * 256;
    juce::AudioBuffer<float> afterSilence (2, silence + input.getNumSamples());
    afterSilence.clear();
    for (int c = 0; c < 2; ++c)
        afterSilence.copyFrom (c, silence, input, c, 0, input.getNumSamples());
    ASSERT_TRUE (formats::writeFloatWav (scratch / "silence-in.wav", afterSilence, 48000.0));
    juce::StringArray args { WIMBFX_CLI, "render", scratch.path ("silence-in.wav"), scratch.path ("cli.wav"), "--raw", "--block", "256", "--blank" };
    for (const auto& [id, value] : rack)
        args.addArray ({ "--set", id + "=" + juce::String (value) });
    const auto cli = run (args, true);
    ASSERT_EQ (cli.exitCode, 0) << cli.output;
    const auto expected = formats::readWav (scratch / "cli.wav");

    ASSERT_EQ (hosted.getNumChannels(), 2);
    ASSERT_EQ (hosted.getNumSamples(), input.getNumSamples());
    ASSERT_EQ (expected.getNumSamples(), afterSilence.getNumSamples());
    // The player starts on a period boundary with no delay of its own, so the recording lines
    // up with the raw render, latency included.
    for (int c = 0; c < 2; ++c)
    {
        float worst = 0.0f, peak = 0.0f;
        for (int i = 0; i < hosted.getNumSamples(); ++i)
        {
            const auto want = expected.getSample (c, silence + i);
            worst = std::max (worst, std::abs (hosted.getSample (c, i) - want));
            peak = std::max (peak, std::abs (want));
        }
        EXPECT_GT (peak, 0.05f);
        EXPECT_LE (worst, 1.0e-5f * std::max (1.0f, peak)) << "channel " << c;
    }
}

TEST_F (JalvHost, BypassKeepsTheTiming)
{
    const auto enabled = enabledPortSymbol();
    ASSERT_TRUE (enabled.isNotEmpty()) << "no lv2:enabled port";

    setControls (blankRackWith ({}));
    auto impulse = juce::AudioBuffer<float> (2, 4800);
    impulse.clear();
    impulse.setSample (0, 1000, 0.5f);
    impulse.setSample (1, 1000, -0.5f);
    ASSERT_TRUE (formats::writeFloatWav (scratch / "impulse.wav", impulse, 48000.0));

    formats::ScratchFolder presets;
    QuillonFxAudioProcessor processor (presets.folder);
    processor.prepareToPlay (48000.0, 256);
    const int expected = 1000 + processor.getLatencySamples();

    struct Case
    {
        const char* name;
        std::map<juce::String, float> controls;
    };
    const Case cases[] = {
        { "running", { { enabled, 1.0f }, { "bypass", 0.0f } } },
        { "host bypass", { { enabled, 0.0f }, { "bypass", 0.0f } } },
        { "bypass parameter", { { enabled, 1.0f }, { "bypass", 1.0f } } },
        { "running again", { { enabled, 1.0f }, { "bypass", 0.0f } } },
    };
    for (const auto& c : cases)
    {
        setControls (c.controls);
        const auto out = playThrough (scratch / "impulse.wav", scratch / "out.wav");
        ASSERT_EQ (out.getNumChannels(), 2);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto at = peakIndex (out, channel);
            EXPECT_EQ (at, expected) << c.name << ", channel " << channel;
            EXPECT_NEAR (out.getSample (channel, at), impulse.getSample (channel, 1000), 0.05f) << c.name;
        }
    }
}

// A server killed outright stays in JACK's table of eight until a server of its name starts
// again; left there, such entries would stop every later test server from starting.
TEST (JalvJackRegistry, ReclaimFreesKilledServersAndLeavesLiveOnes)
{
    auto start = [] (const juce::String& name)
    {
        auto child = std::make_unique<Child> (std::vector<std::string> { "jackd", "-n", name.toStdString(), "-d", "dummy", "-r", "48000", "-p", "256" }, std::vector<std::string> {}, SIGTERM);
        EXPECT_EQ (run ({ "timeout", "20", "jack_wait", "-s", name, "-w" }).exitCode, 0) << child->readFor (200);
        return child;
    };
    const auto killedName = serverName + "-killed", liveName = serverName + "-live";
    auto killed = start (killedName);
    auto live = start (liveName);
    killed->killOutright();
    ASSERT_TRUE (jackRegistryHolds (killedName));

    reclaimJackServers();

    EXPECT_FALSE (jackRegistryHolds (killedName));
    EXPECT_TRUE (jackRegistryHolds (liveName));
    EXPECT_TRUE (run ({ "jack_wait", "-s", liveName, "-c" }).output.startsWith ("running"));
    live.reset();
    EXPECT_FALSE (jackRegistryHolds (liveName)) << "a server stopped with SIGTERM leaves the registry";
}

} // namespace
#endif
