// A small LV2 host on lilv for testing the plug-in as a real host runs it: it loads one bundle,
// provides the features the plug-in requires, sets parameters with patch messages, saves and
// restores state and presets, and renders a file in blocks.
//
//   wimbfx_lv2host BUNDLE info
//   wimbfx_lv2host BUNDLE render IN.wav OUT.wav [options]
//     --block N            block length (default 512)
//     --max-block N        maximum block length announced to the plug-in (default: --block)
//     --set ID=VALUE       a plain parameter value, sent as a patch:Set before the first block
//     --preset LABEL       applies the bundle's preset of that label
//     --restore FILE       restores a state saved with --save
//     --restore-blob FILE  hands the file's bytes to the plug-in's state interface as its state string
//     --save FILE          saves the state after rendering (lilv's Turtle state)
//     --save-blob FILE     writes the plug-in's state string after rendering
//     --disable            holds the enabled port at 0
// render prints "latency N" (the latency port after the first block).

#include "WavFile.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr size_t atomBufferBytes = 1 << 16;

class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;

        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    const char* unmap (LV2_URID id) const { return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr; }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                              { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                  { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

bool writeFile (const std::string& path, const std::string& text)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool> (out);
}

int fail (const std::string& message)
{
    std::fprintf (stderr, "wimbfx_lv2host: %s\n", message.c_str());
    return 1;
}

struct Options
{
    std::string input, output;
    int block = 512;
    int maxBlock = 0;
    std::vector<std::pair<std::string, float>> sets;
    std::string preset, restore, restoreBlob, save, saveBlob;
    bool disable = false;
};

// Owns the lilv world and the loaded plug-in of one bundle.
struct Host
{
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    UridMap urids;

    ~Host() { lilv_world_free (world); }

    bool load (const std::string& bundlePath)
    {
        auto path = bundlePath;
        if (path.empty() || path.back() != '/')
            path += '/';

        LilvNode* bundle = lilv_new_file_uri (world, nullptr, path.c_str());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        const LilvPlugins* plugins = lilv_world_get_all_plugins (world);
        auto it = lilv_plugins_begin (plugins);
        if (lilv_plugins_is_end (plugins, it))
            return false;

        plugin = lilv_plugins_get (plugins, it);
        return lilv_plugin_verify (plugin);
    }

    LilvNode* uri (const char* text) { return lilv_new_uri (world, text); }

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
    std::map<std::string, std::string> presets()
    {
        std::map<std::string, std::string> result;
        LilvNode* presetClass = uri (LV2_PRESETS__Preset);
        LilvNodes* related = lilv_plugin_get_related (plugin, presetClass);

        LILV_FOREACH (nodes, i, related)
        {
            const LilvNode* preset = lilv_nodes_get (related, i);
            lilv_world_load_resource (world, preset);
            result[literal (preset, rdfsLabel)] = lilv_node_as_uri (preset);
        }

        lilv_nodes_free (related);
        lilv_node_free (presetClass);
        return result;
    }
};

int info (Host& host)
{
    std::printf ("uri\t%s\n", lilv_node_as_uri (lilv_plugin_get_uri (host.plugin)));
    std::printf ("name\t%s\n", lilv_node_as_string (lilv_plugin_get_name (host.plugin)));

    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (host.plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, i);
        std::string classes;
        const LilvNodes* portClasses = lilv_port_get_classes (host.plugin, port);
        LILV_FOREACH (nodes, c, portClasses)
        {
            const std::string classUri = lilv_node_as_uri (lilv_nodes_get (portClasses, c));
            classes += (classes.empty() ? "" : ",") + classUri.substr (classUri.find_last_of ("#/") + 1);
        }
        std::printf ("port\t%u\t%s\t%s\n", i, lilv_node_as_string (lilv_port_get_symbol (host.plugin, port)), classes.c_str());
    }

    LilvNode* writable = host.uri (LV2_PATCH__writable);
    LilvNode* scalePoint = host.uri (LV2_CORE__scalePoint);
    LilvNodes* parameters = lilv_world_find_nodes (host.world, lilv_plugin_get_uri (host.plugin), writable, nullptr);

    LILV_FOREACH (nodes, i, parameters)
    {
        const LilvNode* parameter = lilv_nodes_get (parameters, i);
        const std::string id = lilv_node_as_uri (parameter);
        std::printf ("param\t%s\t%s\t%s\t%s\t%s",
                     id.substr (id.find_last_of (':') + 1).c_str(),
                     host.literal (parameter, rdfsLabel).c_str(),
                     host.literal (parameter, LV2_CORE__minimum).c_str(),
                     host.literal (parameter, LV2_CORE__maximum).c_str(),
                     host.literal (parameter, LV2_CORE__default).c_str());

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

    for (const auto& [label, presetUri] : host.presets())
        std::printf ("preset\t%s\t%s\n", presetUri.c_str(), label.c_str());

    return 0;
}

// The running instance with its port buffers.
struct Instance
{
    Host& host;
    LilvInstance* instance = nullptr;
    std::vector<float> controls;
    std::vector<std::vector<float>> audioIn, audioOut;
    std::vector<uint32_t> audioInPorts, audioOutPorts;
    std::vector<std::string> symbols;
    std::vector<bool> controlInputs;
    int latencyPort = -1, enabledPort = -1;
    // uint64_t keeps the atom buffers 8-byte aligned.
    std::vector<uint64_t> eventsIn, eventsOut;
    LV2_Atom_Forge forge;

    int32_t maxBlock = 0, minBlock = 1, sequenceSize = (int32_t) atomBufferBytes;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature, unmapFeature, optionsFeature, boundedFeature;
    std::vector<const LV2_Feature*> features;

    explicit Instance (Host& h)
        : host (h) {}
    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    bool create (double sampleRate, int maximumBlock, int channels)
    {
        auto& urids = host.urids;
        maxBlock = maximumBlock;
        const auto intType = urids.map (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock },
            { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), intType, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        mapFeature = { LV2_URID__map, &urids.mapFeature };
        unmapFeature = { LV2_URID__unmap, &urids.unmapFeature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        features = { &mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr };

        instance = lilv_plugin_instantiate (host.plugin, sampleRate, features.data());
        if (instance == nullptr)
            return false;

        const auto numPorts = lilv_plugin_get_num_ports (host.plugin);
        controls.assign (numPorts, 0.0f);
        controlInputs.assign (numPorts, false);
        symbols.resize (numPorts);
        eventsIn.assign (atomBufferBytes / 8, 0);
        eventsOut.assign (atomBufferBytes / 8, 0);

        LilvNode* audioClass = host.uri (LV2_CORE__AudioPort);
        LilvNode* controlClass = host.uri (LV2_CORE__ControlPort);
        LilvNode* atomClass = host.uri (LV2_ATOM__AtomPort);
        LilvNode* inputClass = host.uri (LV2_CORE__InputPort);
        LilvNode* enabledDesignation = host.uri (LV2_CORE__enabled);
        LilvNode* designationPredicate = host.uri (LV2_CORE__designation);

        const auto latency = lilv_plugin_get_latency_port_index (host.plugin);
        latencyPort = lilv_plugin_has_latency (host.plugin) ? (int) latency : -1;

        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (host.plugin, i);
            const bool isInput = lilv_port_is_a (host.plugin, port, inputClass);
            symbols[i] = lilv_node_as_string (lilv_port_get_symbol (host.plugin, port));

            if (lilv_port_is_a (host.plugin, port, audioClass))
                (isInput ? audioInPorts : audioOutPorts).push_back (i);
            else if (lilv_port_is_a (host.plugin, port, atomClass))
                lilv_instance_connect_port (instance, i, isInput ? eventsIn.data() : eventsOut.data());
            else if (lilv_port_is_a (host.plugin, port, controlClass))
            {
                LilvNode* defaultValue = nullptr;
                lilv_port_get_range (host.plugin, port, &defaultValue, nullptr, nullptr);
                controls[i] = defaultValue != nullptr ? lilv_node_as_float (defaultValue) : 0.0f;
                lilv_node_free (defaultValue);
                controlInputs[i] = isInput;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }

            LilvNodes* designations = lilv_port_get_value (host.plugin, port, designationPredicate);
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
        lilv_node_free (audioClass);

        if ((int) audioInPorts.size() != channels || (int) audioOutPorts.size() != channels)
            return false;

        audioIn.assign ((size_t) channels, std::vector<float> ((size_t) std::max (maximumBlock, 1) * 4));
        audioOut.assign ((size_t) channels, std::vector<float> ((size_t) std::max (maximumBlock, 1) * 4));

        lv2_atom_forge_init (&forge, &urids.mapFeature);
        clearInputEvents();
        lilv_instance_activate (instance);
        return true;
    }

    void clearInputEvents()
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (eventsIn.data());
        sequence->atom.type = host.urids.map (LV2_ATOM__Sequence);
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    }

    void queueParameters (const std::vector<std::pair<std::string, float>>& sets)
    {
        auto& urids = host.urids;
        const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (host.plugin));

        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), eventsIn.size() * 8);
        LV2_Atom_Forge_Frame sequenceFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);

        for (const auto& [id, value] : sets)
        {
            LV2_Atom_Forge_Frame objectFrame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.map ((pluginUri + ":" + id).c_str()));
            lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &objectFrame);
        }

        lv2_atom_forge_pop (&forge, &sequenceFrame);
    }

    void run (const lv2host::WavData& in, lv2host::WavData& out, size_t start, size_t length)
    {
        for (size_t c = 0; c < audioInPorts.size(); ++c)
        {
            if (audioIn[c].size() < length)
                audioIn[c].resize (length);
            if (audioOut[c].size() < length)
                audioOut[c].resize (length);
            std::copy_n (in.samples[c].begin() + (std::ptrdiff_t) start, length, audioIn[c].begin());
            lilv_instance_connect_port (instance, audioInPorts[c], audioIn[c].data());
            lilv_instance_connect_port (instance, audioOutPorts[c], audioOut[c].data());
        }

        auto* output = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
        output->atom.type = host.urids.map (LV2_ATOM__Chunk);
        output->atom.size = (uint32_t) (eventsOut.size() * 8 - sizeof (LV2_Atom));

        lilv_instance_run (instance, (uint32_t) length);
        clearInputEvents();

        for (size_t c = 0; c < audioOutPorts.size(); ++c)
            std::copy_n (audioOut[c].begin(), length, out.samples[c].begin() + (std::ptrdiff_t) start);
    }

    const LV2_State_Interface* stateInterface() const
    {
        return static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
    }
};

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
    std::string key;
    std::string text;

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

    static LV2_State_Status store (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
    {
        auto& self = *static_cast<BlobState*> (handle);
        if (key == self.instance.host.urids.map (self.key.c_str()))
            self.text.assign (static_cast<const char*> (value), strnlen (static_cast<const char*> (value), size));
        return LV2_STATE_SUCCESS;
    }
};

bool parseOptions (int argc, char** argv, Options& options)
{
    if (argc < 5)
        return false;

    options.input = argv[3];
    options.output = argv[4];

    for (int i = 5; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const std::string value = hasValue ? argv[i + 1] : "";

        if (arg == "--disable")
            options.disable = true;
        else if (! hasValue)
            return false;
        else if (arg == "--block")
            options.block = std::atoi (value.c_str());
        else if (arg == "--max-block")
            options.maxBlock = std::atoi (value.c_str());
        else if (arg == "--set")
        {
            const auto eq = value.find ('=');
            if (eq == std::string::npos)
                return false;
            options.sets.emplace_back (value.substr (0, eq), std::strtof (value.c_str() + eq + 1, nullptr));
        }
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

        ++i;
    }

    if (options.maxBlock <= 0)
        options.maxBlock = options.block;
    return options.block > 0;
}

int render (Host& host, const Options& options)
{
    lv2host::WavData in;
    std::string error;
    if (! lv2host::readWav (options.input, in, error))
        return fail (error);

    Instance instance (host);
    if (! instance.create (in.sampleRate, options.maxBlock, in.channels))
        return fail ("cannot instantiate the plug-in for " + std::to_string (in.channels) + " channels");

    if (instance.enabledPort >= 0 && options.disable)
        instance.controls[(size_t) instance.enabledPort] = 0.0f;

    const std::string pluginUri = lilv_node_as_uri (lilv_plugin_get_uri (host.plugin));
    const auto* stateInterface = instance.stateInterface();

    if (! options.restore.empty())
    {
        LilvState* state = lilv_state_new_from_string (host.world, &host.urids.mapFeature, readFile (options.restore).c_str());
        if (state == nullptr)
            return fail ("cannot read the state " + options.restore);
        lilv_state_restore (state, instance.instance, setPortValue, &instance, 0, instance.features.data());
        lilv_state_free (state);
    }

    if (! options.restoreBlob.empty())
    {
        if (stateInterface == nullptr)
            return fail ("the plug-in has no state interface");
        BlobState blob { instance, pluginUri + ":StateString", readFile (options.restoreBlob) };
        const auto status = stateInterface->restore (lilv_instance_get_handle (instance.instance), BlobState::retrieve, &blob, 0, instance.features.data());
        std::printf ("restore-status\t%d\n", (int) status);
    }

    if (! options.preset.empty())
    {
        const auto presets = host.presets();
        const auto it = presets.find (options.preset);
        if (it == presets.end())
            return fail ("no preset named " + options.preset);

        LilvNode* presetNode = host.uri (it->second.c_str());
        LilvState* state = lilv_state_new_from_world (host.world, &host.urids.mapFeature, presetNode);
        lilv_node_free (presetNode);
        if (state == nullptr)
            return fail ("cannot load the preset " + options.preset);
        lilv_state_restore (state, instance.instance, setPortValue, &instance, 0, instance.features.data());
        lilv_state_free (state);
    }

    instance.queueParameters (options.sets);

    lv2host::WavData out;
    out.sampleRate = in.sampleRate;
    out.channels = in.channels;
    out.samples.assign ((size_t) in.channels, std::vector<float> (in.frames()));

    int latency = -1;
    for (size_t start = 0; start < in.frames(); start += (size_t) options.block)
    {
        const auto length = std::min ((size_t) options.block, in.frames() - start);
        instance.run (in, out, start, length);
        if (start == 0 && instance.latencyPort >= 0)
            latency = (int) instance.controls[(size_t) instance.latencyPort];
    }

    std::printf ("latency\t%d\n", latency);

    if (! lv2host::writeWav (options.output, out))
        return fail ("cannot write " + options.output);

    if (! options.save.empty())
    {
        LilvState* state = lilv_state_new_from_instance (host.plugin, instance.instance, &host.urids.mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                         portValue, &instance, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, instance.features.data());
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
        BlobState blob { instance, pluginUri + ":StateString", {} };
        stateInterface->save (lilv_instance_get_handle (instance.instance), BlobState::store, &blob, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, instance.features.data());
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
        std::fprintf (stderr, "usage: %s BUNDLE info | render IN.wav OUT.wav [options]\n", argv[0]);
        return 2;
    }

    Host host;
    if (! host.load (argv[1]))
        return fail (std::string ("no valid plug-in in ") + argv[1]);

    const std::string command = argv[2];
    if (command == "info")
        return info (host);

    Options options;
    if (command == "render" && parseOptions (argc, argv, options))
        return render (host, options);

    std::fprintf (stderr, "wimbfx_lv2host: bad arguments\n");
    return 2;
}
