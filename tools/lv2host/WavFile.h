#pragma once

// Reads and writes 32-bit float WAV files, enough for the LV2 test host to render a file.
#include <cstdint>
#include <string>
#include <vector>

namespace lv2host
{
struct WavData
{
    double sampleRate = 44100.0;
    int channels = 0;
    // One vector per channel.
    std::vector<std::vector<float>> samples;

    size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

// False if the file is missing or not 32-bit float PCM.
bool readWav (const std::string& path, WavData& data, std::string& error);
bool writeWav (const std::string& path, const WavData& data);
} // namespace lv2host
