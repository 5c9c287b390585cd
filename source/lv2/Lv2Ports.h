#pragma once

// The LV2 port layout that the plug-in library and its Turtle share: hosts address ports by
// index, saved sessions by symbol, so neither may move.
#include "core/ParameterIds.h"

#include <cstdint>

namespace Lv2Ports
{
constexpr const char* pluginUri = JucePlugin_LV2URI;
constexpr const char* uiUri = JucePlugin_LV2URI ":UI";
// Earlier builds stored their state and programs under these keys; sessions saved then still load.
constexpr const char* stateKey = JucePlugin_LV2URI ":StateString";
constexpr const char* programKey = JucePlugin_LV2URI ":Program";

constexpr uint32_t numChannels = 2;
constexpr uint32_t audioIn = 0;
constexpr uint32_t audioOut = audioIn + numChannels;
// One control input per parameter, in the processor's parameter order, named by parameter id.
constexpr uint32_t firstParameter = audioOut + numChannels;
constexpr uint32_t latency = firstParameter + (uint32_t) ParameterIds::numParameters;
constexpr uint32_t enabled = latency + 1;
constexpr uint32_t timeInput = enabled + 1;
constexpr uint32_t numPorts = timeInput + 1;
} // namespace Lv2Ports
