/*
 * Turns the words of a command line into a checked command, and applies the rack part of that
 * command to a processor. The raw arguments are first tested and converted to strings, then parsed
 * without touching a processor or a file. Program names, preset files and parameter ids are looked
 * up only when the rack options are applied, since that takes a live processor. Errors travel as
 * return values: an empty optional means success, while a Failure carries its kind and a message
 * for the user.
 */
#include "CommandLine.h"

#include "core/PluginProcessor.h"

#include <cstring>
#include <limits>

namespace wimbfx
{
namespace
{
    // For mistakes in what the user typed. Trouble with a preset file is reported as ioError
    // instead, in applyRackOptions().
    Failure bad (const juce::String& message) { return { usageError, message }; }

    // Accepts text only if all of it is a number: "1e3" passes, while "12dB" stops at the "d" and
    // fails. strtod also reads "inf" and "nan", which the last test turns down. value may have
    // changed even when the result is false.
    bool parseNumber (const juce::String& text, double& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty())
            return false;

        const auto* start = trimmed.toRawUTF8();
        char* end = nullptr;
        value = std::strtod (start, &end);
        return end != start && *end == '\0' && std::isfinite (value);
    }

    // Judges the value and not the spelling, so "2.0" and "1e3" count as whole numbers and "2.5"
    // does not. The limit of 1.0e9 keeps the cast within an int. On failure value stays untouched,
    // which the program lookup below relies on.
    bool parseInteger (const juce::String& text, int& value)
    {
        double number = 0.0;
        if (! parseNumber (text, number) || number != std::floor (number) || std::abs (number) > 1.0e9)
            return false;

        value = (int) number;
        return true;
    }
} // namespace

// The limits and defaults are written out here as text, so a change to the checks in
// parseCommandLine() has to be repeated by hand.
juce::String usage()
{
    return "usage:\n"
           "  wimbfx render INPUT OUTPUT [rack options] [--block N] [--tempo BPM] [--playing]\n"
           "                             [--tail SECONDS] [--raw] [--bits 16|24|32] [--quiet]\n"
           "  wimbfx snapshot OUTPUT.png [rack options] [--scale S]\n"
           "  wimbfx programs             one line per program: N<TAB>name\n"
           "  wimbfx params [rack options]\n"
           "                              one line per parameter: id<TAB>name<TAB>min<TAB>max<TAB>default<TAB>value<TAB>text\n"
           "  wimbfx --help | --version\n"
           "\n"
           "rack options (applied in this order):\n"
           "  --blank               every parameter at its default instead of factory program 0\n"
           "  --program N|NAME      a program by number or exact name (factory or user preset)\n"
           "  --preset FILE         a preset XML file in the user-preset format\n"
           "  --set ID=VALUE        a parameter's plain value or entry text; repeatable, applied last\n"
           "\n"
           "render options:\n"
           "  --block N             block size, 1 ... 8192 (default 512)\n"
           "  --tempo BPM           the play head reports this tempo (default: no tempo)\n"
           "  --playing             the play head reports a playing transport\n"
           "  --tail SECONDS        silence rendered after the input (default 2)\n"
           "  --raw                 the output stream as is: input length, no latency compensation, no tail\n"
           "  --bits 16|24|32       16/24-bit integer or 32-bit float output (default: as the input)\n"
           "  --quiet               no progress bar\n"
           "\n"
           "snapshot options:\n"
           "  --scale S             editor scale (default 0.8, the window's size)\n";
}

// Skips the tool's own name, so args[0] is the command when parsing starts. Stops at the first
// argument that is not valid, with the earlier ones already in args.
std::optional<Failure> readArguments (int argc, const char* const* argv, juce::StringArray& args)
{
    for (int i = 1; i < argc; ++i)
    {
        // The validity check takes its length as an int, so a longer argument is refused before
        // the cast.
        const auto length = std::strlen (argv[i]);
        if (length > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (argv[i], (int) length))
            return bad ("argument " + juce::String (i) + " is not valid UTF-8");
        args.add (juce::String::fromUTF8 (argv[i], (int) length));
    }
    return std::nullopt;
}

// Reports the first mistake it meets and stops there. The command may then be half filled, so a
// caller has to look at failure before using it.
Parsed parseCommandLine (const juce::StringArray& args)
{
    Parsed parsed;
    auto& cmd = parsed.command;
    // Returns a copy of parsed with the failure set, so each check below can report and leave in
    // one statement.
    auto fail = [&parsed] (const juce::String& message)
    {
        parsed.failure = bad (message);
        return parsed;
    };

    if (args.isEmpty())
        return fail ("no command given (try --help)");

    const auto& verb = args[0];
    // Help and version return at once, and whatever follows them is not checked.
    if (verb == "--help" || verb == "-h" || verb == "help")
    {
        cmd.kind = Command::Kind::help;
        return parsed;
    }
    if (verb == "--version")
    {
        cmd.kind = Command::Kind::version;
        return parsed;
    }

    // Stays 0 for programs and params, which take no file names.
    int positionalNeeded = 0;
    if (verb == "render")
    {
        cmd.kind = Command::Kind::render;
        positionalNeeded = 2;
    }
    else if (verb == "snapshot")
    {
        cmd.kind = Command::Kind::snapshot;
        positionalNeeded = 1;
    }
    else if (verb == "programs")
        cmd.kind = Command::Kind::programs;
    else if (verb == "params")
        cmd.kind = Command::Kind::params;
    else
        return fail ("unknown command '" + verb + "' (try --help)");

    const bool rackAllowed = cmd.kind == Command::Kind::render || cmd.kind == Command::Kind::snapshot || cmd.kind == Command::Kind::params;
    const bool isRender = cmd.kind == Command::Kind::render;
    juce::StringArray positional;

    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Takes the next word as the option's value and moves i past it, so the loop does not see
        // it again. The word is taken whatever it looks like: "--tail -5" reaches the range check,
        // and "--program --blank" asks for a program called "--blank". At the end of the line it
        // returns false and leaves v empty.
        auto value = [&] (juce::String& out) -> bool
        {
            if (i + 1 >= args.size())
                return false;
            out = args[++i];
            return true;
        };

        juce::String v;

        // Only words that start with two dashes and go on after them are options. "-", "-x.wav"
        // and a bare "--" count as file names.
        if (! arg.startsWith ("--") || arg == "--")
        {
            positional.add (arg);
            continue;
        }

        const bool isRackOption = arg == "--blank" || arg == "--program" || arg == "--preset" || arg == "--set";
        const bool isRenderOption = arg == "--block" || arg == "--tempo" || arg == "--playing" || arg == "--tail"
                                    || arg == "--raw" || arg == "--bits" || arg == "--quiet";

        // This test comes before the value is read, so a known option used with the wrong command
        // gets this message. An unknown one passes here and is caught by the last branch below.
        if ((isRackOption && ! rackAllowed) || (isRenderOption && ! isRender)
            || (arg == "--scale" && cmd.kind != Command::Kind::snapshot))
            return fail ("option " + arg + " does not apply to '" + verb + "'");

        if (arg == "--blank")
            cmd.rack.blank = true;
        else if (arg == "--program")
        {
            if (! value (v))
                return fail ("--program needs a number or a name");
            // A repeated option replaces the earlier value, whereas each --set adds to the list.
            cmd.rack.program = v;
        }
        else if (arg == "--preset")
        {
            if (! value (v))
                return fail ("--preset needs a file");
            cmd.rack.presetFile = v;
        }
        else if (arg == "--set")
        {
            // The split is at the first "=", so "name=a=b" gives the id "name" and the value
            // "a=b". The id must not be empty, but the value may be. Quotes around the value are
            // removed, so an entry with spaces can be given in quotes.
            if (! value (v) || ! v.containsChar ('=') || v.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                return fail ("--set needs ID=VALUE, got '" + v + "'");
            cmd.rack.sets.emplace_back (v.upToFirstOccurrenceOf ("=", false, false).trim(),
                                        v.fromFirstOccurrenceOf ("=", false, false).trim().unquoted());
        }
        else if (arg == "--block")
        {
            // The limits are tested only after parsing has succeeded, so they apply to the number
            // just read.
            if (! value (v) || ! parseInteger (v, cmd.block) || cmd.block < 1 || cmd.block > 8192)
                return fail ("--block needs a whole number from 1 to 8192, got '" + v + "'");
        }
        else if (arg == "--tempo")
        {
            // Parsed into a local first, so cmd.tempo is set only once the number has passed the
            // range check.
            double bpm = 0.0;
            if (! value (v) || ! parseNumber (v, bpm) || bpm <= 0.0 || bpm > 1000.0)
                return fail ("--tempo needs a tempo above 0 and up to 1000 BPM, got '" + v + "'");
            cmd.tempo = bpm;
        }
        else if (arg == "--playing")
            cmd.playing = true;
        else if (arg == "--tail")
        {
            if (! value (v) || ! parseNumber (v, cmd.tail) || cmd.tail < 0.0 || cmd.tail > 3600.0)
                return fail ("--tail needs seconds from 0 to 3600, got '" + v + "'");
        }
        else if (arg == "--raw")
            cmd.raw = true;
        else if (arg == "--bits")
        {
            if (! value (v) || ! parseInteger (v, cmd.bits) || (cmd.bits != 16 && cmd.bits != 24 && cmd.bits != 32))
                return fail ("--bits needs 16, 24 or 32, got '" + v + "'");
        }
        else if (arg == "--quiet")
            cmd.quiet = true;
        else if (arg == "--scale")
        {
            if (! value (v) || ! parseNumber (v, cmd.scale) || cmd.scale < 0.1 || cmd.scale > 8.0)
                return fail ("--scale needs a factor from 0.1 to 8, got '" + v + "'");
        }
        else
            return fail ("unknown option " + arg);
    }

    // The element at positionalNeeded is the first word too many: "render a b c" complains about
    // "c". Too few words can only happen with render and snapshot, since the other commands need
    // none, so two messages are enough.
    if (positional.size() != positionalNeeded)
    {
        if (positional.size() > positionalNeeded)
            return fail ("unexpected argument '" + positional[positionalNeeded] + "'");
        return fail (isRender ? "render needs INPUT and OUTPUT" : "snapshot needs OUTPUT.png");
    }

    if (isRender)
    {
        cmd.input = positional[0];
        cmd.output = positional[1];
    }
    else if (cmd.kind == Command::Kind::snapshot)
        cmd.output = positional[0];

    return parsed;
}

// Works in the parameter's plain units up to the last step. Each kind of parameter reads its text
// in its own way, and then all of them share one range check. Nothing is changed when a Failure is
// returned.
std::optional<Failure> setParameterText (QuillonFxAudioProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        return bad ("unknown parameter id '" + id + "' (see wimbfx params)");

    const auto& range = parameter->getNormalisableRange();
    double plain = 0.0;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        // An entry's text comes before its number and ignores case. With the entries "1", "2" and
        // "4", the text "2" therefore selects index 1. Text that matches no entry must be a whole
        // number and is taken as the index.
        const int index = choice->choices.indexOf (text, true);
        if (index >= 0)
            plain = index;
        else if (! parseNumber (text, plain) || plain != std::floor (plain))
            return bad ("'" + text + "' is not an entry of " + id + " (" + choice->choices.joinIntoString (", ") + ")");
    }
    else if (dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr)
    {
        const auto t = text.toLowerCase();
        if (t == "on" || t == "true" || t == "1")
            plain = 1.0;
        else if (t == "off" || t == "false" || t == "0")
            plain = 0.0;
        else
            return bad ("'" + text + "' is not a switch value for " + id + " (on/off/true/false/1/0)");
    }
    else if (! parseNumber (text, plain))
        return bad ("'" + text + "' is not a number for " + id);

    // For a choice this also catches an index past the last entry: with three entries the range
    // ends at 2, so 3 is refused.
    if (plain < range.start || plain > range.end)
        return bad ("value " + text + " for " + id + " is out of range " + juce::String (range.start) + " ... " + juce::String (range.end));

    // The host-facing setter expects 0 to 1, so the plain value goes through the parameter's own
    // range.
    parameter->setValueNotifyingHost (range.convertTo0to1 ((float) plain));
    return std::nullopt;
}

// Each step builds on the one before and can override it. When a step fails, what the earlier ones
// changed stays in the processor.
std::optional<Failure> applyRackOptions (QuillonFxAudioProcessor& processor, const RackOptions& rack)
{
    // getDefaultValue() is already normalised, so it needs no conversion here.
    if (rack.blank)
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

    if (rack.program.isNotEmpty())
    {
        // Text that reads as a whole number is taken as a program number, so a program named "12"
        // cannot be reached by its name. Other text leaves index at -1 and is compared with the
        // names, case included. If two programs share a name, the lower number wins.
        int index = -1;
        if (! parseInteger (rack.program, index))
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                if (processor.getProgramName (i) == rack.program)
                {
                    index = i;
                    break;
                }

        // Covers a name that was not found, still at -1, as well as numbers outside the list.
        if (index < 0 || index >= processor.getNumPrograms())
            return bad ("no program '" + rack.program + "' (see wimbfx programs)");

        processor.setCurrentProgram (index);
    }

    if (rack.presetFile.isNotEmpty())
    {
        // A missing file and one that does not load get different messages, but both count as
        // ioError.
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (rack.presetFile);
        if (! file.existsAsFile())
            return Failure { ioError, "cannot read preset file '" + rack.presetFile + "'" };
        if (! processor.loadPresetFile (file))
            return Failure { ioError, "'" + rack.presetFile + "' is not a preset file" };
    }

    // Runs in command-line order and stops at the first failure. If an id appears twice, the later
    // value stays.
    for (const auto& [id, value] : rack.sets)
        if (auto failure = setParameterText (processor, id, value))
            return failure;

    return std::nullopt;
}
} // namespace wimbfx
