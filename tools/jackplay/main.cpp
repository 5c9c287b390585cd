// Plays a float WAV file into JACK ports and records what comes back, for testing the plug-in in
// real JACK hosts. The player and the recorder are two clients, so the graph runs player -> host
// -> recorder within one cycle: the recording lines up with the input except for the host's own
// latency, and the input starts on a period boundary, as a block-wise render starts.
//
//   wimbfx_jackplay IN.wav OUT.wav --play PORTS --record PORTS [--frames N] [--name NAME]
//     --play PORTS    the ports to play into: PORT[,PORT...], or a client name for all its audio
//                     inputs; the input's channels go to them in order (the last one repeats)
//     --record PORTS  the ports to record, likewise (a client name: all its audio outputs)
//     --frames N      frames to record (default: the input's length)
// The server is the one JACK_DEFAULT_SERVER names. Prints "period N", the server's block size.

#include "../lv2host/WavFile.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct Session
{
    lv2host::WavData input;
    std::vector<std::vector<float>> recorded;
    std::vector<jack_port_t*> outputs, inputs;
    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    std::atomic<bool> armed { false };
    // The frame time of the first played sample, chosen by the player a little ahead so that the
    // recorder, whichever runs first in that cycle, never misses the start.
    std::atomic<int64_t> start { -1 };
    std::atomic<bool> done { false };
    std::atomic<size_t> recordedFrames { 0 };
};

int play (jack_nframes_t frames, void* arg)
{
    auto& s = *static_cast<Session*> (arg);
    const auto now = (int64_t) jack_last_frame_time (s.player);
    if (s.armed && s.start < 0)
        s.start = now + 2 * (int64_t) frames;

    const auto start = s.start.load();
    for (size_t c = 0; c < s.outputs.size(); ++c)
    {
        auto* out = static_cast<float*> (jack_port_get_buffer (s.outputs[c], frames));
        const auto& source = s.input.samples[std::min (c, s.input.samples.size() - 1)];
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            const auto index = now + (int64_t) i - start;
            out[i] = start >= 0 && index >= 0 && index < (int64_t) source.size() ? source[(size_t) index] : 0.0f;
        }
    }
    return 0;
}

int record (jack_nframes_t frames, void* arg)
{
    auto& s = *static_cast<Session*> (arg);
    const auto start = s.start.load();
    if (start < 0 || s.done)
        return 0;

    const auto now = (int64_t) jack_last_frame_time (s.recorder);
    const auto wanted = s.recorded[0].size();
    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        const auto index = now + (int64_t) i - start;
        if (index < 0 || (size_t) index >= wanted)
            continue;
        for (size_t c = 0; c < s.inputs.size(); ++c)
            s.recorded[c][(size_t) index] = static_cast<const float*> (jack_port_get_buffer (s.inputs[c], frames))[i];
        s.recordedFrames = (size_t) index + 1;
    }
    if (s.recordedFrames >= wanted)
        s.done = true;
    return 0;
}

std::vector<std::string> split (const std::string& list)
{
    std::vector<std::string> parts;
    size_t begin = 0;
    while (begin <= list.size())
    {
        const auto end = std::min (list.find (',', begin), list.size());
        if (end > begin)
            parts.push_back (list.substr (begin, end - begin));
        begin = end + 1;
    }
    return parts;
}

// A client name stands for its audio ports of one direction, in the order the client made them.
std::vector<std::string> resolvePorts (jack_client_t* client, const std::string& spec, unsigned long direction)
{
    if (spec.find (':') != std::string::npos)
        return split (spec);

    std::vector<std::string> ports;
    if (const char** names = jack_get_ports (client, ("^" + spec + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, direction))
    {
        for (auto** name = names; *name != nullptr; ++name)
            ports.push_back (*name);
        jack_free (names);
    }
    return ports;
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "wimbfx_jackplay: %s\n", message.c_str());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> positional, playPorts, recordPorts;
    std::string playSpec, recordSpec;
    std::string name = "wimbfx_jackplay";
    long frames = -1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--play" && hasValue)
            playSpec = argv[++i];
        else if (arg == "--record" && hasValue)
            recordSpec = argv[++i];
        else if (arg == "--frames" && hasValue)
            frames = std::strtol (argv[++i], nullptr, 10);
        else if (arg == "--name" && hasValue)
            name = argv[++i];
        else if (arg.rfind ("--", 0) == 0)
            return fail ("unknown option or missing value: " + arg);
        else
            positional.push_back (arg);
    }
    if (positional.size() != 2 || playSpec.empty() || recordSpec.empty())
        return fail ("usage: wimbfx_jackplay IN.wav OUT.wav --play PORTS --record PORTS [--frames N] [--name NAME]");

    Session s;
    std::string error;
    if (! lv2host::readWav (positional[0], s.input, error))
        return fail (positional[0] + ": " + error);
    if (s.input.frames() == 0)
        return fail (positional[0] + ": no audio");
    if (frames < 0)
        frames = (long) s.input.frames();
    if (frames <= 0)
        return fail ("--frames must be positive");

    jack_status_t status;
    s.player = jack_client_open ((name + "_play").c_str(), JackNoStartServer, &status);
    s.recorder = jack_client_open ((name + "_rec").c_str(), JackNoStartServer, &status);
    if (s.player == nullptr || s.recorder == nullptr)
        return fail ("cannot connect to the JACK server");

    playPorts = resolvePorts (s.player, playSpec, JackPortIsInput);
    recordPorts = resolvePorts (s.player, recordSpec, JackPortIsOutput);
    if (playPorts.empty() || recordPorts.empty())
        return fail ("no ports to play into or record from");
    s.recorded.assign (recordPorts.size(), std::vector<float> ((size_t) frames, 0.0f));

    const auto rate = jack_get_sample_rate (s.player);
    if ((double) rate != s.input.sampleRate)
        return fail ("the input's rate differs from the server's " + std::to_string (rate));

    for (size_t c = 0; c < playPorts.size(); ++c)
        s.outputs.push_back (jack_port_register (s.player, ("out_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
    for (size_t c = 0; c < recordPorts.size(); ++c)
        s.inputs.push_back (jack_port_register (s.recorder, ("in_" + std::to_string (c + 1)).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
    if (std::count (s.outputs.begin(), s.outputs.end(), nullptr) + std::count (s.inputs.begin(), s.inputs.end(), nullptr) > 0)
        return fail ("cannot register ports");

    jack_set_process_callback (s.player, play, &s);
    jack_set_process_callback (s.recorder, record, &s);
    if (jack_activate (s.player) != 0 || jack_activate (s.recorder) != 0)
        return fail ("cannot activate");

    for (size_t c = 0; c < playPorts.size(); ++c)
        if (jack_connect (s.player, jack_port_name (s.outputs[c]), playPorts[c].c_str()) != 0)
            return fail ("cannot connect to " + playPorts[c]);
    for (size_t c = 0; c < recordPorts.size(); ++c)
        if (jack_connect (s.recorder, recordPorts[c].c_str(), jack_port_name (s.inputs[c])) != 0)
            return fail ("cannot connect from " + recordPorts[c]);

    // The connections take effect in a later cycle; wait a few periods before starting.
    const auto period = jack_get_buffer_size (s.player);
    std::this_thread::sleep_for (std::chrono::milliseconds (50 + 4000 * period / rate));
    s.armed = true;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10 + 2 * frames / (long) rate);
    while (! s.done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    jack_deactivate (s.player);
    jack_deactivate (s.recorder);
    jack_client_close (s.player);
    jack_client_close (s.recorder);
    if (! s.done)
        return fail ("timed out after " + std::to_string (s.recordedFrames.load()) + " frames");

    lv2host::WavData output;
    output.sampleRate = rate;
    output.channels = (int) s.recorded.size();
    output.samples = std::move (s.recorded);
    if (! lv2host::writeWav (positional[1], output))
        return fail ("cannot write " + positional[1]);

    std::printf ("period %u\n", period);
    return 0;
}
