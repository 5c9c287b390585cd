/*
 * Runs an input file block by block through the processor and writes the result at the input's
 * sample rate and channel count. Paths, formats and rack options are checked first, and the
 * temporary output is opened only once the processor is prepared, so a refused command writes no
 * audio. The loop feeds input and then silence, moves the play head with each block and drops the
 * latency at the start. The finished file is closed, read back and only then renamed onto the
 * target.
 */
#include "Render.h"

#include "InputFile.h"
#include "OutputFile.h"

#include "core/PluginProcessor.h"

#include <iostream>
#include <unistd.h>

namespace wimbfx
{
juce::Optional<juce::AudioPlayHead::PositionInfo> RenderPlayHead::getPosition() const
{
    // While stopped, all three positions stay at 0 however far the render has advanced.
    PositionInfo info;
    info.setIsPlaying (playing);
    info.setTimeInSamples (playing ? samplePosition : 0);

    // With no tempo given, the BPM field stays unset, so a processor can tell that the host offers
    // none.
    if (tempo)
        info.setBpm (*tempo);

    // Without a tempo the position still advances at the processors' 120 BPM default.
    const double bpm = tempo.value_or (120.0);
    // Seconds times beats per second: sample 44100 at 44100 Hz and 120 BPM gives 1 * 120 / 60 = 2
    // quarter notes.
    info.setPpqPosition (playing ? (double) samplePosition / sampleRate * bpm / 60.0 : 0.0);
    info.setTimeInSeconds (playing ? (double) samplePosition / sampleRate : 0.0);
    return info;
}

namespace
{
    int fail (int status, const juce::String& message)
    {
        std::cerr << "wimbfx: " << message << std::endl;
        return status;
    }

    class Progress
    {
    public:
        // The bar needs a terminal on stderr, and a total above 0 because update() divides by it.
        Progress (bool enabled, juce::int64 total)
            : show (enabled && isatty (STDERR_FILENO) && total > 0), totalSamples (total)
        {
        }

        ~Progress()
        {
            // Blanks the bar before later messages. Its longest form takes 47 characters, so 60
            // spaces cover it.
            if (show && lastPercent >= 0)
                std::cerr << "\r" << std::string (60, ' ') << "\r" << std::flush;
        }

        void update (juce::int64 done)
        {
            if (! show)
                return;
            // Redraws only when the whole percentage changes. For example, 50 of 200 samples is
            // 25%, which fills 25 * 40 / 100 = 10 of the 40 cells.
            const int percent = (int) (100 * done / totalSamples);
            if (percent == lastPercent)
                return;
            lastPercent = percent;
            const int filled = percent * 40 / 100;
            std::cerr << "\r[" << std::string ((size_t) filled, '#') << std::string ((size_t) (40 - filled), ' ') << "] "
                      << percent << "%" << std::flush;
        }

    private:
        bool show;
        juce::int64 totalSamples;
        // -1 differs from every real percentage, so 0% is still drawn, and it tells the destructor
        // that nothing needs erasing.
        int lastPercent = -1;
    };

    // Returns 0 when an explicitly requested depth is not supported, which render() reports as a
    // usage error. Without a request it follows the input and falls back to the closest depth.
    int outputBits (const juce::AudioFormatReader& reader, int requested, juce::AudioFormat& format)
    {
        const auto depths = format.getPossibleBitDepths();
        if (requested != 0)
            return depths.contains (requested) ? requested : 0;

        const int wanted = reader.usesFloatingPointData ? 32 : (int) reader.bitsPerSample;
        if (depths.contains (wanted))
            return wanted;

        // The nearest depth the output format can hold.
        int best = depths.isEmpty() ? 16 : depths[0];
        // With depths 16 and 24 and 32 wanted, 24 wins because 8 is less than 16. The strict
        // comparison keeps the earlier depth on a tie.
        for (int d : depths)
            if (std::abs (d - wanted) < std::abs (best - wanted))
                best = d;
        return best;
    }
} // namespace

int render (const Command& command)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto inputFile = cwd.getChildFile (command.input);
    const auto outputFile = cwd.getChildFile (command.output);

    if (! inputFile.existsAsFile())
        return fail (ioError, "cannot read input '" + command.input + "': no such file");

    const auto target = resolveOutput (outputFile, inputFile);
    if (target.sameAsInput)
        return fail (usageError, "output '" + command.output + "' is the same file as input '" + command.input + "'");
    if (target.problem.isNotEmpty())
        return fail (ioError, "cannot write output '" + command.output + "': it " + target.problem);

    auto opened = openInput (inputFile, formats);
    if (opened.reader == nullptr)
        return fail (ioError, "input '" + command.input + "' " + opened.problem);
    auto& reader = opened.reader;

    const int channels = (int) reader->numChannels;
    const double sampleRate = reader->sampleRate;

    // The extension comes from the output name as typed, not from the file a link resolves to.
    auto* format = formats.findFormatForFileExtension (outputFile.getFileExtension());
    if (format == nullptr || ! format->canDoMono() || (channels == 2 && ! format->canDoStereo()))
        return fail (usageError, "cannot write output '" + command.output + "': unknown or unsupported file type");

    const int bits = outputBits (*reader, command.bits, *format);
    if (bits == 0)
        return fail (usageError, "--bits " + juce::String (command.bits) + " is not possible for " + format->getFormatName());

    QuillonFxAudioProcessor processor;
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (! processor.setBusesLayout (layout))
        return fail (ioError, "the processor refused a " + set.getDescription() + " layout");

    if (auto failure = applyRackOptions (processor, command.rack))
        return fail (failure->status, failure->message);

    RenderPlayHead playHead;
    playHead.tempo = command.tempo;
    playHead.playing = command.playing;
    playHead.sampleRate = sampleRate;
    // The processor keeps this pointer, so the loop only has to change samplePosition for the next
    // block to see it.
    processor.setPlayHead (&playHead);
    processor.setRateAndBufferSizeDetails (sampleRate, command.block);
    processor.prepareToPlay (sampleRate, command.block);

    const juce::int64 inputLength = reader->lengthInSamples;
    // Read after prepareToPlay(), since a processor may set its latency there. A raw render keeps
    // the delay and adds no tail.
    const juce::int64 latency = command.raw ? 0 : processor.getLatencySamples();
    const juce::int64 tailLength = command.raw ? 0 : (juce::int64) std::llround (command.tail * sampleRate);
    const juce::int64 outputLength = inputLength + tailLength;
    // The extra `latency` samples push the delayed end of the audio out of the processor,
    // replacing those dropped at the start.
    const juce::int64 totalLength = outputLength + latency;

    // Declared before the writer, so on an early return the writer and its stream go first and the
    // temporary file is removed afterwards.
    TemporaryOutput temporary (target.file);
    if (! temporary.openedOk())
        return fail (ioError, "cannot write output '" + command.output + "': " + temporary.error());
    // Reads the error when called, so a reason set by a later close() is included.
    const auto cannotWrite = [&]
    { return fail (ioError, "cannot write output '" + command.output + "': " + (temporary.error().isNotEmpty() ? temporary.error() : "the writer failed")); };

    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = temporary.createStream();
        // Picks the last quality option listed, or 0 for a format that has none.
        const int quality = format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1;
        writer.reset (format->createWriterFor (stream.get(), sampleRate, (unsigned int) channels, bits, {}, quality));
        if (writer == nullptr)
            return fail (ioError, "cannot write output '" + command.output + "' as " + format->getFormatName());
        // Released only after success; when no writer is created, the unique_ptr still deletes the
        // stream.
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> block (channels, command.block);
    juce::MidiBuffer midi;
    Progress progress (! command.quiet, totalLength);

    juce::int64 position = 0;
    juce::int64 written = 0;
    while (position < totalLength)
    {
        const int n = (int) std::min<juce::int64> (command.block, totalLength - position);
        block.setSize (channels, n, false, false, true);
        // Samples past the end of the input must be silence, both in the block where it ends and
        // throughout the tail.
        block.clear();

        if (position < inputLength)
        {
            const int fromInput = (int) std::min<juce::int64> (n, inputLength - position);
            if (! reader->read (&block, 0, fromInput, position, true, channels > 1))
                return fail (ioError, "cannot decode input '" + command.input + "'");
        }

        playHead.samplePosition = position;
        processor.processBlock (block, midi);

        // The first `latency` samples of the stream are the look-ahead's silence.
        const juce::int64 skip = std::max<juce::int64> (0, latency - position);
        // With latency 600 and blocks of 512, the first block is dropped whole; the second skips
        // 88 and keeps 424.
        if (skip < n)
        {
            const int keep = n - (int) skip;
            if (! writer->writeFromAudioSampleBuffer (block, (int) skip, keep))
            {
                // The writer must be gone before close(), which then puts the reason where
                // cannotWrite() finds it.
                writer.reset();
                temporary.close();
                return cannotWrite();
            }
            written += keep;
        }

        position += n;
        progress.update (position);
    }

    jassert (written == outputLength);
    juce::ignoreUnused (written);
    // The writers finish their headers here, and some of them do not report a failed write.
    writer.reset();
    if (! temporary.close())
        return cannotWrite();

    // What is on the disk must read back as what was rendered before it replaces anything.
    {
        // The reader takes over the stream, even if opening fails, and the scope closes both
        // before the rename.
        std::unique_ptr<juce::AudioFormatReader> check (format->createReaderFor (temporary.file().createInputStream().release(), true));
        if (check == nullptr || check->lengthInSamples != outputLength || (int) check->numChannels != channels)
            return fail (ioError, "cannot write output '" + command.output + "': the written file does not read back complete");
    }

    if (! temporary.replaceTarget())
        return cannotWrite();

    return 0;
}
} // namespace wimbfx
