/*
 * Turns WAV bytes into one float vector per channel and back. The reader takes in the whole file,
 * walks its chunks until a float format followed by sample data turns up, and splits the
 * interleaved samples by channel. The writer builds a complete file in memory with a fixed 44-byte
 * header before it touches the disk. Both go through the little-endian helpers for header fields.
 */
#include "WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace lv2host
{
namespace
{
    // Each byte is widened before its shift, so a top byte of 0x80 or more does not overflow a
    // signed int.
    uint32_t read32 (const unsigned char* p) { return (uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24); }
    uint16_t read16 (const unsigned char* p) { return (uint16_t) (p[0] | (p[1] << 8)); }

    void put32 (std::string& out, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            out += (char) ((v >> (8 * i)) & 0xff);
    }

    void put16 (std::string& out, uint16_t v)
    {
        out += (char) (v & 0xff);
        out += (char) (v >> 8);
    }

    constexpr uint16_t formatFloat = 3;
    constexpr uint16_t formatExtensible = 0xfffe;
} // namespace

bool readWav (const std::string& path, WavData& data, std::string& error)
{
    std::ifstream in (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());

    // A file that cannot be opened yields no bytes and is rejected here too.
    if (bytes.size() < 12 || std::memcmp (bytes.data(), "RIFF", 4) != 0 || std::memcmp (bytes.data() + 8, "WAVE", 4) != 0)
    {
        error = "not a WAV file: " + path;
        return false;
    }

    bool haveFormat = false;
    int bits = 0;
    size_t pos = 12;

    while (pos + 8 <= bytes.size())
    {
        const auto* chunk = bytes.data() + pos;
        const size_t size = read32 (chunk + 4);
        const size_t body = pos + 8;
        // A chunk that claims more bytes than remain ends the walk, which leads to the error
        // below.
        if (body + size > bytes.size())
            break;

        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 16)
        {
            auto format = read16 (chunk + 8);
            data.channels = read16 (chunk + 10);
            data.sampleRate = read32 (chunk + 12);
            bits = read16 (chunk + 22);
            // The extensible format keeps the real format code 24 bytes into the chunk body, hence
            // the minimum of 26.
            if (format == formatExtensible && size >= 26)
                format = read16 (chunk + 8 + 24);
            haveFormat = format == formatFloat && bits == 32 && data.channels > 0;
        }
        else if (std::memcmp (chunk, "data", 4) == 0 && haveFormat)
        {
            // 800 bytes of stereo make 100 frames; a trailing partial frame is dropped.
            const size_t frames = size / (4 * (size_t) data.channels);
            data.samples.assign ((size_t) data.channels, std::vector<float> (frames));
            for (size_t f = 0; f < frames; ++f)
                for (size_t c = 0; c < (size_t) data.channels; ++c)
                    std::memcpy (&data.samples[c][f], bytes.data() + body + 4 * (f * (size_t) data.channels + c), 4);
            return true;
        }

        // Chunks are padded to even length: a size of 5 advances by 6.
        pos = body + size + (size & 1);
    }

    error = "no 32-bit float audio in " + path;
    return false;
}

bool writeWav (const std::string& path, const WavData& data)
{
    const auto frames = data.frames();
    const auto channels = (uint32_t) data.channels;
    const auto dataBytes = (uint32_t) (frames * channels * 4);

    std::string out;
    out += "RIFF";
    // The 36 counts "WAVE" (4), the format chunk (24) and the data chunk's header (8).
    put32 (out, 36 + dataBytes);
    out += "WAVEfmt ";
    put32 (out, 16);
    put16 (out, formatFloat);
    put16 (out, (uint16_t) channels);
    put32 (out, (uint32_t) data.sampleRate);
    put32 (out, (uint32_t) data.sampleRate * channels * 4);
    put16 (out, (uint16_t) (channels * 4));
    put16 (out, 32);
    out += "data";
    put32 (out, dataBytes);

    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < channels; ++c)
        {
            char sample[4];
            std::memcpy (sample, &data.samples[c][f], 4);
            out.append (sample, 4);
        }

    std::ofstream file (path, std::ios::binary | std::ios::trunc);
    file.write (out.data(), (std::streamsize) out.size());
    return static_cast<bool> (file);
}
} // namespace lv2host
