// wimbfx: the headless companion of the standalone app, driven from the command line.
#include "CommandLine.h"
#include "Render.h"
#include "Snapshot.h"

#include "core/PluginProcessor.h"

#include <iostream>

namespace
{
// Prints one line per program, its index and name separated by a tab, from a processor in its
// initial state.
int listPrograms()
{
    QuillonFxAudioProcessor processor;
    for (int i = 0; i < processor.getNumPrograms(); ++i)
        std::cout << i << "\t" << processor.getProgramName (i) << "\n";
    return 0;
}

// After the five fixed columns, the rack's current plain value and the text a host shows for it.
int listParameters (const wimbfx::Command& command)
{
    QuillonFxAudioProcessor processor;
    // Options are applied before anything is printed, so a failure leaves no partial table on
    // stdout.
    if (const auto failure = wimbfx::applyRackOptions (processor, command.rack))
    {
        std::cerr << "wimbfx: " << failure->message << std::endl;
        return failure->status;
    }

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        // Parameters without a range have no plain values to print and are left out.
        if (ranged == nullptr)
            continue;
        const auto& range = ranged->getNormalisableRange();
        // Default and current values are held as 0 to 1 and converted here, while start and end
        // are already plain. In a linear range from 20 to 220, 0.5 prints as 120.
        std::cout << ranged->getParameterID() << "\t" << ranged->getName (1024) << "\t" << range.start << "\t"
                  << range.end << "\t" << range.convertFrom0to1 (ranged->getDefaultValue()) << "\t"
                  << range.convertFrom0to1 (ranged->getValue()) << "\t" << ranged->getCurrentValueAsText() << "\n";
    }
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    // Must outlive every processor and editor the commands create, since JUCE's message manager
    // has to exist for them; it is shut down when main returns.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    if (const auto failure = wimbfx::readArguments (argc, argv, args))
    {
        std::cerr << "wimbfx: " << failure->message << std::endl;
        return failure->status;
    }

    const auto parsed = wimbfx::parseCommandLine (args);
    if (parsed.failure)
    {
        std::cerr << "wimbfx: " << parsed.failure->message << std::endl;
        return parsed.failure->status;
    }

    using Kind = wimbfx::Command::Kind;
    // Each listed kind returns its own exit status, so the final return is reached only by a value
    // outside them.
    switch (parsed.command.kind)
    {
        case Kind::help:
            std::cout << wimbfx::usage();
            return 0;
        case Kind::version:
            std::cout << "wimbfx " << JucePlugin_VersionString << std::endl;
            return 0;
        case Kind::programs:
            return listPrograms();
        case Kind::params:
            return listParameters (parsed.command);
        case Kind::render:
            return wimbfx::render (parsed.command);
        case Kind::snapshot:
            return wimbfx::snapshot (parsed.command);
    }
    return 0;
}
