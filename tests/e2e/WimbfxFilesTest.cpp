// wimbfx with hostile inputs and outputs: headers that lie, files that are cut short, full
// disks, signals, folders and links. Nothing a user owns may be lost, nothing half-written left.
#include "WimbfxCli.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace
{
using Bytes = juce::MemoryBlock;

// An empty block adds nothing, which rf64 relies on to leave out its size chunk.
Bytes join (std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.append (p.getData(), p.getSize());
    return all;
}

// The length comes from strlen, so the terminator is not included and the text must hold no zero
// byte. Data with zeros in it is built with an explicit length instead.
Bytes text (const char* s) { return { s, strlen (s) }; }

template <typename Write>
Bytes with (Write&& write)
{
    juce::MemoryOutputStream out;
    write (out);
    return out.getMemoryBlock();
}

// The cast keeps the low 16 bits, so 65535 channels or the tag 0xfffe are written as their
// unsigned patterns although short is signed.
Bytes le16 (int v)
{
    return with ([=] (auto& o)
                 { o.writeShort ((short) v); });
}
// Takes 64 bits so that values above the int range, such as a rate of 4294967295, arrive intact;
// the low 32 bits are written, here ff ff ff ff.
Bytes le32 (juce::int64 v)
{
    return with ([=] (auto& o)
                 { o.writeInt ((int) (uint32_t) v); });
}
Bytes le64 (uint64_t v)
{
    return with ([=] (auto& o)
                 { o.writeInt64 ((juce::int64) v); });
}
// The big-endian writers serve the AIFF builders, the little-endian ones the RIFF builders. Mixing
// them would damage fields a case means to be valid.
Bytes be16 (int v)
{
    return with ([=] (auto& o)
                 { o.writeShortBigEndian ((short) v); });
}
Bytes be32 (juce::int64 v)
{
    return with ([=] (auto& o)
                 { o.writeIntBigEndian ((int) (uint32_t) v); });
}

// Sample bytes that are not silence, so a render of them is not mistaken for padding.
Bytes audio (size_t size)
{
    Bytes b (size);
    // The bytes run 11, 48, 85 and so on modulo 256. As 37 is odd, all 256 values occur before the
    // pattern repeats.
    for (size_t i = 0; i < size; ++i)
        b[i] = (char) (i * 37 + 11);
    return b;
}

// The framework's comparison hands an empty block's null data to memcmp.
bool same (const Bytes& a, const Bytes& b) { return a.getSize() == b.getSize() && (a.getSize() == 0 || memcmp (a.getData(), b.getData(), a.getSize()) == 0); }

// A size beyond the end gives the whole block, so a cut that is too long leaves the file uncut.
Bytes prefix (const Bytes& b, size_t size) { return { b.getData(), std::min (size, b.getSize()) }; }

// A RIFF chunk; `claimed` overrides the size field.
Bytes chunk (const char* id, const Bytes& payload, juce::int64 claimed = -1)
{
    // A negative `claimed` means an honest size field. Zero is a real claim, which is why the
    // default is -1.
    auto c = join ({ text (id), le32 (claimed >= 0 ? claimed : (juce::int64) payload.getSize()), payload });
    // RIFF aligns chunks to even offsets with a pad byte that the size field does not count: a
    // payload of 1 byte makes 8 + 1 + 1 = 10 bytes. A chunk with an explicit claim gets no pad, so
    // it ends exactly where its payload does.
    if (payload.getSize() % 2 == 1 && claimed < 0)
        c.append ("", 1);
    return c;
}

Bytes riff (std::initializer_list<Bytes> chunks)
{
    const auto body = join (chunks);
    // The size covers the four bytes of WAVE and the chunks, but not the eight bytes before them.
    // It is taken from the bytes present, so a lying chunk inside does not change it.
    return join ({ text ("RIFF"), le32 ((juce::int64) body.getSize() + 4), text ("WAVE"), body });
}

Bytes fmt (int tag, int channels, juce::int64 rate, int bits)
{
    // Byte rate and frame size are derived from the other fields: 44100 Hz, 2 channels and 16 bits
    // give 176400 and 4. With 65535 channels the frame size of 131070 does not fit its field and
    // le16 writes 65534.
    return chunk ("fmt ", join ({ le16 (tag), le16 (channels), le32 (rate), le32 (rate * channels * bits / 8), le16 (channels * bits / 8), le16 (bits) }));
}

Bytes wav (int tag, int channels, juce::int64 rate, int bits, int frames = 64)
{
    // Sample sizes below 8 bits are counted as 8 here, so a header claiming 0 bits still comes
    // with 64 * 2 = 128 bytes of data and the odd field is the reason for refusal, not a lack of
    // audio.
    return riff ({ fmt (tag, channels, rate, bits), chunk ("data", audio ((size_t) (frames * channels * std::max (bits, 8) / 8))) });
}

Bytes extensible (int channels, int bits, const char* subFormatFirstBytes)
{
    // The sub-format is a 16-byte GUID that begins with the format tag; the caller gives those two
    // bytes and these 14 complete it. The length is explicit because the data contains zeros.
    const auto guidTail = Bytes ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14);
    // The 22 is the size of the extension that follows it: 2 bytes of valid bits, 4 of channel
    // mask and 16 of GUID. With the 16 basic bytes and the size field itself, the payload is 40
    // bytes.
    const auto payload = join ({ le16 (0xfffe), le16 (channels), le32 (48000), le32 (48000 * channels * bits / 8), le16 (channels * bits / 8), le16 (bits),
                                 le16 (22), le16 (bits), le32 (3), Bytes (subFormatFirstBytes, 2), guidTail });
    return riff ({ chunk ("fmt ", payload), chunk ("data", audio ((size_t) (100 * channels * bits / 8))) });
}

// `dataSize` is what the header claims and `dataPresent` what the file holds; equal values make a
// valid file. Without the ds64 chunk the all-ones 32-bit size fields have nothing to refer to.
Bytes rf64 (uint64_t dataSize, size_t dataPresent, bool withDs64 = true)
{
    // The sample count is the size divided by 4 because a frame of 16-bit stereo takes 4 bytes, so
    // 400 bytes are 100 frames. For a size of all ones the sum wraps to 99, which is well defined
    // for unsigned values.
    const auto ds64 = chunk ("ds64", join ({ le64 (dataSize + 100), le64 (dataSize), le64 (dataSize / 4), le32 (0) }));
    return join ({ text ("RF64"), le32 (0xffffffff), text ("WAVE"), withDs64 ? ds64 : Bytes(), fmt (1, 2, 48000, 16),
                   text ("data"), le32 (0xffffffff), audio (dataPresent) });
}

// The 80-bit extended float of an AIFF header.
Bytes extended (double value)
{
    // The block starts zeroed, which is already the encoding of 0; negative values come out as 0
    // too. frexp has no usable exponent for zero, hence the early return.
    Bytes b (10, true);
    if (value <= 0.0)
        return b;
    int exponent = 0;
    const double fraction = std::frexp (value, &exponent); // value = fraction * 2^exponent, fraction in [0.5, 1)
    // A fraction of at least 0.5 sets the top bit, the integer bit this format stores explicitly,
    // and one below 1 keeps the result within 64 bits.
    const auto mantissa = (uint64_t) std::ldexp (fraction, 64);
    // The stored form is normalised to [1, 2), so the exponent is one less than frexp's. For
    // 44100, frexp gives 16 and the biased value is 15 + 16383 = 16398, or 0x400e; the bytes are
    // 40 0e ac 44 and six zeros.
    const int biased = exponent - 1 + 16383;
    auto* p = static_cast<uint8_t*> (b.getData());
    p[0] = (uint8_t) (biased >> 8);
    p[1] = (uint8_t) biased;
    for (int i = 0; i < 8; ++i)
        p[2 + i] = (uint8_t) (mantissa >> (56 - 8 * i));
    return b;
}

Bytes aiffChunk (const char* id, const Bytes& payload, juce::int64 claimed = -1)
{
    auto c = join ({ text (id), be32 (claimed >= 0 ? claimed : (juce::int64) payload.getSize()), payload });
    // Unlike chunk(), this pads an odd payload whatever size is claimed.
    if (payload.getSize() % 2 == 1)
        c.append ("", 1);
    return c;
}

Bytes comm (int channels, juce::int64 frames, int bits, double rate, const char* compression = nullptr)
{
    // These fields take 2 + 4 + 2 + 10 = 18 bytes. `frames` is written as given and need not agree
    // with the sound chunk, which is how the false frame counts are made.
    auto payload = join ({ be16 (channels), be32 (frames), be16 (bits), extended (rate) });
    // AIFC adds a four-letter compression type and a name; the two zero bytes are an empty name,
    // its length and a pad.
    if (compression != nullptr)
        payload = join ({ payload, text (compression), Bytes ("\0\0", 2) });
    return aiffChunk ("COMM", payload);
}

Bytes ssnd (size_t bytes, juce::int64 claimed = -1)
{
    // Two 32-bit fields, offset and block size, precede the sound and count towards the chunk
    // size. A claim is given in sound bytes, so those 8 are added: 400 bytes of sound make a size
    // of 408.
    return aiffChunk ("SSND", join ({ be32 (0), be32 (0), audio (bytes) }), claimed >= 0 ? claimed + 8 : -1);
}

Bytes form (const char* type, std::initializer_list<Bytes> chunks)
{
    const auto body = join (chunks);
    return join ({ text ("FORM"), be32 ((juce::int64) body.getSize() + 4), text (type), body });
}

Bytes encoded (juce::AudioFormat& format, double rate, int channels, int bits, int frames)
{
    Bytes result;
    // The writer takes over the stream when it is created, but on failure the stream stays with
    // the caller and is deleted below. The stream writes into `result`, so it must be gone before
    // `result` is returned.
    auto* out = new juce::MemoryOutputStream (result, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (out, rate, (unsigned) channels, bits, {}, 0));
    if (writer == nullptr)
    {
        delete out;
        return {};
    }
    writer->writeFromAudioSampleBuffer (test::noise (channels, frames, 0.5f), 0, frames);
    writer.reset(); // finishes the stream, and its header
    return result;
}

// A FLAC file whose STREAMINFO claims the most samples the field holds.
Bytes flacClaimingForever()
{
    juce::FlacAudioFormat flac;
    auto b = encoded (flac, 44100.0, 2, 16, 4096);
    auto* p = static_cast<uint8_t*> (b.getData());
    // STREAMINFO's 36-bit sample count begins in the low half of byte 21 and fills bytes 22 to 25.
    // The OR keeps the upper half, which belongs to the sample size; all ones then claim 2^36 - 1
    // = 68719476735 samples.
    p[21] |= 0x0f;
    for (int i = 22; i < 26; ++i)
        p[i] = 0xff;
    return b;
}

// Stands in existing outputs, and is no valid audio, so a replaced or truncated file shows at once
// when read back.
const juce::String precious = "precious";
} // namespace

// Every header field a hostile or damaged file can lie with, each refused before rendering
// (within the time limit, without a crash), by name, with the old output kept and nothing left.
TEST (WimbfxHostileInput, BadHeadersAreRefusedByNameLeavingNothingBehind)
{
    juce::FlacAudioFormat flac;
    // The frame count agrees with the data, 100 frames * 2 channels * 2 bytes = 400, so cutting
    // the end off is the one thing wrong with cut.aiff.
    const auto goodAiff = form ("AIFF", { comm (2, 100, 16, 44100.0), ssnd (400) });
    const auto goodWav = wav (1, 2, 44100, 16, 1000);

    const struct
    {
        const char* name;
        Bytes bytes;
        // Text the message must contain besides the file's name. Claims are worked out from the
        // header: sixHours.wav claims 44100 * 4 * 21600 = 3810240000 bytes, or 952560000 frames of
        // 4 bytes, while its 4000 bytes hold 1000. In listNoPad.wav the five bytes are all there
        // and just the pad byte is missing.
        const char* mentions;
    } cases[] = {
        { "rate0.wav", wav (1, 2, 0, 16), "sample rate of 0 Hz" },
        { "rate1.wav", wav (1, 2, 1, 16), "sample rate of 1 Hz" },
        { "rate4k.wav", wav (1, 2, 4000, 16), "sample rate of 4000 Hz; supported are 8000 Hz to 768000 Hz" },
        { "rate4M.wav", wav (1, 2, 4000000, 16), "sample rate of 4000000 Hz" },
        { "rateMax.wav", wav (1, 1, 2147483647, 16), "sample rate of 2147483647 Hz" },
        { "rateTop.wav", wav (1, 1, 4294967295, 16), "sample rate of 4294967295 Hz" },
        { "mono0.wav", wav (1, 0, 44100, 16), "0 channels" },
        { "three.wav", wav (1, 3, 44100, 16), "3 channels" },
        { "many.wav", wav (1, 65535, 44100, 16, 1), "65535 channels" },
        { "bits0.wav", wav (1, 2, 44100, 0), "0-bit integer samples" },
        { "bits7.wav", wav (1, 2, 44100, 7), "7-bit integer" },
        { "bits12.wav", wav (1, 2, 44100, 12), "12-bit integer" },
        { "bits64.wav", wav (1, 2, 44100, 64), "64-bit integer" },
        { "float16.wav", wav (3, 2, 44100, 16), "16-bit float" },
        { "float64.wav", wav (3, 2, 44100, 64), "64-bit float" },
        { "adpcm.wav", wav (2, 2, 44100, 4), "format tag 0x2" },
        { "adpcmExtensible.wav", extensible (2, 16, "\x02\x00"), "extensible" },
        { "sixHours.wav", riff ({ fmt (1, 2, 44100, 16), chunk ("data", audio (4000), 44100ll * 4 * 3600 * 6) }), "claims 952560000 sample frames but the file holds 1000" },
        { "cut.wav", prefix (goodWav, goodWav.getSize() / 2), "truncated" },
        { "cutInFormat.wav", prefix (goodWav, 30), "format chunk is cut short" },
        { "header.wav", prefix (goodWav, 12), "no format chunk" },
        { "listPastEnd.wav", riff ({ fmt (1, 1, 44100, 16), chunk ("data", audio (4)), text ("LIST"), le32 (100), text ("adtl") }), "'LIST' chunk runs past the end" },
        { "listNoPad.wav", riff ({ fmt (1, 1, 44100, 16), chunk ("data", audio (4)), text ("LIST"), le32 (5), text ("adtl"), Bytes ("x", 1) }), "'LIST' chunk runs past the end" },
        { "noData.wav", riff ({ fmt (1, 2, 44100, 16), chunk ("junk", audio (10)) }), "no audio data" },
        { "dataFirst.wav", riff ({ chunk ("data", audio (400)), fmt (1, 2, 44100, 16) }), "before its format chunk" },
        { "twoFormats.wav", riff ({ fmt (1, 2, 44100, 16), fmt (1, 1, 8000, 8), chunk ("data", audio (400)) }), "two format chunks" },
        { "rf64Huge.wav", rf64 (0x7fffffffffffffffull, 400), "truncated" },
        { "rf64AllOnes.wav", rf64 (0xffffffffffffffffull, 400), "truncated" },
        { "rf64NoSize.wav", rf64 (400, 400, false), "without its size chunk" },
        { "bits0.aiff", form ("AIFF", { comm (1, 10, 0, 44100.0), ssnd (0) }), "0-bit integer" },
        { "tiny.aiff", prefix (form ("AIFF", { comm (1, 10, 0, 44100.0) }), 38), "0-bit integer" },
        { "rate4M.aiff", form ("AIFF", { comm (2, 100, 16, 4.0e6), ssnd (400) }), "4000000 Hz" },
        { "rate0.aiff", form ("AIFF", { comm (2, 100, 16, 0.0), ssnd (400) }), "sample rate of 0 Hz" },
        { "three.aiff", form ("AIFF", { comm (3, 100, 16, 44100.0), ssnd (600) }), "3 channels" },
        { "longClaim.aiff", form ("AIFF", { comm (2, 1000000, 16, 44100.0), ssnd (400) }), "claims 1000000 sample frames but the file holds 100" },
        { "cut.aiff", prefix (goodAiff, goodAiff.getSize() - 100), "truncated" },
        { "ima4.aifc", form ("AIFC", { comm (2, 100, 16, 44100.0, "ima4"), ssnd (400) }), "compressed sample data ('ima4')" },
        { "float16.aifc", form ("AIFC", { comm (2, 100, 16, 44100.0, "fl32"), ssnd (400) }), "16-bit float" },
        { "soundFirst.aiff", form ("AIFF", { ssnd (400), comm (2, 100, 16, 44100.0) }), "before its COMM chunk" },
        { "rate4k.flac", encoded (flac, 4000.0, 1, 16, 1000), "sample rate of 4000 Hz" },
        { "forever.flac", flacClaimingForever(), "is damaged: it claims" },
        { "cut.flac", prefix (encoded (flac, 44100.0, 2, 16, 44100), 60000), "is damaged" },
        { "empty.wav", Bytes(), "is not a WAV, AIFF, FLAC or Ogg Vorbis file" },
        { "text.flac", text ("fLaC but not really"), "cannot be decoded" },
        { "random.ogg", text ("OggS and no pages"), "cannot be decoded" },
    };

    test::Cli cli;
    for (const auto& c : cases)
    {
        // replaceWithData deletes the file when given no bytes, so create() is what makes
        // empty.wav exist. It leaves a file that is already there alone.
        ASSERT_TRUE (cli.file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()) && cli.file (c.name).create());
    }
    cli.file ("keep.wav").replaceWithText (precious);
    // Taken once all inputs and the old output exist, but before the first run. names() lists
    // hidden entries too, so a refused render may not even leave a settings folder in HOME.
    const auto before = cli.names();

    for (const auto& c : cases)
    {
        const auto r = cli.run (juce::String ("render ") + c.name + " keep.wav --quiet");
        EXPECT_EQ (r.status, 1) << c.name << "\n"
                                << r.out;
        EXPECT_TRUE (r.out.contains (c.mentions) && r.out.contains (c.name)) << c.name << "\n"
                                                                             << r.out;
        // The input is read back as well: a refusal must not alter the file it refuses.
        juce::MemoryBlock after;
        cli.file (c.name).loadFileAsData (after);
        EXPECT_TRUE (same (after, c.bytes)) << c.name;
        EXPECT_EQ (cli.file ("keep.wav").loadFileAsString(), precious) << c.name;
        EXPECT_EQ (cli.names(), before) << c.name;
    }
}

// The checks refuse what the readers cannot decode, not what is merely unusual.
TEST (WimbfxHostileInput, SoundFilesAtTheEdgesStillRender)
{
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const struct
    {
        const char* name;
        Bytes bytes;
        // Frames expected in the output. For fewer.aiff the header decides: 50 frames of 24-bit
        // mono need 150 bytes, and the other 150 in the sound chunk are not rendered.
        int frames;
        double rate;
    } cases[] = {
        { "low.wav", wav (1, 1, 8000, 16, 300), 300, 8000.0 },
        { "high.wav", wav (1, 2, 768000, 24, 300), 300, 768000.0 },
        { "byte.wav", wav (1, 2, 44100, 8, 300), 300, 44100.0 },
        { "int32.wav", wav (1, 1, 44100, 32, 300), 300, 44100.0 },
        { "float.wav", wav (3, 2, 44100, 32, 300), 300, 44100.0 },
        { "extensible.wav", extensible (2, 32, "\x03\x00"), 100, 48000.0 },
        { "pcmExtensible.wav", extensible (1, 24, "\x01\x00"), 100, 48000.0 },
        { "rf64.wav", rf64 (400, 400), 100, 48000.0 },
        { "chunks.wav", riff ({ chunk ("LIST", join ({ text ("INFO"), chunk ("INAM", text ("odd")) })), fmt (1, 2, 44100, 16), chunk ("data", audio (400)), chunk ("junk", text ("x")) }), 100, 44100.0 },
        { "plain.aiff", form ("AIFF", { comm (2, 100, 16, 44100.0), ssnd (400) }), 100, 44100.0 },
        { "fewer.aiff", form ("AIFF", { comm (1, 50, 24, 96000.0), ssnd (300) }), 50, 96000.0 },
        { "sowt.aifc", form ("AIFC", { comm (2, 100, 16, 22050.0, "sowt"), ssnd (400) }), 100, 22050.0 },
        { "float.aifc", form ("AIFC", { comm (1, 100, 32, 48000.0, "fl32"), ssnd (400) }), 100, 48000.0 },
        { "song.flac", encoded (flac, 48000.0, 2, 24, 5000), 5000, 48000.0 },
        { "song.ogg", encoded (ogg, 44100.0, 2, 16, 5000), 5000, 44100.0 },
    };

    test::Cli cli;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (cli.file (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto r = cli.run (juce::String ("render ") + c.name + " out.wav --raw --blank --quiet");
        ASSERT_EQ (r.status, 0) << c.name << "\n"
                                << r.out;
        double rate = 0;
        // readWav returns an empty buffer and leaves `rate` at 0 if the output cannot be read, so
        // both checks fail in that case.
        EXPECT_EQ (cli.readWav ("out.wav", &rate).getNumSamples(), c.frames) << c.name;
        EXPECT_EQ (rate, c.rate) << c.name;
    }
}

// Outputs that must not simply be replaced: the input itself under another spelling, a folder,
// a read-only file; a symbolic link is written through to the file it names.
TEST (WimbfxOutputPaths, TheInputAFolderOrAReadOnlyFileAreRefusedLinksWrittenThrough)
{
    test::Cli cli;
    cli.writeWav ("song.wav", test::noise (2, 1000), 44100.0, 16);
    cli.file ("sub").createDirectory();
    cli.file ("sub/out.wav").createDirectory();
    cli.file ("locked.wav").replaceWithText (precious);
    chmod (cli.file ("locked.wav").getFullPathName().toRawUTF8(), 0444);
    const auto home = cli.home.folder.getFullPathName();
    ASSERT_EQ (symlink ("song.wav", cli.file ("alias.wav").getFullPathName().toRawUTF8()), 0);
    // A hard link is a second name for the same file and resolves to a different path, so
    // comparing resolved paths would not reveal that hard.wav and song.wav are one.
    ASSERT_EQ (link (cli.file ("song.wav").getFullPathName().toRawUTF8(), cli.file ("hard.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (symlink ("nowhere.wav", cli.file ("dangling.wav").getFullPathName().toRawUTF8()), 0);

    juce::MemoryBlock song;
    cli.file ("song.wav").loadFileAsData (song);
    const auto before = cli.names();

    // Naming the input as the output is a usage error with status 2; an output that cannot be
    // written gives status 1. Two cases are put together from the temporary folder's path, so
    // `args` is a juce::String.
    const struct
    {
        juce::String args;
        int status;
        const char* mentions;
    } cases[] = {
        { "render song.wav song.wav", 2, "output 'song.wav' is the same file as input 'song.wav'" },
        { "render song.wav ./song.wav", 2, "'./song.wav' is the same file as input 'song.wav'" },
        { "render song.wav ../" + cli.home.folder.getFileName() + "/song.wav", 2, "same file" },
        { "render song.wav " + home.quoted() + "/sub/../song.wav", 2, "same file" },
        { "render alias.wav song.wav", 2, "output 'song.wav' is the same file as input 'alias.wav'" },
        { "render song.wav alias.wav", 2, "output 'alias.wav' is the same file as input 'song.wav'" },
        { "render hard.wav song.wav", 2, "same file" },
        { "render song.wav sub/out.wav", 1, "output 'sub/out.wav': it is a folder" },
        { "render song.wav sub", 1, "output 'sub': it is a folder" },
        { "render song.wav locked.wav", 1, "output 'locked.wav': it is read-only" },
        { "render song.wav dangling.wav", 1, "symbolic link to a file that does not exist" },
        { "render song.wav /dev/null", 1, "output '/dev/null': it is not a regular file" },
    };

    for (const auto& c : cases)
    {
        const auto r = cli.run (c.args + " --quiet");
        EXPECT_EQ (r.status, c.status) << c.args << "\n"
                                       << r.out;
        EXPECT_TRUE (r.out.contains (c.mentions)) << c.args << "\n"
                                                  << r.out;
        juce::MemoryBlock now;
        cli.file ("song.wav").loadFileAsData (now);
        EXPECT_TRUE (same (now, song)) << c.args;
        // The list would also show a new nowhere.wav, so this proves that the dangling link was
        // not followed to create its target.
        EXPECT_EQ (cli.names(), before) << c.args;
        EXPECT_TRUE (cli.file ("sub/out.wav").isDirectory());
        EXPECT_EQ (cli.file ("locked.wav").loadFileAsString(), precious);
    }

    // Through a link to an existing output: the link stays, its target gets the audio and keeps
    // its permissions.
    cli.writeWav ("old.wav", test::noise (1, 10), 44100.0);
    chmod (cli.file ("old.wav").getFullPathName().toRawUTF8(), 0640);
    ASSERT_EQ (symlink ("old.wav", cli.file ("current.wav").getFullPathName().toRawUTF8()), 0);
    const auto r = cli.run ("render song.wav current.wav --raw --blank --quiet");
    ASSERT_EQ (r.status, 0) << r.out;
    EXPECT_TRUE (cli.file ("current.wav").isSymbolicLink());
    // Read under the target's own name, not through the link. old.wav had 10 samples, so 1000 can
    // only be the rendered song.
    EXPECT_EQ (cli.readWav ("old.wav").getNumSamples(), 1000);
    struct stat info;
    ASSERT_EQ (stat (cli.file ("old.wav").getFullPathName().toRawUTF8(), &info), 0);
    // st_mode also holds the file type; the mask leaves the permission bits.
    EXPECT_EQ (info.st_mode & 0777, 0640u);
}

namespace
{
// A small file system of its own, so that the disk can be filled without touching the machine.
struct SmallDisk
{
    // Members are destroyed after the destructor's body has run, so the file system is detached
    // before the folder it is mounted on is removed.
    test::TempFolder root;
    bool mounted = false;

    explicit SmallDisk (size_t bytes)
    {
        // Mounting needs privileges the test run may lack. Failure is recorded rather than raised,
        // and the test skips itself on it.
        mounted = mount ("tmpfs", root.folder.getFullPathName().toRawUTF8(), "tmpfs", 0, ("size=" + juce::String ((juce::int64) bytes)).toRawUTF8()) == 0;
    }
    ~SmallDisk()
    {
        // A lazy unmount succeeds even while something still has a file open there.
        if (mounted)
            umount2 (root.folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    juce::int64 freeBytes() const
    {
        struct statvfs s;
        statvfs (root.folder.getFullPathName().toRawUTF8(), &s);
        // Counts the blocks available to ordinary users, in units of the fragment size. Both
        // factors are widened first so that the product is computed in 64 bits.
        return (juce::int64) s.f_bavail * (juce::int64) s.f_frsize;
    }

    // Takes space until `left` bytes remain free.
    void fillUntil (juce::int64 left)
    {
        juce::FileOutputStream out (root.folder.getChildFile ("filler"));
        const Bytes page (4096, true);
        // Each page is flushed because the stream buffers its writes, and freeBytes() would not
        // see them otherwise. The loop stops at or just below `left`, or when a write fails.
        while (freeBytes() > left && out.write (page.getData(), page.getSize()))
            out.flush();
    }
};
} // namespace

// A render that does not fit fails with the reason and the old output kept, whether the disk
// runs out half-way or only for the last few kilobytes of headers and buffers.
TEST (WimbfxFullDisk, ARenderThatDoesNotFitKeepsTheOldOutput)
{
    test::Cli cli;
    cli.writeWav ("in.wav", test::noise (2, 44100 * 3, 0.5f), 44100.0, 24);

    for (const char* extension : { "wav", "aiff", "flac", "ogg" })
    {
        const juce::String name = juce::String ("out.") + extension;
        ASSERT_EQ (cli.run ("render in.wav " + name + " --quiet").status, 0);
        // This first render has plenty of room and measures how much space the format needs; the
        // disk sizes and shortfalls below are based on it.
        const auto size = cli.file (name).getSize();

        // With an output of 600000 bytes, the first round leaves about 300000 bytes free and the
        // second about 591808, so the second one fails near the very end.
        for (const juce::int64 shortfall : { size / 2, (juce::int64) 8192 })
        {
            // Roomy enough for the output twice over plus 1 MiB, so what limits the render is the
            // filler and not the size of the disk.
            SmallDisk disk ((size_t) size * 2 + (1 << 20));
            if (! disk.mounted)
                GTEST_SKIP() << "cannot mount a tmpfs here (needs root or a user namespace); full disks not tested";

            const auto old = disk.root.folder.getChildFile (name);
            // Written before the disk is filled, so the space the old output takes is already
            // accounted for when the free bytes are measured.
            old.replaceWithText (precious);
            disk.fillUntil (size - shortfall);

            const auto r = cli.run ("render in.wav " + old.getFullPathName().quoted() + " --quiet");
            EXPECT_EQ (r.status, 1) << name << " short by " << shortfall << "\n"
                                    << r.out;
            EXPECT_TRUE (r.out.contains ("no space left on device")) << name << "\n"
                                                                     << r.out;
            EXPECT_EQ (old.loadFileAsString(), precious) << name << " short by " << shortfall;
            // The two entries are the old output and the filler; a leftover temporary file would
            // be a third.
            EXPECT_EQ (disk.root.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << name << " short by " << shortfall;
        }
    }
}

namespace
{
// Starts wimbfx in the folder, which is also its HOME, and returns its process id.
pid_t spawn (const juce::File& folder, const juce::StringArray& args)
{
    // Started directly rather than through Cli::run, so the process id is the tool's own and not
    // that of a shell or of timeout: the signal reaches it and waitpid sees how it ended.
    const auto path = folder.getFullPathName().toStdString();
    std::vector<std::string> strings { WIMBFX_CLI };
    for (const auto& a : args)
        strings.push_back (a.toStdString());
    // The inherited HOME is skipped below, so the child does not get two entries of that name with
    // the outcome depending on which is found first.
    std::vector<std::string> environment { "HOME=" + path };
    for (char** e = environ; *e != nullptr; ++e)
        if (strncmp (*e, "HOME=", 5) != 0)
            environment.emplace_back (*e);

    // These point into the strings' own buffers, so they are collected after both vectors are
    // complete. Adding a string later could move the others and leave the pointers dangling.
    std::vector<char*> argv, envp;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    for (auto& s : environment)
        envp.push_back (s.data());
    envp.push_back (nullptr);

    // Between fork and exec only async-signal-safe calls: everything is prepared above.
    const pid_t pid = fork();
    if (pid == 0)
    {
        // A blocked signal mask and ignored signals are both inherited through exec. Were the test
        // run under something that ignores SIGHUP, say, the tool might never see the signal, so
        // both are reset.
        sigset_t none;
        sigemptyset (&none);
        sigprocmask (SIG_SETMASK, &none, nullptr);
        for (int s : { SIGINT, SIGTERM, SIGHUP })
            signal (s, SIG_DFL);
        if (chdir (path.c_str()) == 0)
            execve (argv[0], argv.data(), envp.data());
        // Reached when chdir or execve fails. _exit skips the exit handlers and output buffers
        // copied from the parent, which exit would run and flush a second time.
        _exit (127);
    }
    return pid;
}
} // namespace

// Interrupted half-way, the tool removes its temporary file and ends by the signal; the old
// output stays as it was.
TEST (WimbfxSignals, AnInterruptedRenderRemovesItsTemporaryFile)
{
    test::Cli cli;
    cli.writeWav ("in.wav", test::noise (2, 44100, 0.5f), 44100.0, 16);
    cli.file ("out.wav").replaceWithText (precious);

    for (const int signalNumber : { SIGINT, SIGTERM, SIGHUP })
    {
        // An hour of tail: far longer than the test waits.
        const pid_t pid = spawn (cli.home.folder, { "render", "in.wav", "out.wav", "--tail", "3600", "--quiet" });
        ASSERT_GT (pid, 0);

        juce::File temporary;
        // Polls 3000 times with pauses of 10 ms, so about 30 seconds at least, before giving up. A
        // size above 1 MiB shows that audio is being written and the signal lands in the middle of
        // the render.
        for (int tries = 0; tries < 3000 && temporary == juce::File(); ++tries)
        {
            for (const auto& f : cli.home.folder.findChildFiles (juce::File::findFiles, false, ".out.wav.wimbfx-tmp-*"))
                if (f.getSize() > 1 << 20)
                    temporary = f;
            juce::Thread::sleep (10);
        }
        // Not an ASSERT: the test must go on to kill and reap the process, or it would keep
        // rendering after the test has ended.
        EXPECT_NE (temporary, juce::File()) << "no growing temporary file beside the output";

        kill (pid, signalNumber);
        int status = 0;
        // Waits for the process to be gone before the folder is examined, since the cleanup
        // happens in that process.
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // Catching the signal, cleaning up and then exiting with a status would not pass: the
        // process has to die by the same signal, so that its parent can tell it was interrupted.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << signalNumber;
        EXPECT_EQ (cli.names(), juce::String (".config in.wav out.wav")) << signalNumber; // .config: where user presets live
        EXPECT_EQ (cli.file ("out.wav").loadFileAsString(), precious);
    }
}
