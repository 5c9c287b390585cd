#pragma once

// Parsing of wimbfx's command line and the rack options it applies to a processor.
#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

class QuillonFxAudioProcessor;

namespace wimbfx
{
// Exit statuses: 1 for unreadable input or unwritable output, 2 for a bad command line.
constexpr int ioError = 1;
constexpr int usageError = 2;

struct Failure
{
    int status = usageError;
    juce::String message;
};

struct RackOptions
{
    bool blank = false;
    juce::String program;
    juce::String presetFile;
    std::vector<std::pair<juce::String, juce::String>> sets;
};

struct Command
{
    enum class Kind
    {
        render,
        snapshot,
        programs,
        params,
        help,
        version
    };

    Kind kind = Kind::help;
    RackOptions rack;
    juce::String input, output;
    int block = 512;
    std::optional<double> tempo;
    bool playing = false;
    double tail = 2.0;
    bool raw = false;
    int bits = 0; // 0 keeps the input's format
    bool quiet = false;
    double scale = 0.8;
};

struct Parsed
{
    Command command;
    std::optional<Failure> failure;
};

// The arguments after the program name as text; a failure names the first one that is not
// valid UTF-8, which the framework's strings cannot hold.
std::optional<Failure> readArguments (int argc, const char* const* argv, juce::StringArray& args);

Parsed parseCommandLine (const juce::StringArray& args);

// Applies --blank, --program, --preset and every --set, in that order.
std::optional<Failure> applyRackOptions (QuillonFxAudioProcessor& processor, const RackOptions& rack);

// Sets one parameter from its plain value or, for choices and switches, its text.
std::optional<Failure> setParameterText (QuillonFxAudioProcessor& processor, const juce::String& id, const juce::String& text);

juce::String usage();
} // namespace wimbfx
