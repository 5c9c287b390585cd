// The plug-in library's LV2 entry points.
#include "lv2/Lv2Handle.h"

#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>

#include <cstring>

namespace
{
const LV2_URID_Map* findMap (const LV2_Feature* const* features)
{
    // The feature array ends with a null entry and a null array counts as empty; without a map,
    // instantiate fails.
    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp ((*f)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*f)->data);
    return nullptr;
}

// Without the host's maximum, blocks run in pieces of this length.
constexpr int defaultBlockLength = 4096;

int maximumBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    // Options carry keys and types as numbers from the host's own map, so both URIs are mapped
    // before comparing.
    const auto maxLength = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);

    for (auto* const* f = features; f != nullptr && *f != nullptr; ++f)
    {
        if (std::strcmp ((*f)->URI, LV2_OPTIONS__options) != 0)
            continue;
        // A zero key ends the options. Key, type and size must all match before the value is read
        // as an int32_t: 512 is returned, while 0 or a float option is passed over.
        for (auto* o = static_cast<const LV2_Options_Option*> ((*f)->data); o != nullptr && o->key != 0; ++o)
            if (o->key == maxLength && o->type == intType && o->size == sizeof (int32_t))
                if (const auto length = *static_cast<const int32_t*> (o->value); length > 0)
                    return length;
    }
    return defaultBlockLength;
}

// The handle is a Lv2Handle, not the instance itself; the UI gets the same pointer through
// instance access.
Lv2Instance& self (LV2_Handle handle) { return *static_cast<Lv2Handle*> (handle)->instance; }

LV2_Handle instantiate (const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features)
{
    const auto* map = findMap (features);
    // The negated comparison refuses NaN together with zero and negative rates.
    if (map == nullptr || ! (sampleRate > 0.0))
        return nullptr;

    auto plugin = std::make_unique<Lv2Handle>();
    plugin->instance = std::make_unique<Lv2Instance> (sampleRate, maximumBlockLength (features, *map), *map);
    // Ownership passes to the host until the descriptor's cleanup callback deletes the handle.
    return plugin.release();
}

LV2_State_Status save (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    return self (handle).save (store, state);
}

LV2_State_Status restore (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
{
    return self (handle).restore (retrieve, state);
}

const void* extensionData (const char* uri)
{
    // Static, because the host uses the pointer after this call returns.
    static const LV2_State_Interface state { save, restore };
    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;
    return nullptr;
}

// Filled by position in LV2_Descriptor's order: the empty callback is deactivate, the deleting one
// cleanup.
const LV2_Descriptor descriptor {
    Lv2Ports::pluginUri,
    instantiate,
    [] (LV2_Handle handle, uint32_t port, void* data)
    { self (handle).connect (port, data); },
    [] (LV2_Handle handle)
    { self (handle).activate(); },
    [] (LV2_Handle handle, uint32_t samples)
    { self (handle).run (samples); },
    [] (LV2_Handle) {},
    [] (LV2_Handle handle)
    { delete static_cast<Lv2Handle*> (handle); },
    extensionData,
};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
