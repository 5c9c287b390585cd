/*
 * Checks an audio file's header and returns a reader for it. openInput picks a decoder from the
 * leading bytes. For WAV and AIFF a chunk walk first builds a Header, and the framework's reader,
 * created afterwards, must report the same values. FLAC and Ogg Vorbis have no such walk, so the
 * reader's own claims are range-checked instead, and FLAC is also decoded once in full to count
 * its frames. The first failed check ends the work and comes back as a phrase in the problem
 * string, with no reader beside it.
 */
#include "InputFile.h"

#include <FLAC/stream_decoder.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace wimbfx
{
namespace
{
    // What a WAV or AIFF header claims, read by us before the framework's reader sees the file.
    struct Header
    {
        int channels = 0;
        double sampleRate = 0.0;
        int bits = 0;
        bool isFloat = false;
        juce::int64 frames = 0;
    };

    // Holds a header or a problem. Both stay empty for FLAC and Ogg Vorbis, and openInput takes
    // the missing header as the sign to check the reader's own values.
    struct Parsed
    {
        std::optional<Header> header;
        juce::String problem;
    };

    Parsed refuse (const juce::String& problem) { return { {}, problem }; }

    // Bytes outside printable ASCII become '?', since a damaged file can hold anything here: the
    // hex bytes 61 00 62 63 give 'a?bc'.
    juce::String chunkName (const uint8_t* id)
    {
        juce::String name;
        for (int i = 0; i < 4; ++i)
            name << (id[i] >= 0x20 && id[i] < 0x7f ? (juce::juce_wchar) id[i] : (juce::juce_wchar) '?');
        return "'" + name + "'";
    }

    bool is (const uint8_t* id, const char* name) { return memcmp (id, name, 4) == 0; }

    uint32_t le32 (const uint8_t* p) { return juce::ByteOrder::littleEndianInt (p); }
    uint16_t le16 (const uint8_t* p) { return juce::ByteOrder::littleEndianShort (p); }
    uint64_t le64 (const uint8_t* p) { return juce::ByteOrder::littleEndianInt64 (p); }
    uint32_t be32 (const uint8_t* p) { return juce::ByteOrder::bigEndianInt (p); }
    uint16_t be16 (const uint8_t* p) { return juce::ByteOrder::bigEndianShort (p); }

    bool readAt (juce::InputStream& in, uint64_t position, void* dest, int size)
    {
        return in.setPosition ((juce::int64) position) && in.read (dest, size) == size;
    }

    // llround has no defined result for a value that does not fit its type, so huge and NaN rates
    // are printed as doubles instead; 44100.4 gives "44100 Hz".
    juce::String hertz (double rate)
    {
        return (rate >= 0.0 && rate < 1.0e15 ? juce::String ((juce::int64) std::llround (rate)) : juce::String (rate)) + " Hz";
    }

    // An empty string means the rate is acceptable, as in the other checks here. Both limits are
    // included, and because the test asks for a rate inside the range, NaN and infinity are
    // refused too.
    juce::String rateProblem (double rate)
    {
        if (rate >= minSampleRate && rate <= maxSampleRate)
            return {};
        return "has a sample rate of " + hertz (rate) + "; supported are " + hertz (minSampleRate) + " to " + hertz (maxSampleRate);
    }

    juce::String channelProblem (int channels)
    {
        if (channels == 1 || channels == 2)
            return {};
        return "has " + juce::String (channels) + " channels; only mono and stereo are supported";
    }

    // A format must pass here before the parsers divide by its bytes per frame: the smallest
    // accepted one, 8-bit mono, gives 1, so the divisor cannot be zero.
    juce::String checkFormat (const Header& h)
    {
        if (auto problem = channelProblem (h.channels); problem.isNotEmpty())
            return problem;
        if (auto problem = rateProblem (h.sampleRate); problem.isNotEmpty())
            return problem;
        const bool decodable = h.isFloat ? h.bits == 32 : (h.bits == 8 || h.bits == 16 || h.bits == 24 || h.bits == 32);
        if (! decodable)
            return "has " + juce::String (h.bits) + "-bit " + (h.isFloat ? "float" : "integer") + " samples; readable are 8-, 16-, 24- and 32-bit integer and 32-bit float";
        return {};
    }

    juce::String truncated (juce::int64 claimed, juce::int64 present)
    {
        return "is truncated or damaged: its header claims " + juce::String (claimed) + " sample frames but the file holds " + juce::String (present);
    }

    // Walks the RIFF chunks as the framework's reader will, so that nothing it reads lies past
    // the end of the file: a chunk running past it can make that reader loop for ever.
    Parsed parseWav (juce::InputStream& in, uint64_t fileSize)
    {
        uint8_t riff[12];
        if (! readAt (in, 0, riff, 12) || ! is (riff + 8, "WAVE"))
            return refuse ("cannot be read");

        const bool rf64 = is (riff, "RF64");
        // The RIFF size leaves out the first 8 bytes, so a field of 1000 puts the end at 1008.
        // RF64 starts from the file size, as its real size comes from the ds64 chunk below.
        uint64_t end = rf64 ? fileSize : 8 + (uint64_t) le32 (riff + 4);
        uint64_t rf64DataSize = 0;
        uint64_t position = 12;

        if (rf64)
        {
            uint8_t ds64[36];
            if (! readAt (in, 12, ds64, 36) || ! is (ds64, "ds64") || le32 (ds64 + 4) < 28)
                return refuse ("is an RF64 file without its size chunk");
            const uint32_t length = le32 (ds64 + 4);
            if (12 + 8 + (uint64_t) length > fileSize)
                return refuse ("is damaged: its 'ds64' chunk runs past the end of the file");
            // Taking the minimum before adding 8 keeps a size near the 64-bit maximum from
            // wrapping round to a small end.
            end = std::min<uint64_t> (le64 (ds64 + 8), fileSize) + 8;
            rf64DataSize = le64 (ds64 + 16);
            position = 12 + 8 + (uint64_t) length + (length & 1);
        }

        end = std::min (end, fileSize);
        std::optional<Header> format;
        std::optional<juce::int64> frames;

        // The framework's reader takes a chunk wherever one starts before that end, even one
        // whose header or body runs past it; a header cut off by the end of the file stops it.
        while (position < end && position + 8 <= fileSize)
        {
            uint8_t chunk[8];
            if (! readAt (in, position, chunk, 8))
                return refuse ("cannot be read");
            const uint64_t start = position + 8;
            // A 32-bit field cannot state the size of a very large data chunk, so in RF64 the
            // 64-bit size from ds64 replaces it; other chunks keep their own field.
            const uint64_t length = (rf64 && is (chunk, "data")) ? rf64DataSize : le32 (chunk + 4);
            // The loop condition guarantees start <= fileSize, so this unsigned subtraction cannot
            // wrap.
            const uint64_t available = fileSize - start;

            if (is (chunk, "fmt "))
            {
                // Zeroed because a plain 16-byte chunk fills only the front; the extensible fields
                // are compared only after length has been tested again.
                uint8_t fmt[40] = {};
                if (length < 16 || length > available || ! readAt (in, start, fmt, (int) std::min<uint64_t> (length, 40)))
                    return refuse ("is damaged: its format chunk is cut short");

                Header h;
                const uint16_t tag = le16 (fmt);
                h.channels = le16 (fmt + 2);
                h.sampleRate = (double) le32 (fmt + 4);
                h.bits = le16 (fmt + 14);
                h.isFloat = tag == 3;
                // This tag moves the sample type into 16 bytes at offset 24, which is why the
                // chunk must reach 40 bytes before they are compared.
                if (tag == 0xfffe)
                {
                    static constexpr uint8_t pcm[] = { 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                    static constexpr uint8_t ieeeFloat[] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
                    if (length < 40 || (memcmp (fmt + 24, pcm, 16) != 0 && memcmp (fmt + 24, ieeeFloat, 16) != 0))
                        return refuse ("has an extensible format that is neither integer nor float samples");
                    h.isFloat = memcmp (fmt + 24, ieeeFloat, 16) == 0;
                }
                else if (tag != 1 && tag != 3)
                {
                    return refuse ("has compressed or unknown sample data (format tag 0x" + juce::String::toHexString ((int) tag) + ")");
                }
                if (format)
                    return refuse ("is damaged: it has two format chunks");
                if (auto problem = checkFormat (h); problem.isNotEmpty())
                    return refuse (problem);
                format = h;
            }
            else if (is (chunk, "data"))
            {
                if (! format)
                    return refuse ("is damaged: its audio data comes before its format chunk");
                if (frames)
                    return refuse ("is damaged: it has two data chunks");
                // 16-bit stereo gives 2 * 16 / 8 = 4 bytes per frame. A data length of 10 then
                // counts as 2 frames, and the 2 left-over bytes are not counted.
                const auto bytesPerFrame = (uint64_t) (format->channels * format->bits / 8);
                // An RF64 size may exceed what a signed 64-bit count can hold, so the claimed
                // frames are capped before the cast, which could otherwise show a negative number
                // in the message.
                if (length > available)
                    return refuse (truncated ((juce::int64) std::min<uint64_t> (length / bytesPerFrame, (uint64_t) std::numeric_limits<juce::int64>::max()),
                                              (juce::int64) (available / bytesPerFrame)));
                frames = (juce::int64) (length / bytesPerFrame);
            }
            else
            {
                // The framework walks a LIST chunk to its padded end; a missing pad byte at the
                // end of the file is enough to stall it.
                const uint64_t padded = length + (is (chunk, "LIST") ? (length & 1) : 0);
                if (padded > available)
                    return refuse ("is damaged: its " + chunkName (chunk) + " chunk runs past the end of the file");
            }

            // An odd length is followed by a pad byte: a chunk at 12 with length 5 has its body at
            // 20 and the next chunk at 26. Each branch has already held length to the bytes
            // present, so the sum cannot overflow.
            position = start + length + (length & 1);
        }

        if (! format)
            return refuse ("has no format chunk");
        if (! frames)
            return refuse ("has no audio data");
        format->frames = *frames;
        return { format, {} };
    }

    // The 80-bit extended float of an AIFF COMM chunk.
    double extendedToDouble (const uint8_t* b)
    {
        const int exponent = ((b[0] & 0x7f) << 8) | b[1];
        uint64_t mantissa = 0;
        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | b[i];
        if (exponent == 0 && mantissa == 0)
            return 0.0;
        // The exponent is biased by 16383, and the mantissa has its integer part in the top bit,
        // hence the further 63. For 44100 Hz the exponent is 16398 and the mantissa 0xAC44 shifted
        // left by 48, so this gives 44100 * 2^48 * 2^-48 = 44100. The largest exponents overflow
        // to infinity, which rateProblem refuses.
        const double value = std::ldexp ((double) mantissa, exponent - 16383 - 63);
        return (b[0] & 0x80) != 0 ? -value : value;
    }

    // Works like parseWav but with big-endian fields, and with the frame count stated in COMM
    // rather than derived from the data size. That count is held back until the SSND chunk shows
    // that the bytes for it exist.
    Parsed parseAiff (juce::InputStream& in, uint64_t fileSize)
    {
        uint8_t form[12];
        if (! readAt (in, 0, form, 12) || ! (is (form + 8, "AIFF") || is (form + 8, "AIFC")))
            return refuse ("cannot be read");

        const uint64_t end = std::min<uint64_t> (fileSize, 8 + (uint64_t) be32 (form + 4));
        std::optional<Header> format;
        std::optional<juce::int64> claimedFrames;
        std::optional<juce::int64> frames;
        uint64_t position = 12;

        // The framework's reader takes a chunk wherever one starts before that end, even one
        // whose header or body runs past it; a header cut off by the end of the file stops it.
        while (position < end && position + 8 <= fileSize)
        {
            uint8_t chunk[8];
            if (! readAt (in, position, chunk, 8))
                return refuse ("cannot be read");
            const uint64_t start = position + 8;
            const uint64_t length = be32 (chunk + 4);
            const uint64_t available = fileSize - start;

            if (is (chunk, "COMM"))
            {
                // The plain AIFF fields take 18 bytes, and AIFC adds a four-byte compression code,
                // hence 22. A chunk longer than 18 is taken to carry that code, whichever form
                // type the file has.
                uint8_t comm[22] = {};
                if (length < 18 || length > available || ! readAt (in, start, comm, (int) std::min<uint64_t> (length, 22)))
                    return refuse ("is damaged: its COMM chunk is cut short");

                Header h;
                h.channels = (int16_t) be16 (comm);
                h.bits = (int16_t) be16 (comm + 6);
                h.sampleRate = extendedToDouble (comm + 8);
                if (length > 18)
                {
                    const uint8_t* compression = comm + 18;
                    if (is (compression, "fl32") || is (compression, "FL32"))
                        h.isFloat = true;
                    else if (! (is (compression, "NONE") || is (compression, "twos") || is (compression, "sowt")))
                        return refuse ("has compressed sample data (" + chunkName (compression) + ")");
                }
                if (format)
                    return refuse ("is damaged: it has two COMM chunks");
                if (auto problem = checkFormat (h); problem.isNotEmpty())
                    return refuse (problem);
                format = h;
                claimedFrames = (juce::int64) be32 (comm + 2);
            }
            else if (is (chunk, "SSND"))
            {
                // The framework sizes the sound data from the format it has already read.
                if (! format)
                    return refuse ("is damaged: its sound data comes before its COMM chunk");
                if (frames)
                    return refuse ("is damaged: it has two SSND chunks");
                uint8_t ssnd[8];
                if (length < 8 || available < 8 || ! readAt (in, start, ssnd, 8))
                    return refuse ("is damaged: its SSND chunk is cut short");
                const uint64_t offset = be32 (ssnd);
                const auto bytesPerFrame = (uint64_t) (format->channels * format->bits / 8);
                // Both differences are unsigned, so an offset that is too large must give 0 here
                // instead of wrapping; the tests below then decide whether the file is refused.
                const uint64_t claimedBytes = length < 8 + offset ? 0 : length - 8 - offset;
                const uint64_t presentBytes = available < 8 + offset ? 0 : available - 8 - offset;
                if (length < 8 + offset || offset > 0x7fffffff)
                    return refuse ("is damaged: its SSND data offset lies outside the chunk");
                // The chunk may hold more than COMM claims but not less. For 16-bit stereo with
                // length 408 and offset 0, 400 bytes give 100 frames: a claim of 100 passes and
                // 101 is refused.
                const auto inChunk = (juce::int64) (std::min (claimedBytes, presentBytes) / bytesPerFrame);
                if (claimedBytes > presentBytes || *claimedFrames > inChunk || *claimedFrames > 0x7fffffff)
                    return refuse (truncated (*claimedFrames, inChunk));
                frames = *claimedFrames;
            }
            else if (length > available)
            {
                return refuse ("is damaged: its " + chunkName (chunk) + " chunk runs past the end of the file");
            }

            position = start + length;
            position += position & 1;
        }

        if (! format)
            return refuse ("has no COMM chunk");
        if (! frames)
            return refuse ("has no sound data");
        format->frames = *frames;
        return { format, {} };
    }

    // The framework's FLAC reader fills whatever the stream lacks with silence and says nothing, so
    // a cut-off download would render padded: the frames are counted by decoding the file once.
    juce::String flacProblem (const juce::File& file, juce::int64 claimedFrames)
    {
        struct Count
        {
            juce::int64 frames = 0;
            bool failed = false;
        } count;

        auto* decoder = FLAC__stream_decoder_new();
        if (decoder == nullptr)
            return "cannot be decoded";

        // A FLAC frame is a block of many samples, so its block size is added rather than 1: two
        // blocks of 4096 count as 8192 sample frames. The samples themselves are dropped.
        const auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
        {
            static_cast<Count*> (data)->frames += frame->header.blocksize;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        // libFLAC reports a lost sync or a checksum mismatch here and may carry on decoding, so
        // the final return value alone would not reveal the damage.
        const auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
        { static_cast<Count*> (data)->failed = true; };

        const bool opened = FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
                            == FLAC__STREAM_DECODER_INIT_STATUS_OK;
        const bool decoded = opened && FLAC__stream_decoder_process_until_end_of_stream (decoder);
        // Deleting also finishes the decoder and closes its file. It has to happen on the failure
        // path as well, so the results are kept in locals first.
        FLAC__stream_decoder_delete (decoder);

        if (! decoded || count.failed)
            return "is damaged: its audio cannot be decoded to the end";
        if (count.frames < claimedFrames)
            return "is damaged: it holds " + juce::String (count.frames) + " of the " + juce::String (claimedFrames) + " sample frames its header claims";
        return {};
    }
} // namespace

OpenedInput openInput (const juce::File& file, juce::AudioFormatManager& formats)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return { {}, "cannot be opened" };

    const auto fileSize = (uint64_t) in.getTotalLength();
    // Zero-filled, so a file shorter than 12 bytes leaves zeros that match none of the tags.
    uint8_t magic[12] = {};
    in.read (magic, 12);

    // The file's first bytes pick the one reader it is handed to; nothing else is tried.
    Parsed parsed;
    const char* extension = nullptr;
    if ((is (magic, "RIFF") || is (magic, "RF64")) && is (magic + 8, "WAVE"))
    {
        extension = ".wav";
        parsed = parseWav (in, fileSize);
    }
    else if (is (magic, "FORM") && (is (magic + 8, "AIFF") || is (magic + 8, "AIFC")))
    {
        extension = ".aiff";
        parsed = parseAiff (in, fileSize);
    }
    else if (is (magic, "fLaC") || (magic[0] == 'I' && magic[1] == 'D' && magic[2] == '3'))
    {
        // An ID3 tag can stand before a FLAC stream. An MP3 file may start the same way; it also
        // goes to the FLAC reader and must be accepted there to get any further.
        extension = ".flac";
    }
    else if (is (magic, "OggS"))
    {
        extension = ".ogg";
    }
    else
    {
        return { {}, "is not a WAV, AIFF, FLAC or Ogg Vorbis file" };
    }

    if (parsed.problem.isNotEmpty())
        return { {}, parsed.problem };

    auto* format = formats.findFormatForFileExtension (extension);
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (format == nullptr || ! stream->openedOk())
        return { {}, "cannot be decoded" };
    // The reader takes over the stream; the true argument has the stream deleted if no reader can
    // be made, so releasing it here leaks nothing.
    std::unique_ptr<juce::AudioFormatReader> reader (format->createReaderFor (stream.release(), true));
    if (reader == nullptr)
        return { {}, "cannot be decoded" };

    // Rates may differ by less than 1 Hz, as an AIFF rate can have a fraction: 44100.5 against
    // 44100 passes, 44101 against 44100 does not.
    if (const auto& h = parsed.header)
    {
        // Our reading of the header and the framework's must agree before a sample is read.
        if ((int) reader->numChannels != h->channels || (int) reader->bitsPerSample != h->bits || reader->usesFloatingPointData != h->isFloat
            || reader->lengthInSamples != h->frames || std::abs (reader->sampleRate - h->sampleRate) >= 1.0)
            return { {}, "is damaged: its header cannot be read consistently" };
    }
    else
    {
        if (auto problem = channelProblem ((int) reader->numChannels); problem.isNotEmpty())
            return { {}, problem };
        if (auto problem = rateProblem (reader->sampleRate); problem.isNotEmpty())
            return { {}, problem };
        if (juce::String (extension) == ".flac" && (reader->bitsPerSample < 4 || reader->bitsPerSample > 24))
            return { {}, "has " + juce::String (reader->bitsPerSample) + "-bit samples; readable are 4 to 24 bits" };

        // No codec packs more than a few thousand frames into a byte, even of silence: a longer
        // claim is a forged or damaged header, not audio.
        constexpr juce::int64 maxFramesPerByte = 4096;
        // Dividing the claim instead of multiplying the file size avoids overflow. A 1000-byte
        // file may claim up to 4096 * 1000 + 4095 = 4100095 frames; one more divides to 1001 and
        // is refused.
        if (reader->lengthInSamples < 0 || reader->lengthInSamples / maxFramesPerByte > (juce::int64) fileSize)
            return { {}, "is damaged: it claims " + juce::String (reader->lengthInSamples) + " sample frames in " + juce::String ((juce::int64) fileSize) + " bytes" };
    }

    // Left to the end because it decodes the whole file, which is wasted work if a cheaper check
    // already refuses it.
    if (juce::String (extension) == ".flac")
        if (auto problem = flacProblem (file, reader->lengthInSamples); problem.isNotEmpty())
            return { {}, problem };

    return { std::move (reader), {} };
}
} // namespace wimbfx
