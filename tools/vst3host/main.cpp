// A small VST3 host on the framework's own VST3 hosting, for testing the built bundle as a host
// loads it: parameters, latency and tail, programs, state, and rendering a file in blocks.
//
//   wimbfx_vst3host BUNDLE info
//   wimbfx_vst3host BUNDLE render IN.wav OUT.wav [options]
//     --block N                  block length (default 512)
//     --program N                selects a program before rendering
//     --param INDEX=VALUE        sets a parameter's normalised value before rendering
//     --state-in FILE            restores a host state written by --state-out
//     --component-state FILE     hands the file's bytes to the plug-in as its component state
//     --state-out FILE           writes the host state after rendering
//     --component-state-out FILE writes the plug-in's component state after rendering
//     --values-out FILE          writes every parameter's normalised value after rendering, one a line
//
// info prints the parameters ("param INDEX NAME DEFAULT ROLE", the role telling the host's
// bypass switch and non-automatable parameters apart), latency and tail after preparing at
// 48 kHz, and the programs; render prints the latency.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>

namespace
{
// Returns the exit code 1, so a caller can report and leave in one statement.
int fail (const juce::String& message)
{
    std::cerr << "wimbfx_vst3host: " << message << std::endl;
    return 1;
}

void print (const juce::String& line) { std::cout << line << std::endl; }

// Creates the first plug-in class found in the bundle, prepared for the given rate and block size.
// On failure the result is null and error holds the reason, so callers test the pointer first.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundle, double sampleRate, int block, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, juce::File (bundle).getFullPathName());

    if (types.isEmpty())
    {
        error = "no VST3 plug-in in " + bundle;
        return {};
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, block, error);
}

// Lets the plug-in's and the host's asynchronous parameter updates arrive.
void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (100); }

// The framework's VST3 hosting keeps a plug-in's state as XML, with the component's bytes as text
// under IComponent. Wrapping raw bytes in the same form lets setStateInformation() pass them on as
// component state. The text is the framework's own base64 variant, which starts with the size, so
// a standard encoder cannot stand in for it.
juce::MemoryBlock componentStateBlob (const juce::MemoryBlock& componentState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

// The reverse of componentStateBlob(). Returns false when the data holds no such XML, the
// IComponent element is absent or its text cannot be decoded.
bool extractComponentState (const juce::MemoryBlock& hostState, juce::MemoryBlock& componentState)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    const auto* child = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    return child != nullptr && componentState.fromBase64Encoding (child->getAllSubText());
}

// Latency and tail may depend on the sample rate, so the plug-in is prepared before anything is
// read, and settle() lets late reports of changes come in first.
int info (juce::AudioPluginInstance& plugin)
{
    plugin.prepareToPlay (48000.0, 512);
    settle();

    const auto& parameters = plugin.getParameters();
    print ("params\t" + juce::String (parameters.size()));
    for (auto* p : parameters)
    {
        // The bypass test comes first, so a bypass parameter that can also be automated is listed
        // as "host-bypass". A plug-in without one returns null there, which matches no parameter.
        const auto role = p == plugin.getBypassParameter() ? "host-bypass" : (p->isAutomatable() ? "automatable" : "fixed");
        // The default is printed in normalised form, from 0 to 1, the same scale that --param
        // takes.
        print ("param\t" + juce::String (p->getParameterIndex()) + "\t" + p->getName (1024) + "\t" + juce::String (p->getDefaultValue()) + "\t" + role);
    }

    print ("latency\t" + juce::String (plugin.getLatencySamples()));
    print ("tail\t" + juce::String (plugin.getTailLengthSeconds()));
    print ("inputs\t" + juce::String (plugin.getTotalNumInputChannels()));
    print ("outputs\t" + juce::String (plugin.getTotalNumOutputChannels()));

    print ("programs\t" + juce::String (plugin.getNumPrograms()));
    for (int i = 0; i < plugin.getNumPrograms(); ++i)
        print ("program\t" + juce::String (i) + "\t" + plugin.getProgramName (i));

    plugin.releaseResources();
    return 0;
}

// An empty juce::File means the option was not given, and a program of -1 means the plug-in's own
// selection stays.
struct RenderOptions
{
    juce::File input, output;
    int block = 512;
    int program = -1;
    // Pairs of parameter index and normalised value, applied in the order given, so the last one
    // wins when an index is repeated.
    std::vector<std::pair<int, float>> params;
    juce::File stateIn, componentStateIn, stateOut, componentStateOut, valuesOut;
};

// Expects the full argument list with the tool's own name at 0, the bundle at 1, "render" at 2 and
// the two files at 3 and 4. Options start at 5.
bool parseRender (const juce::StringArray& args, RenderOptions& options)
{
    if (args.size() < 5)
        return false;

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // getChildFile() resolves a relative path against the working directory and takes an absolute
    // path as it is.
    options.input = cwd.getChildFile (args[3]);
    options.output = cwd.getChildFile (args[4]);

    // Each option takes exactly one value, so the loop moves in pairs. A leftover word at the end
    // is not looked at here but makes the final check fail.
    for (int i = 5; i + 1 < args.size(); i += 2)
    {
        const auto& arg = args[i];
        const auto& value = args[i + 1];

        // "--param 12=0.5" becomes the pair 12 and 0.5. Without "=" the word matches no branch and
        // ends up at the final return false.
        if (arg == "--block")
            options.block = value.getIntValue();
        else if (arg == "--program")
            options.program = value.getIntValue();
        else if (arg == "--param" && value.contains ("="))
            options.params.emplace_back (value.upToFirstOccurrenceOf ("=", false, false).getIntValue(),
                                         value.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
        else if (arg == "--state-in")
            options.stateIn = cwd.getChildFile (value);
        else if (arg == "--component-state")
            options.componentStateIn = cwd.getChildFile (value);
        else if (arg == "--state-out")
            options.stateOut = cwd.getChildFile (value);
        else if (arg == "--component-state-out")
            options.componentStateOut = cwd.getChildFile (value);
        else if (arg == "--values-out")
            options.valuesOut = cwd.getChildFile (value);
        else
            return false;
    }

    // Eight arguments leave three after the first five, an odd number, so one option lacks its
    // value. Text that is no number reads as 0, which the block test turns down.
    return (args.size() - 5) % 2 == 0 && options.block > 0;
}

// Reads the whole input into memory, runs it through the plug-in in place and writes it out at the
// same length. The output therefore keeps the plug-in's delay at its start and has no tail after
// the input's end.
int render (const juce::String& bundle, const RenderOptions& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        return fail ("cannot read " + options.input.getFullPathName());

    const auto sampleRate = reader->sampleRate;
    const auto channels = (int) reader->numChannels;
    const auto length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> audio (channels, length);
    reader->read (&audio, 0, length, 0, true, true);

    juce::String error;
    auto plugin = load (bundle, sampleRate, options.block, error);
    if (plugin == nullptr)
        return fail (error);

    // Input and output get the same layout because each block is processed in place. The layout
    // has to be set before prepareToPlay().
    const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! plugin->setBusesLayout ({ { layout }, { layout } }))
        return fail ("the plug-in refuses " + juce::String (channels) + " channels");

    // The settings go from broad to narrow: host state, component state, program, then single
    // parameters. Each step can override what the earlier ones set, so changing the order changes
    // the result.
    if (options.stateIn != juce::File())
    {
        juce::MemoryBlock state;
        options.stateIn.loadFileAsData (state);
        plugin->setStateInformation (state.getData(), (int) state.getSize());
    }

    if (options.componentStateIn != juce::File())
    {
        juce::MemoryBlock componentState;
        options.componentStateIn.loadFileAsData (componentState);
        const auto blob = componentStateBlob (componentState);
        plugin->setStateInformation (blob.getData(), (int) blob.getSize());
    }

    if (options.program >= 0)
        plugin->setCurrentProgram (options.program);

    // Updates set off by the state or the program may still be on their way. Letting them arrive
    // now keeps them from overwriting the single values set next.
    settle();

    const auto& parameters = plugin->getParameters();
    for (const auto& [index, value] : options.params)
    {
        // The index can only be checked here, since the number of parameters is known once the
        // plug-in is loaded. The test also turns down negative numbers.
        if (! juce::isPositiveAndBelow (index, parameters.size()))
            return fail ("no parameter " + juce::String (index));
        parameters[index]->setValueNotifyingHost (value);
    }

    plugin->prepareToPlay (sampleRate, options.block);
    settle();
    print ("latency\t" + juce::String (plugin->getLatencySamples()));

    juce::MidiBuffer midi;
    // The last block may be shorter: 1200 samples with a block length of 512 are processed as 512,
    // 512 and 176.
    for (int start = 0; start < length; start += options.block)
    {
        const int n = std::min (options.block, length - start);
        // This buffer only points into audio, at the offset start, so the plug-in's output
        // replaces the input there without a copy.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), channels, start, n);
        plugin->processBlock (block, midi);
        // Events the plug-in left in the buffer must not come back to it as input with the next
        // block.
        midi.clear();
    }

    plugin->releaseResources();
    settle();

    // An output stream opened on an existing file writes after its present contents, so the old
    // file has to go first.
    options.output.deleteFile();
    std::unique_ptr<juce::FileOutputStream> stream (options.output.createOutputStream());
    juce::WavAudioFormat wav;
    // With 32 bits the WAV writer stores floats, so samples beyond full scale are kept unclipped.
    // A writer that was created owns the stream, which is why the pointer is released below.
    // Without one, the stream is still freed here.
    std::unique_ptr<juce::AudioFormatWriter> writer (stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels, 32, {}, 0) : nullptr);
    if (writer == nullptr)
        return fail ("cannot write " + options.output.getFullPathName());
    stream.release();
    writer->writeFromAudioSampleBuffer (audio, 0, length);
    // Destroying the writer completes the header and closes the file before anything else can
    // fail.
    writer.reset();

    // Taken after rendering, so it includes whatever processing changed. Both state files come
    // from this one block.
    juce::MemoryBlock state;
    plugin->getStateInformation (state);

    if (options.stateOut != juce::File() && ! options.stateOut.replaceWithData (state.getData(), state.getSize()))
        return fail ("cannot write " + options.stateOut.getFullPathName());

    if (options.componentStateOut != juce::File())
    {
        juce::MemoryBlock componentState;
        if (! extractComponentState (state, componentState) || ! options.componentStateOut.replaceWithData (componentState.getData(), componentState.getSize()))
            return fail ("cannot write " + options.componentStateOut.getFullPathName());
    }

    // Line order is parameter order, so the first line belongs to index 0, with seven decimals
    // each.
    if (options.valuesOut != juce::File())
    {
        juce::String values;
        for (auto* p : parameters)
            values << juce::String (p->getValue(), 7) << "\n";
        if (! options.valuesOut.replaceWithText (values))
            return fail ("cannot write " + options.valuesOut.getFullPathName());
    }

    return 0;
}
} // namespace

// Returns 2 for wrong arguments and 1 when loading, reading or writing fails.
int main (int argc, char** argv)
{
    // Has to exist before any plug-in is loaded, since settle() runs its message loop, and it is
    // destroyed after the plug-in.
    const juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args (argv, argc);

    if (args.size() < 3)
    {
        std::cerr << "usage: wimbfx_vst3host BUNDLE info | render IN.wav OUT.wav [options]" << std::endl;
        return 2;
    }

    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]).getFullPathName();

    if (args[2] == "info")
    {
        juce::String error;
        auto plugin = load (bundle, 48000.0, 512, error);
        return plugin != nullptr ? info (*plugin) : fail (error);
    }

    // Both an unknown command and options that do not parse fall through to the same message
    // below.
    RenderOptions options;
    if (args[2] == "render" && parseRender (args, options))
        return render (bundle, options);

    std::cerr << "wimbfx_vst3host: bad arguments" << std::endl;
    return 2;
}
