// A small LV2 host on lilv for testing the plug-in as a real host runs it: it loads one bundle,
// provides the features the plug-in requires, sets parameters with patch messages, saves and
// restores state and presets, and renders a file in blocks. It can also load any installed
// plug-in by URI and run several in series, which is how the benchmarks time other plug-ins on
// exactly the path ours takes.
//
//   wimbfx_lv2host BUNDLE info
//   wimbfx_lv2host BUNDLE render IN.wav OUT.wav [options]
//   wimbfx_lv2host --installed info URI
//   wimbfx_lv2host --installed render IN.wav OUT.wav --plugin URI [stage options] [--plugin URI ...] [options]
//     --plugin URI         (installed only) the next plug-in in the series, from the LV2 path
//     --control SYM=VALUE  a control input port's value, by symbol (the port's default otherwise)
//     --set ID=VALUE       a plain parameter value: the control input of that symbol, otherwise a
//                          patch:Set before the first block
//     --block N            block length (default 512)
//     --max-block N        maximum block length announced to the plug-ins (default: --block)
//     --preset LABEL       applies the first plug-in's preset of that label
//     --restore FILE       restores a state saved with --save
//     --restore-blob FILE  hands the file's bytes to the plug-in's state interface as its state string
//     --save FILE          saves the state after rendering (lilv's Turtle state)
//     --save-blob FILE     writes the plug-in's state string after rendering
//     --disable            holds every enabled port at 0
// --control and --set belong to the --plugin before them; state and preset options act on the
// first plug-in. A plug-in with one audio input and output runs as one instance per channel.
// render prints "latency N" (the first plug-in's latency port after the first block), one
// "stage" line per plug-in, "copy_seconds N" for the host's own copies of the file's blocks into
// and out of the port buffers, and "x_real_time N": seconds of audio per second of this thread's
// CPU spent in the block loop, less those copies.

#include "WavFile.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace
{
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
// The size of each atom port buffer, 65536 bytes, also announced to the plug-ins as their sequence
// size.
constexpr size_t atomBufferBytes = 1 << 16;

// Gives each distinct URI a small integer and back, as the LV2 map and unmap features require. The
// two feature structs hold a pointer to this object, so it must stay at one address while a
// plug-in can still call them.
class UridMap
{
public:
    // Equal strings get equal numbers. The string is appended before the size is read, so the
    // first URI gets 1 and 0 stays free, which LV2 reserves as "no URID".
    LV2_URID map (const char* uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;

        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    // The inverse of map: number n is stored at index n - 1. Zero and numbers not handed out yet
    // give null.
    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    // A lambda without captures converts to the plain C function pointer LV2 wants; the object
    // itself travels in the handle.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                              { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                  { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// Reads all bytes unchanged. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// Replaces any existing file; the result is false when the stream failed to open or to take the
// text.
bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out);
}

// Returns the exit code 1, so that callers can report and leave in one statement. Bad usage exits
// with 2 instead, from main.
int fail (const std::string& message)
{
    std::fprintf (stderr, "wimbfx_lv2host: %s\n", message.c_str());
    return 1;
}

// "NAME=VALUE" with a number after the sign; false for anything else.
bool parseAssignment (const std::string& text, std::pair<std::string, float>& result)
{
    // Splits at the first sign, so "gain=0.5" gives "gain" and 0.5, while "=1" and "gain=" are
    // refused for a missing half. In "a=b=1" the value would be "b=1", which is not a number.
    const auto eq = text.find ('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == text.size())
        return false;

    char* end = nullptr;
    const auto value = std::strtof (text.c_str() + eq + 1, &end);
    // The number must reach the end of the text, which rejects "1x". strtof also accepts "inf" and
    // "nan", and those are kept out here because they would make no sense in the range checks
    // later.
    if (*end != '\0' || ! std::isfinite (value))
        return false;

    result = { text.substr (0, eq), value };
    return true;
}

// CPU time of the calling thread, not wall time, so time spent waiting for other processes does
// not count. Work a plug-in does on threads of its own is not counted either. Only differences
// between two calls are meaningful.
double threadSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
}

// One plug-in of a series with the values it gets before the first block.
struct StageOptions
{
    // Empty stands for the plug-in of the loaded bundle, which render takes from the host.
    std::string uri;
    std::vector<std::pair<std::string, float>> controls, sets;
};

// The parsed command line of a render. An empty string means that the option was not given.
struct Options
{
    std::string input, output;
    int block = 512;
    // Zero until parseOptions replaces it with the block length or the value given.
    int maxBlock = 0;
    std::vector<StageOptions> stages;
    std::string preset, restore, restoreBlob, save, saveBlob;
    bool disable = false;
};

// Owns the lilv world and the plug-in that info and the bundle mode work on.
struct Host
{
    LilvWorld* world = lilv_world_new();
    // Points into the world's own data, so it is not freed here and is of no use once the world is
    // gone.
    const LilvPlugin* plugin = nullptr;
    UridMap urids;

    ~Host() { lilv_world_free (world); }

    bool load (const std::string& bundlePath)
    {
        auto path = bundlePath;
        // lilv expects a bundle's URI to end in a slash, since the file names in its manifest are
        // resolved against it. "wimb.lv2" therefore becomes "wimb.lv2/".
        if (path.empty() || path.back() != '/')
            path += '/';

        LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
        auto it = lilv_plugins_begin (plugins);
        // Only the one bundle has been loaded at this point, so an empty list means that it
        // offered no plug-in. With several, the first in lilv's order is taken.
        if (lilv_plugins_is_end (plugins, it))
            return false;

        plugin = lilv_plugins_get (plugins, it);
        return lilv_plugin_verify (plugin);
    }

    // The installed plug-in of that URI (from LV2_PATH or lilv's default path), or null.
    const LilvPlugin* find (const std::string& pluginUri)
    {
        LilvNode* node = uri (pluginUri.c_str());
        const LilvPlugin* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return found != nullptr && lilv_plugin_verify (found) ? found : nullptr;
    }

    // The caller owns the node and must free it.
    LilvNode* uri (const char* text) { return lilv_new_uri (world, text); }

    // The first value of a property as text, or an empty string when the subject lacks it. The
    // text is copied before the node that holds it is freed.
    std::string literal (const LilvNode* subject, const char* predicate)
    {
        LilvNode* p = uri (predicate);
        LilvNode* value = lilv_world_get (world, subject, p, nullptr);
        std::string result = value != nullptr ? lilv_node_as_string (value) : "";
        lilv_node_free (value);
        lilv_node_free (p);
        return result;
    }

    // Presets by label, loaded so their state can be read.
    std::map<std::string, std::string> presets (const LilvPlugin* of)
    {
        // Keyed by label for the lookup of --preset, with the preset's URI as the value. When two
        // presets share a label, the later one replaces the earlier.
        std::map<std::string, std::string> result;
        LilvNode* presetClass = uri (LV2_PRESETS__Preset);
        LilvNodes* related = lilv_plugin_get_related (of, presetClass);

        LILV_FOREACH (nodes, i, related)
        {
            const LilvNode* preset = lilv_nodes_get (related, i);
            // A plug-in's manifest usually just names its presets and points to the files that
            // describe them. Without this load the label would be missing from the world, and so
            // would the state that render reads through the preset's URI.
            lilv_world_load_resource (world, preset);
            result[literal (preset, rdfsLabel)] = lilv_node_as_uri (preset);
        }

        lilv_nodes_free (related);
        lilv_node_free (presetClass);
        return result;
    }
};

// Range values are optional in LV2, and an absent one prints as an empty column, so the columns
// after it keep their places.
std::string number (const LilvNode* node)
{
    if (node == nullptr)
        return "";
    char text[32];
    std::snprintf (text, sizeof (text), "%g", (double) lilv_node_as_float (node));
    return text;
}

// Prints the plug-in as tab-separated lines, each starting with its kind: uri, name, port, param
// or preset. Parameters come from two sources, the patch:writable properties first and then the
// control inputs, in the same column order, so a reader need not tell them apart.
int info (Host& host)
{
    std::printf ("uri\t%s\n", lilv_node_as_uri (lilv_plugin_get_uri (host.plugin)));
    std::printf ("name\t%s\n", lilv_node_as_string (lilv_plugin_get_name (host.plugin)));

    // Kept until the end of the function, as the second walk over the ports tests against it
    // again.
    LilvNode* controlClass = host.uri (LV2_CORE__ControlPort);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, i);
        std::string classes;
        const LilvNodes* portClasses = lilv_port_get_classes (host.plugin, port);
        LILV_FOREACH (nodes, c, portClasses)
        {
            const std::string classUri = lilv_node_as_uri (lilv_nodes_get (portClasses, c));
            // Shortens a class URI to what follows its last '#' or '/', such as "InputPort", and
            // joins several with commas. Without either character the search gives npos, and npos
            // + 1 is 0, so the whole URI is kept.
            classes += (classes.empty() ? "" : ",") + classUri.substr (classUri.find_last_of ("#/") + 1);
        }
        std::printf ("port\t%u\t%s\t%s", i, lilv_node_as_string (lilv_port_get_symbol (host.plugin, port)), classes.c_str());

        // Control ports add their default, minimum and maximum, for choosing --control values.
        if (lilv_port_is_a (host.plugin, port, controlClass))
        {
            LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
            lilv_port_get_range (host.plugin, port, &defaultValue, &minimum, &maximum);
            // The order here is default, minimum, maximum, whereas the param lines below put the
            // default last.
            std::printf ("\t%s\t%s\t%s", number (defaultValue).c_str(), number (minimum).c_str(), number (maximum).c_str());
            lilv_node_free (defaultValue);
            lilv_node_free (minimum);
            lilv_node_free (maximum);
        }
        std::printf ("\n");
    }

    // patch:writable is the property through which a plug-in lists the parameters it accepts in
    // patch:Set messages.
    LilvNode* writable = host.uri (LV2_PATCH__writable);
    LilvNode* scalePoint = host.uri (LV2_CORE__scalePoint);
    LilvNodes* parameters = lilv_world_find_nodes (host.world, lilv_plugin_get_uri (host.plugin), writable, nullptr);

    LILV_FOREACH (nodes, i, parameters)
    {
        const LilvNode* parameter = lilv_nodes_get (parameters, i);
        const std::string id = lilv_node_as_uri (parameter);
        // The id printed is the part of the parameter's URI after its last colon. It is the form
        // --set takes: queueParameters puts the plug-in's URI and a colon in front again, so a
        // parameter is reachable only if its URI is built that way.
        std::printf ("param\t%s\t%s\t%s\t%s\t%s",
                     id.substr (id.find_last_of (':') + 1).c_str(),
                     host.literal (parameter, rdfsLabel).c_str(),
                     host.literal (parameter, LV2_CORE__minimum).c_str(),
                     host.literal (parameter, LV2_CORE__maximum).c_str(),
                     host.literal (parameter, LV2_CORE__default).c_str());

        // Scale points follow on the same line as extra "label=value" columns, which is why the
        // newline is printed after this loop.
        LilvNodes* points = lilv_world_find_nodes (host.world, parameter, scalePoint, nullptr);
        LILV_FOREACH (nodes, p, points)
        {
            const LilvNode* point = lilv_nodes_get (points, p);
            std::printf ("\t%s=%s", host.literal (point, rdfsLabel).c_str(), host.literal (point, rdfValue).c_str());
        }
        lilv_nodes_free (points);
        std::printf ("\n");
    }

    lilv_nodes_free (parameters);
    lilv_node_free (scalePoint);
    lilv_node_free (writable);

    // Control inputs are parameters too, unless the host drives them itself (lv2:enabled).
    LilvNode* inputClass = host.uri (LV2_CORE__InputPort);
    LilvNode* designation = host.uri (LV2_CORE__designation);
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, i);
        LilvNodes* designations = lilv_port_get_value (host.plugin, port, designation);
        // A designation of whatever kind excludes the port, not just lv2:enabled. Such a port is
        // still shown among the port lines above.
        const bool designated = lilv_nodes_size (designations) > 0;
        lilv_nodes_free (designations);
        if (designated || ! lilv_port_is_a (host.plugin, port, controlClass) || ! lilv_port_is_a (host.plugin, port, inputClass))
            continue;

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (host.plugin, port, &defaultValue, &minimum, &maximum);
        LilvNode* name = lilv_port_get_name (host.plugin, port);
        // The symbol takes the place of the id, so the first column is what --set and --control
        // accept.
        std::printf ("param\t%s\t%s\t%s\t%s\t%s",
                     lilv_node_as_string (lilv_port_get_symbol (host.plugin, port)),
                     name != nullptr ? lilv_node_as_string (name) : "",
                     number (minimum).c_str(),
                     number (maximum).c_str(),
                     number (defaultValue).c_str());
        lilv_node_free (name);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);

        LilvScalePoints* points = lilv_port_get_scale_points (host.plugin, port);
        LILV_FOREACH (scale_points, p, points)
        {
            const LilvScalePoint* point = lilv_scale_points_get (points, p);
            std::printf ("\t%s=%s", lilv_node_as_string (lilv_scale_point_get_label (point)), number (lilv_scale_point_get_value (point)).c_str());
        }
        lilv_scale_points_free (points);
        std::printf ("\n");
    }
    lilv_node_free (designation);
    lilv_node_free (inputClass);
    lilv_node_free (controlClass);

    for (const auto& [label, presetUri] : host.presets (host.plugin))
        std::printf ("preset\t%s\t%s\n", presetUri.c_str(), label.c_str());

    return 0;
}

// Runs scheduled work at once on the calling thread and hands the responses back after run(),
// as a host without a worker thread does; the plug-in's work is then timed with its run().
struct Worker
{
    // Stays null until create has the instance, and also for a plug-in without a worker extension.
    const LV2_Worker_Interface* interface = nullptr;
    LV2_Handle handle = nullptr;
    // Responses packed one after another, each as a 4-byte size followed by that many bytes. A
    // 12-byte response takes 16 bytes here.
    std::vector<uint8_t> responses;
    LV2_Worker_Schedule schedule { this, scheduleWork };

    // Called by the plug-in, normally from inside its run(). The work is finished before this
    // returns, and its answers wait in the queue until deliver(). Anything scheduled before create
    // has filled in the interface, such as during instantiation, gets an error.
    static LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Worker*> (h);
        if (self.interface == nullptr || self.interface->work == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return self.interface->work (self.handle, respond, &self, size, data);
    }

    // Called by the plug-in's work function. The data is copied because the plug-in's memory is
    // only lent for the length of the call.
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto& self = *static_cast<Worker*> (h);
        const auto* bytes = static_cast<const uint8_t*> (data);
        const auto* header = reinterpret_cast<const uint8_t*> (&size);
        self.responses.insert (self.responses.end(), header, header + sizeof (size));
        self.responses.insert (self.responses.end(), bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }

    // Hands over the queued responses in the order they were made. It has to follow the plug-in's
    // run(), since LV2 promises work_response in the run context but not in the middle of a run.
    void deliver()
    {
        if (interface == nullptr)
            return;

        for (size_t pos = 0; pos + sizeof (uint32_t) <= responses.size();)
        {
            uint32_t size = 0;
            // Copied out bytewise because a response of odd length leaves the next size unaligned.
            std::memcpy (&size, responses.data() + pos, sizeof (size));
            pos += sizeof (size);
            if (interface->work_response != nullptr)
                interface->work_response (handle, size, responses.data() + pos);
            pos += size;
        }
        // Clearing keeps the vector's capacity, so later blocks normally allocate nothing in the
        // timed loop.
        responses.clear();

        // end_run is optional, and when present it is called after each block, even if there were
        // no responses.
        if (interface->end_run != nullptr)
            interface->end_run (handle);
    }
};

// One running instance of a plug-in with its port buffers. It serves `channels` channels on its
// first audio ports; further audio inputs (side chains) hear silence, further outputs are dropped.
struct Instance
{
    Host& host;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;
    // These three, symbols and controlInputs all have one entry per port, indexed by the port's
    // index; entries of other port types keep their neutral values. The plug-in holds pointers
    // into controls, so that vector must not be resized after create.
    std::vector<float> controls, minimums, maximums;
    // Port indices in port order. The first `channels` of each carry the signal.
    std::vector<uint32_t> audioInPorts, audioOutPorts;
    std::vector<std::string> symbols;
    std::vector<bool> controlInputs;
    // Port indices, or -1 when the plug-in has no such port.
    int latencyPort = -1, enabledPort = -1;
    int channels = 0;
    // uint64_t keeps the atom buffers 8-byte aligned. The first atom input takes our messages.
    std::vector<std::vector<uint64_t>> atomIns, atomOuts;
    // One block each. All unused inputs share the zeros, and all unused outputs write over the
    // same memory, which is not read.
    std::vector<float> silence, discard;
    LV2_Atom_Forge forge;
    Worker worker;

    // The options array points at these members and the sample rate below, so they have to live as
    // long as the instance does. The minimum of 1 covers the short last block of a file.
    int32_t maxBlock = 0, minBlock = 1, sequenceSize = (int32_t) atomBufferBytes;
    float sampleRateOption = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature, scheduleFeature;
    // The null-terminated list LV2 expects. It is kept after instantiation because saving and
    // restoring state pass the same features again.
    std::vector<const LV2_Feature*> features;

    // Does no work that can fail; create must succeed before any other use.
    Instance (Host& h, const LilvPlugin* p)
        : host (h), plugin (p) {}
    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Copying is ruled out because the plug-in and the feature structs hold addresses inside this
    // object. Stage keeps instances behind unique_ptr for the same reason, so that its vector can
    // grow.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Audio inputs and outputs in port order.
    static std::pair<int, int> audioPortCounts (Host& host, const LilvPlugin* plugin)
    {
        LilvNode* audioClass = host.uri (LV2_CORE__AudioPort);
        LilvNode* inputClass = host.uri (LV2_CORE__InputPort);
        std::pair<int, int> counts;
        for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, audioClass))
                ++(lilv_port_is_a (plugin, port, inputClass) ? counts.first : counts.second);
        }
        lilv_node_free (inputClass);
        lilv_node_free (audioClass);
        return counts;
    }

    // Instantiates the plug-in, gives every port but the signal's audio ports its buffer, and
    // activates it. The signal's ports are connected in run(), as their buffers belong to the
    // caller. False means that the plug-in refused to start or has too few audio ports for the
    // channel count.
    bool create (double sampleRate, int maximumBlock, int channelCount)
    {
        auto& urids = host.urids;
        maxBlock = maximumBlock;
        channels = channelCount;
        sampleRateOption = (float) sampleRate;
        const auto intType = urids.map (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), urids.map (LV2_ATOM__Float), &sampleRateOption },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        // Features whose data is a pointer to one of our members, except boundedBlockLength: it is
        // a bare promise that no block is longer than the announced maximum, which parseOptions
        // ensures by refusing a larger --block.
        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        scheduleFeature = { LV2_WORKER__schedule, &worker.schedule };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, &scheduleFeature, nullptr };

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return false;

        // The worker gets its target only now, because handle and interface come from the
        // instance.
        worker.handle = lilv_instance_get_handle (instance);
        worker.interface = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));
        // Reserved ahead so that up to 65536 bytes of responses per block need no allocation while
        // the clock runs.
        worker.responses.reserve (atomBufferBytes);

        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        controls.assign (numPorts, 0.0f);
        // Infinite limits mean that a port which declares no range accepts every finite value.
        minimums.assign (numPorts, -INFINITY);
        maximums.assign (numPorts, INFINITY);
        controlInputs.assign (numPorts, false);
        symbols.resize (numPorts);
        silence.assign ((size_t) std::max (maximumBlock, 1), 0.0f);
        discard.assign ((size_t) std::max (maximumBlock, 1), 0.0f);

        LilvNode* audioClass = host.uri (LV2_CORE__AudioPort);
        LilvNode* cvClass = host.uri (LV2_CORE__CVPort);
        LilvNode* controlClass = host.uri (LV2_CORE__ControlPort);
        LilvNode* atomClass = host.uri (LV2_ATOM__AtomPort);
        LilvNode* inputClass = host.uri (LV2_CORE__InputPort);
        LilvNode* enabledDesignation = host.uri (LV2_CORE__enabled);
        LilvNode* designationPredicate = host.uri (LV2_CORE__designation);

        const auto latency = lilv_plugin_get_latency_port_index (plugin);
        // The index is only meaningful if the plug-in reports latency at all, so it is replaced by
        // -1 otherwise.
        latencyPort = lilv_plugin_has_latency (plugin) ? (int) latency : -1;

        // Atom ports are only noted in this walk, as index and direction, and connected after it.
        std::vector<std::pair<uint32_t, bool>> atomPorts;
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, inputClass);
            symbols[i] = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (lilv_port_is_a (plugin, port, audioClass))
            {
                auto& ports = isInput ? audioInPorts : audioOutPorts;
                ports.push_back (i);
                // The port has already been added, so with two channels the third input is the
                // first to be tied to silence. The ports before it stay unconnected until run().
                if ((int) ports.size() > channels)
                    lilv_instance_connect_port (instance, i, isInput ? silence.data() : discard.data());
            }
            else if (lilv_port_is_a (plugin, port, cvClass))
                lilv_instance_connect_port (instance, i, isInput ? silence.data() : discard.data());
            else if (lilv_port_is_a (plugin, port, atomClass))
                atomPorts.emplace_back (i, isInput);
            else if (lilv_port_is_a (plugin, port, controlClass))
            {
                LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
                lilv_port_get_range (plugin, port, &defaultValue, &minimum, &maximum);
                if (minimum != nullptr)
                    minimums[i] = lilv_node_as_float (minimum);
                if (maximum != nullptr)
                    maximums[i] = lilv_node_as_float (maximum);
                // Without a declared default the minimum is used, which lies in the port's range
                // where 0 might not. A port from 20 to 20000 with no default starts at 20.
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue)
                                                      : (minimum != nullptr ? minimums[i] : 0.0f);
                lilv_node_free (defaultValue);
                lilv_node_free (minimum);
                lilv_node_free (maximum);
                controlInputs[i] = isInput;
                // Connected once for good: the plug-in reads inputs from this float and writes
                // outputs, such as its latency, to it. Later changes to controls[i] reach it
                // without another connect.
                lilv_instance_connect_port (instance, i, &controls[i]);
            }

            // The designation, not the symbol, identifies the enabled port, since plug-ins are
            // free to name it as they like.
            LilvNodes* designations = lilv_port_get_value (plugin, port, designationPredicate);
            LILV_FOREACH (nodes, d, designations)
            if (lilv_node_equals (lilv_nodes_get (designations, d), enabledDesignation))
                enabledPort = (int) i;
            lilv_nodes_free (designations);
        }

        lilv_node_free (designationPredicate);
        lilv_node_free (enabledDesignation);
        lilv_node_free (inputClass);
        lilv_node_free (atomClass);
        lilv_node_free (controlClass);
        lilv_node_free (cvClass);
        lilv_node_free (audioClass);

        // Stage picks the channel count to fit the ports, so this mainly catches a plug-in with no
        // audio input or no audio output, which cannot take a place in a series.
        if ((int) audioInPorts.size() < channels || (int) audioOutPorts.size() < channels)
            return false;

        // Connected only once every buffer exists, so no pointer moves afterwards.
        for (const auto& [index, isInput] : atomPorts)
        {
            auto& buffers = isInput ? atomIns : atomOuts;
            // 65536 bytes as 8192 eight-byte words.
            buffers.emplace_back (atomBufferBytes / 8, 0);
        }
        // Separate counters for the two directions repeat the order in which the buffers were
        // added above, so each port gets its own.
        size_t ins = 0, outs = 0;
        for (const auto& [index, isInput] : atomPorts)
            lilv_instance_connect_port (instance, index, isInput ? atomIns[ins++].data() : atomOuts[outs++].data());

        lv2_atom_forge_init (&forge, &urids.mapFeature);
        // The input buffers must hold valid empty sequences before the first run, as they are
        // still all zero bytes.
        clearInputEvents();
        lilv_instance_activate (instance);
        return true;
    }

    // Lets render tell a --set that belongs to a control port from one that has to travel as a
    // message.
    bool hasControl (const std::string& symbol) const
    {
        for (size_t i = 0; i < symbols.size(); ++i)
            if (controlInputs[i] && symbols[i] == symbol)
                return true;
        return false;
    }

    // False for an unknown symbol, for an output port and for a value outside the port's range;
    // both limits are allowed. The plug-in sees the new value in its next run().
    bool setControl (const std::string& symbol, float value)
    {
        for (size_t i = 0; i < symbols.size(); ++i)
        {
            if (controlInputs[i] && symbols[i] == symbol)
            {
                if (value < minimums[i] || value > maximums[i])
                    return false;
                controls[i] = value;
                return true;
            }
        }
        return false;
    }

    // Writes an empty sequence into every atom input. The size counts just the sequence body's own
    // header, 8 bytes, which tells the plug-in that no events follow; old event bytes behind it
    // need no wiping. Unit 0 means that times are in frames.
    void clearInputEvents()
    {
        for (auto& buffer : atomIns)
        {
            auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
            sequence->atom.type = host.urids.map (LV2_ATOM__Sequence);
            sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
            sequence->body.unit = 0;
            sequence->body.pad = 0;
        }
    }

    // Writes one patch:Set event per parameter into the first atom input, replacing what it held.
    // The messages stay there until run() has passed them on once. False only when there is
    // something to send and no atom input to send it to.
    bool queueParameters (const std::vector<std::pair<std::string, float>>& sets)
    {
        if (sets.empty())
            return true;
        if (atomIns.empty())
            return false;

        auto& urids = host.urids;
        const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (plugin));

        // Both structures are written in place in the port's own buffer, so nothing has to be
        // copied before the run.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (atomIns[0].data()), atomIns[0].size() * 8);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

        for (const auto& [id, value] : sets)
        {
            LV2_Atom_Forge_Frame objectFrame;
            // Frame 0 puts every change at the first sample of the block; the events keep the
            // order of the command line.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            // The id "gain" becomes the plug-in's URI followed by ":gain", the reverse of the
            // shortening in info.
            lv2_atom_forge_urid (&forge, urids.map ((pluginUri + ":" + id).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            // Frames nest and are popped innermost first: each object before the next event, the
            // sequence after all of them.
            lv2_atom_forge_pop (&forge, &objectFrame);
        }

        lv2_atom_forge_pop (&forge, &sequenceFrame);
        return true;
    }

    // One block on the given channel buffers: `in` and `out` hold `channels` pointers each.
    void run (float* const* in, float* const* out, uint32_t length)
    {
        // Reconnected for every block because the caller chooses the buffers; only the first
        // `channels` audio ports are touched, so the silent and discarded ones keep their
        // connection from create.
        for (size_t c = 0; c < (size_t) channels; ++c)
        {
            lilv_instance_connect_port (instance, audioInPorts[c], in[c]);
            lilv_instance_connect_port (instance, audioOutPorts[c], out[c]);
        }

        // LV2 has the host announce the room in an output as a chunk of that size: 65536 less the
        // 8-byte atom header, so 65528. The plug-in overwrites this header with that of its own
        // sequence, so it has to be set again before each run.
        for (auto& buffer : atomOuts)
        {
            auto* output = reinterpret_cast<LV2_Atom_Sequence*> (buffer.data());
            output->atom.type = host.urids.map (LV2_ATOM__Chunk);
            output->atom.size = (uint32_t) (buffer.size() * 8 - sizeof (LV2_Atom));
        }

        lilv_instance_run (instance, length);
        worker.deliver();
        // Emptied only after the run, so that queued parameter messages are heard once and not
        // again in every block.
        clearInputEvents();
    }

    // Null when the plug-in offers no state interface, so callers check it before use.
    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }
};

// One plug-in of the series: a single instance for every channel, or one instance per channel
// when the plug-in has too few audio ports.
struct Stage
{
    const LilvPlugin* plugin = nullptr;
    std::vector<std::unique_ptr<Instance>> instances;

    bool create (Host& host, double sampleRate, int maxBlock, int channels)
    {
        const auto [ins, outs] = Instance::audioPortCounts (host, plugin);
        // Too few ports on either side is enough: a plug-in with one input and two outputs gets
        // one instance per channel for a stereo file, and its second output is discarded. A stereo
        // plug-in on a mono file stays a single instance whose second input hears silence.
        const bool perChannel = ins < channels || outs < channels;
        const int count = perChannel ? channels : 1;

        for (int i = 0; i < count; ++i)
        {
            // Added before create, so an instance that fails halfway is still owned and cleaned up
            // by the stage.
            instances.push_back (std::make_unique<Instance> (host, plugin));
            if (! instances.back()->create (sampleRate, maxBlock, perChannel ? 1 : channels))
                return false;
        }
        return true;
    }

    void run (float* const* in, float* const* out, uint32_t length)
    {
        // With one instance per channel, each has a channel count of 1 and reads only the first
        // pointer it is given, so moving both pointer arrays on by c hands it channel c.
        if (instances.size() == 1)
            instances[0]->run (in, out, length);
        else
            for (size_t c = 0; c < instances.size(); ++c)
                instances[c]->run (in + c, out + c, length);
    }
};

// lilv calls this while it saves a state, once per control port it wants to store. The pointer it
// returns leads into the instance's controls, so it stays valid as long as the instance does. An
// unknown symbol gives null with size and type 0.
const void* portValue (const char* symbol, void* userData, uint32_t* size, uint32_t* type)
{
    auto& self = *static_cast<Instance*> (userData);
    for (size_t i = 0; i < self.symbols.size(); ++i)
    {
        if (self.controlInputs[i] && self.symbols[i] == symbol)
        {
            *size = sizeof (float);
            *type = self.host.urids.map (LV2_ATOM__Float);
            return &self.controls[i];
        }
    }

    *size = 0;
    *type = 0;
    return nullptr;
}

// The counterpart of portValue, called by lilv for each port value in a restored state or preset.
// Values that are not a 32-bit float are ignored, as are symbols that name no control input.
void setPortValue (const char* symbol, void* userData, const void* value, uint32_t size, uint32_t type)
{
    auto& self = *static_cast<Instance*> (userData);
    if (size != sizeof (float) || type != self.host.urids.map (LV2_ATOM__Float))
        return;

    for (size_t i = 0; i < self.symbols.size(); ++i)
        if (self.controlInputs[i] && self.symbols[i] == symbol)
            std::memcpy (&self.controls[i], value, sizeof (float));
}

// The plug-in keeps its whole state in one string property; this hands over or collects it
// exactly as the host's state interface would.
struct BlobState
{
    Instance& instance;
    // The property's full URI. It is mapped to a number for each comparison, through the same map
    // the plug-in was given, so both sides get the same number.
    std::string key;
    std::string text;

    // The plug-in calls this from its restore. Any key but ours counts as absent. The size
    // includes the terminating zero, as an atom string's does, and the pointer lasts as long as
    // this object, which render keeps alive across the call.
    static const void* retrieve (LV2_State_Handle handle, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags)
    {
        auto& self = *static_cast<BlobState*> (handle);
        if (key != self.instance.host.urids.map (self.key.c_str()))
            return nullptr;

        *size = self.text.size() + 1;
        *type = self.instance.host.urids.map (LV2_ATOM__String);
        *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
        return self.text.c_str();
    }

    // The plug-in calls this from its save. Other properties are accepted but not kept, so the
    // plug-in does not see an error for them. strnlen leaves out the terminating zero and also
    // copes with a value that has none.
    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
    {
        auto& self = *static_cast<BlobState*> (handle);
        if (key == self.instance.host.urids.map (self.key.c_str()))
            self.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    }
};

// Reads the options after IN.wav OUT.wav; `installed` allows (and requires) --plugin.
bool parseOptions (int argc, char** argv, int first, bool installed, Options& options)
{
    if (argc < first + 2)
        return false;

    // The two file names come first and by position; the options after them may stand in any
    // order, except that --set and --control apply to the latest stage.
    options.input = argv[first];
    options.output = argv[first + 1];
    if (! installed)
        options.stages.emplace_back();

    for (int i = first + 2; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";

        if (arg == "--disable")
        {
            // The only option without a value, so it is handled before the check that a value
            // follows.
            options.disable = true;
            continue;
        }

        if (! hasValue)
            return false;

        if (arg == "--plugin" && installed)
            options.stages.push_back ({ value, {}, {} });
        else if (arg == "--set" || arg == "--control")
        {
            std::pair<std::string, float> assignment;
            // In installed mode the stages are empty until the first --plugin, so an assignment
            // before it is refused.
            if (options.stages.empty() || ! parseAssignment (value, assignment))
                return false;
            (arg == "--set" ? options.stages.back().sets : options.stages.back().controls).push_back (assignment);
        }
        else if (arg == "--block")
            options.block = std::atoi (value.c_str());
        else if (arg == "--max-block")
            options.maxBlock = std::atoi (value.c_str());
        else if (arg == "--preset")
            options.preset = value;
        else if (arg == "--restore")
            options.restore = value;
        else if (arg == "--restore-blob")
            options.restoreBlob = value;
        else if (arg == "--save")
            options.save = value;
        else if (arg == "--save-blob")
            options.saveBlob = value;
        else
            return false;

        // Skips the value just used; the loop's own step then moves to the next option.
        ++i;
    }

    // "--block 256" alone announces 256. "--block 512 --max-block 256" fails the check below, as
    // the port buffers hold maxBlock samples. Text that is not a number becomes 0 in atoi, so a
    // bad --block is refused there too.
    if (options.maxBlock <= 0)
        options.maxBlock = options.block;
    return options.block > 0 && options.maxBlock >= options.block && ! options.stages.empty();
}

// lilv crashes on a relative entry of LV2_PATH, so entries are made absolute first; relative
// entries that name no folder are dropped.
void makeLv2PathAbsolute()
{
    const char* path = std::getenv ("LV2_PATH");
    // An unset variable is left unset, so that lilv falls back to its default path.
    if (path == nullptr)
        return;

    const std::string all = path;
    std::string result;
    for (size_t start = 0; start <= all.size();)
    {
        // With no further colon the entry runs to the end of the text, and start then passes the
        // size and ends the loop. Empty entries, as between the colons of "a::b", are dropped.
        const auto end = std::min (all.find (':', start), all.size());
        auto entry = all.substr (start, end - start);
        start = end + 1;

        // Entries that start with '~' are passed on unchanged, as realpath does not expand a home
        // folder.
        if (! entry.empty() && entry[0] != '/' && entry[0] != '~')
        {
            // realpath allocates the result when given a null buffer, so it is freed here; null
            // means that the folder cannot be resolved.
            char* real = realpath (entry.c_str(), nullptr);
            entry = real != nullptr ? real : "";
            std::free (real);
        }
        if (! entry.empty())
            result += (result.empty() ? "" : ":") + entry;
    }
    setenv ("LV2_PATH", result.c_str(), 1);
}

// Flushes denormals to zero on this thread, as audio hosts do for the plug-ins they run.
void flushDenormals()
{
#if defined(__SSE__) || defined(__x86_64__)
    // Sets two bits of the SSE control register and keeps the rest: 0x8000 flushes denormal
    // results to zero, and 0x0040 treats denormal inputs as zero. On processors without SSE the
    // function does nothing.
    _mm_setcsr (_mm_getcsr() | 0x8040);
#endif
}

// Runs the series over the whole file. The order matters: instances and their values first, then
// saved state and preset, then the timed loop, and last the output file and the states to save,
// which therefore show the plug-in as the audio left it.
int render (Host& host, const Options& options)
{
    lv2host::WavData in;
    std::string error;
    if (! lv2host::readWav (options.input, in, error))
        return fail (error);

    // Sized once, and destroyed on return, while the host and its world are still alive in main.
    std::vector<Stage> stages (options.stages.size());
    for (size_t s = 0; s < stages.size(); ++s)
    {
        const auto& stageOptions = options.stages[s];
        const auto name = stageOptions.uri.empty() ? std::string ("the plug-in") : stageOptions.uri;
        stages[s].plugin = stageOptions.uri.empty() ? host.plugin : host.find (stageOptions.uri);
        if (stages[s].plugin == nullptr)
            return fail ("no valid installed plug-in " + stageOptions.uri);
        if (! stages[s].create (host, in.sampleRate, options.maxBlock, in.channels))
            return fail ("cannot instantiate " + name + " for " + std::to_string (in.channels) + " channels");

        // With one instance per channel, each gets the same values and messages, so the channels
        // are processed alike.
        for (auto& instance : stages[s].instances)
        {
            for (const auto& [symbol, value] : stageOptions.controls)
                if (! instance->setControl (symbol, value))
                    return fail ("no control input " + symbol + " that takes " + std::to_string (value) + " in " + name);

            if (instance->enabledPort >= 0 && options.disable)
                instance->controls[(size_t) instance->enabledPort] = 0.0f;

            // A parameter that is a control port is set there; the others go as patch:Set.
            std::vector<std::pair<std::string, float>> messages;
            for (const auto& [id, value] : stageOptions.sets)
            {
                if (! instance->hasControl (id))
                    messages.emplace_back (id, value);
                else if (! instance->setControl (id, value))
                    return fail ("no control input " + id + " that takes " + std::to_string (value) + " in " + name);
            }

            if (! instance->queueParameters (messages))
                return fail (name + " takes no messages for --set");
        }
    }

    // The instance that state, presets and the latency report work on.
    auto& first = *stages[0].instances[0];
    const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (first.plugin));
    const auto* stateInterface = first.stateInterface();

    if (! options.restore.empty())
    {
        LilvState* state = lilv_state_new_from_string (host.world, &host.urids.mapFeature, readFile (options.restore).c_str());
        if (state == nullptr)
            return fail ("cannot read the state " + options.restore);
        // Control values in the state go through setPortValue and replace those set above. Queued
        // --set messages are still waiting in the atom buffer, so they reach the plug-in after the
        // restore, in its first block.
        lilv_state_restore (state, first.instance, setPortValue, &first, 0, first.features.data());
        lilv_state_free (state);
    }

    if (! options.restoreBlob.empty())
    {
        if (stateInterface == nullptr)
            return fail ("the plug-in has no state interface");
        BlobState blob { first, pluginUri + ":StateString", readFile (options.restoreBlob) };
        // Calls the plug-in's interface directly, past lilv. The status is only printed, so a
        // plug-in that refuses the string can be observed and the render still goes on.
        const auto status = stateInterface->restore (lilv_instance_get_handle (first.instance), BlobState::retrieve, &blob, 0, first.features.data());
        std::printf ("restore-status\t%d\n", (int) status);
    }

    if (! options.preset.empty())
    {
        // Applied after both kinds of restore, so for a value that several of them carry the
        // preset has the last word.
        const auto presets = host.presets (first.plugin);
        const auto it = presets.find (options.preset);
        if (it == presets.end())
            return fail ("no preset named " + options.preset);

        LilvNode* presetNode = host.uri (it->second.c_str());
        LilvState* state = lilv_state_new_from_world (host.world, &host.urids.mapFeature, presetNode);
        lilv_node_free (presetNode);
        if (state == nullptr)
            return fail ("cannot load the preset " + options.preset);
        lilv_state_restore (state, first.instance, setPortValue, &first, 0, first.features.data());
        lilv_state_free (state);
    }

    lv2host::WavData out;
    out.sampleRate = in.sampleRate;
    out.channels = in.channels;
    // Full length from the start, so the copies below can write by position.
    out.samples.assign ((size_t) in.channels, std::vector<float> (in.frames()));

    // Every plug-in reads and writes port buffers of one block that the host reuses, as a real
    // host's are, so they stay in cache and no plug-in runs in place. The host copies each block
    // of the file into the first and out of the last.
    const auto channels = (size_t) in.channels;
    // One more set of buffers than there are stages: stage s reads set s and writes set s + 1, so
    // two plug-ins use sets 0, 1 and 2.
    std::vector<std::vector<std::vector<float>>> ports (stages.size() + 1, std::vector<std::vector<float>> (channels, std::vector<float> ((size_t) options.maxBlock)));
    std::vector<std::vector<float*>> pointers (stages.size() + 1, std::vector<float*> (channels));
    for (size_t s = 0; s < ports.size(); ++s)
        for (size_t c = 0; c < channels; ++c)
            pointers[s][c] = ports[s][c].data();

    // A block is at most --block frames, which parseOptions keeps within the maxBlock samples of
    // each buffer.
    const auto copyIn = [&] (size_t start, size_t length)
    {
        for (size_t c = 0; c < channels; ++c)
            std::memcpy (pointers.front()[c], in.samples[c].data() + start, sizeof (float) * length);
    };
    const auto copyOut = [&] (size_t start, size_t length, const std::vector<float*>& from)
    {
        for (size_t c = 0; c < channels; ++c)
            std::memcpy (out.samples[c].data() + start, from[c], sizeof (float) * length);
    };

    // The host's own copies, timed alone and taken off, as the benchmarks take a plain copy off
    // SoX's time: the file's blocks come from memory and go back to it, which costs the same
    // whatever runs between. They run first, so that the render below overwrites what they wrote.
    const auto copyStarted = threadSeconds();
    for (size_t start = 0; start < in.frames(); start += (size_t) options.block)
    {
        // The last block takes what is left: 1000 frames at a block of 512 run as 512 and 488.
        const auto length = std::min ((size_t) options.block, in.frames() - start);
        copyIn (start, length);
        copyOut (start, length, pointers.front());
    }
    const auto copySeconds = threadSeconds() - copyStarted;

    // Set before the clock starts, and after the instances were made, for the rest of this
    // thread's work.
    flushDenormals();
    // Stays -1 in the output when the first plug-in has no latency port.
    int latency = -1;
    const auto started = threadSeconds();

    for (size_t start = 0; start < in.frames(); start += (size_t) options.block)
    {
        const auto length = std::min ((size_t) options.block, in.frames() - start);
        copyIn (start, length);
        for (size_t s = 0; s < stages.size(); ++s)
            stages[s].run (pointers[s].data(), pointers[s + 1].data(), (uint32_t) length);
        copyOut (start, length, pointers.back());

        // Read after the first block because a plug-in writes its latency port while it runs;
        // before that it still holds the port's initial value.
        if (start == 0 && first.latencyPort >= 0)
            latency = (int) first.controls[(size_t) first.latencyPort];
    }

    const auto loopSeconds = threadSeconds() - started;
    // The two timings vary on their own, so for a very light plug-in the difference can fall below
    // zero.
    const auto cpuSeconds = std::max (loopSeconds - copySeconds, 0.0);

    std::printf ("latency\t%d\n", latency);
    for (size_t s = 0; s < stages.size(); ++s)
        std::printf ("stage\t%zu\t%s\tinstances %zu\t%s\n", s, lilv_node_as_uri (lilv_plugin_get_uri (stages[s].plugin)), stages[s].instances.size(), lilv_node_as_uri (lilv_plugin_get_bundle_uri (stages[s].plugin)));
    std::printf ("cpu_seconds\t%.6f\n", cpuSeconds);
    std::printf ("copy_seconds\t%.6f\n", copySeconds);
    // Ten seconds of audio in half a second of CPU time print 20.0. The lower limit avoids a
    // division by zero.
    std::printf ("x_real_time\t%.1f\n", (double) in.frames() / in.sampleRate / std::max (cpuSeconds, 1.0e-9));

    if (! lv2host::writeWav (options.output, out))
        return fail ("cannot write " + options.output);

    if (! options.save.empty())
    {
        // Collects the control inputs through portValue and the plug-in's own properties through
        // its state interface. No folders are given, as the state is written out as one text.
        LilvState* state = lilv_state_new_from_instance (first.plugin, first.instance, &host.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                         portValue, &first, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, first.features.data());
        // The text belongs to the caller and is released with lilv_free, whether or not the write
        // worked.
        char* text = lilv_state_to_string (host.world, &host.urids.mapFeature, &host.urids.unmapFeature, state, "urn:wimbfx:saved", nullptr);
        const bool written = text != nullptr && writeFile (options.save, text);
        lilv_free (text);
        lilv_state_free (state);
        if (! written)
            return fail ("cannot save the state to " + options.save);
    }

    if (! options.saveBlob.empty())
    {
        if (stateInterface == nullptr)
            return fail ("the plug-in has no state interface");
        // Starts with empty text, which store fills during the save; a plug-in that never stores
        // the key leaves an empty file.
        BlobState blob { first, pluginUri + ":StateString", {} };
        stateInterface->save (lilv_instance_get_handle (first.instance), BlobState::store, &blob, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, first.features.data());
        if (! writeFile (options.saveBlob, blob.text))
            return fail ("cannot write " + options.saveBlob);
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE info | BUNDLE render IN.wav OUT.wav [options]\n"
                              "       %s --installed info URI | --installed render IN.wav OUT.wav --plugin URI [options]\n",
                      argv[0],
                      argv[0]);
        return 2;
    }

    // Lives until main returns, after info and render have freed their nodes, states and
    // instances, all of which depend on its world.
    Host host;
    const bool installed = std::strcmp (argv[1], "--installed") == 0;
    const std::string command = argv[2];

    if (installed)
    {
        // Has to come before the load, which is when lilv reads the variable.
        makeLv2PathAbsolute();
        lilv_world_load_all (host.world);
        // An info call with the wrong number of arguments falls through to the message at the end.
        // For render, the plug-ins are looked up by URI in render itself, one per stage.
        if (command == "info" && argc == 4)
        {
            host.plugin = host.find (argv[3]);
            if (host.plugin == nullptr)
                return fail (std::string ("no valid installed plug-in ") + argv[3]);
            return info (host);
        }
    }
    else
    {
        if (! host.load (argv[1]))
            return fail (std::string ("no valid plug-in in ") + argv[1]);
        if (command == "info")
            return info (host);
    }

    Options options;
    // Index 3 is the first argument after the command in both modes, since --installed takes the
    // place of the bundle.
    if (command == "render" && parseOptions (argc, argv, 3, installed, options))
        return render (host, options);

    std::fprintf (stderr, "wimbfx_lv2host: bad arguments\n");
    return 2;
}
