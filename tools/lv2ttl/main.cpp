// Writes the LV2 bundle's Turtle from the processor itself: the ports from its parameter layout,
// their defaults from what a new instance holds, the presets from its factory programs. It runs
// at build time with no home, presets or display of the builder's.
//
// Usage: wimbfx_lv2ttl BUNDLE_FOLDER LIBRARY_FILE_NAME

#include "core/PluginProcessor.h"
#include "lv2/Lv2Ports.h"

#include <cstdio>

namespace
{
// The backslash is replaced first, because the later replacements add backslashes of their own
// that must not be doubled. Quotes, line feeds and carriage returns are the other characters a
// short Turtle string cannot hold as they are. The result includes its quotes, so callers add
// none.
juce::String literal (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"").replace ("\n", "\\n").replace ("\r", "\\r") + "\"";
}

// Nine significant digits are enough for a float to be read back as the same float: 0.1f comes out
// as 0.100000001.
juce::String number (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", value);
    // A decimal, never an integer literal: hosts read port values as floats only.
    const juce::String result (text);
    // For example 20 prints as "20" and becomes "20.0", while "0.5" and "1e+10" already hold a
    // point or an exponent and stay as they are.
    return result.containsAnyOf (".e") ? result : result + ".0";
}

// Reads the parameter's current value, not its declared default, and maps it from 0 ... 1 to its
// own units. The processor must therefore hold the wanted state before a caller writes ports or
// presets.
float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Prefixes hold only within one Turtle file, so each of the four texts starts with this block. A
// prefix that one file does not use does no harm there.
const char* const prefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Numbers start at 1 here, so program 0 becomes preset1. The manifest and presets.ttl both take
// the URI from this function: they describe the same preset only as long as the URIs match
// exactly.
juce::String presetUri (int program) { return "<" + juce::String (Lv2Ports::pluginUri) + ":preset" + juce::String (program + 1) + ">"; }

// A host reads manifest.ttl first to find out what the bundle holds, and follows rdfs:seeAlso for
// the details. The file names given here must match the ones main() writes.
juce::String manifest (QuillonFxAudioProcessor& processor, const juce::String& library)
{
    juce::String out = prefixes;
    // Plug-in and editor name the same library as their binary. Its name becomes a relative URI,
    // so characters such as a space have to be escaped: "My FX.so" turns into "My%20FX.so".
    out << "<" << Lv2Ports::pluginUri << ">\n"
        << "\ta lv2:Plugin ;\n"
        << "\tlv2:binary <" << juce::URL::addEscapeChars (library, false) << "> ;\n"
        << "\trdfs:seeAlso <dsp.ttl> .\n\n"
        << "<" << Lv2Ports::uiUri << ">\n"
        << "\ta ui:X11UI ;\n"
        << "\tlv2:binary <" << juce::URL::addEscapeChars (library, false) << "> ;\n"
        << "\trdfs:seeAlso <ui.ttl> .\n";

    // The loop has the same bound as the one in presets(), so each preset announced here is also
    // described there. The preset number serves as program number too, so the factory presets have
    // to come first among the programs.
    for (int p = 0; p < processor.getFactoryPresetCount(); ++p)
        out << "\n"
            << presetUri (p) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << Lv2Ports::pluginUri << "> ;\n"
            << "\trdfs:label " << literal (processor.getProgramName (p)) << " ;\n"
            << "\trdfs:seeAlso <presets.ttl> .\n";
    return out;
}

// Builds one port as a Turtle blank node. The fixed part stops after lv2:maximum without a
// separator, and each optional part below brings its own leading " ;", so any combination of them
// stays well formed.
juce::String controlPort (const juce::RangedAudioParameter& parameter, uint32_t index)
{
    const auto& range = parameter.getNormalisableRange();
    juce::String out;
    // LV2 allows only letters, digits and underscores in a symbol, with no digit at the front, and
    // no two ports may share one. The parameter ID is written unchanged, so IDs have to keep to
    // that. Presets refer to ports by this symbol.
    out << "\t[\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << (int) index << " ;\n"
        << "\t\tlv2:symbol " << literal (parameter.getParameterID()) << " ;\n"
        << "\t\tlv2:name " << literal (parameter.getName (1024)) << " ;\n"
        << "\t\tlv2:default " << number (plainValue (parameter)) << " ;\n"
        << "\t\tlv2:minimum " << number (range.start) << " ;\n"
        << "\t\tlv2:maximum " << number (range.end);

    if (parameter.getParameterID() == ParameterIds::outputTrim)
        out << " ;\n\t\tunits:unit units:db";

    // A switch has the two values 0 and 1. A choice's plain value is the index of its entry, so
    // the scale points count from 0: three entries give the values 0, 1 and 2, within a minimum of
    // 0.0 and a maximum of 2.0.
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        out << " ;\n\t\tlv2:portProperty lv2:integer , lv2:toggled";
    else if (auto* choice = dynamic_cast<const juce::AudioParameterChoice*> (&parameter))
    {
        out << " ;\n\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n\t\tlv2:scalePoint";
        for (int i = 0; i < choice->choices.size(); ++i)
            out << (i == 0 ? " " : " , ") << "[ rdfs:label " << literal (choice->choices[i]) << " ; rdf:value " << i << " ]";
    }
    return out + "\n\t]";
}

// Must run while the processor still holds its starting values, since controlPort() writes the
// current values as the port defaults. presets() changes them.
juce::String plugin (QuillonFxAudioProcessor& processor)
{
    juce::String out = prefixes;
    // LV2 has no class for a rack of several kinds of effect; most of ours emulate equipment.
    out << "<" << Lv2Ports::pluginUri << ">\n"
        << "\ta lv2:Plugin , lv2:SimulatorPlugin ;\n"
        << "\tdoap:name " << literal ("WIMB FX") << " ;\n"
        << "\tdoap:description " << literal ("Stereo multi-effect rack") << " ;\n"
        << "\tdoap:maintainer [ foaf:name " << literal ("WIMB") << " ; foaf:homepage <https://wimbfx.example.org> ] ;\n"
        << "\tlv2:minorVersion 1 ;\n"
        << "\tlv2:microVersion 0 ;\n"
        << "\tlv2:requiredFeature urid:map ;\n"
        << "\tlv2:optionalFeature lv2:hardRTCapable , opts:options , bufsz:boundedBlockLength ;\n"
        << "\topts:supportedOption bufsz:maxBlockLength ;\n"
        << "\tlv2:extensionData state:interface ;\n"
        << "\tui:ui <" << Lv2Ports::uiUri << "> ;\n"
        << "\tlv2:port\n";

    // The ports are collected as separate strings so that the commas can go between them at the
    // end. Their order in the text does not matter, because each one states its own lv2:index.
    juce::StringArray ports;
    // Symbols and names count channels from 1 and indexes from 0: channel 0 gets audio_in_1 at
    // Lv2Ports::audioIn and audio_out_1 at Lv2Ports::audioOut.
    for (uint32_t c = 0; c < Lv2Ports::numChannels; ++c)
    {
        for (const auto input : { true, false })
        {
            const auto n = juce::String ((int) c + 1);
            juce::String port;
            port << "\t[\n"
                 << "\t\ta lv2:" << (input ? "InputPort" : "OutputPort") << " , lv2:AudioPort ;\n"
                 << "\t\tlv2:index " << (int) ((input ? Lv2Ports::audioIn : Lv2Ports::audioOut) + c) << " ;\n"
                 << "\t\tlv2:symbol " << literal ((input ? "audio_in_" : "audio_out_") + n) << " ;\n"
                 << "\t\tlv2:name " << literal ((input ? "Input " : "Output ") + n) << "\n"
                 << "\t]";
            ports.add (port);
        }
    }

    // The port index follows the position in the whole parameter list, so a parameter inserted in
    // the middle moves the index of each later one. Symbols do not move with it.
    const auto& parameters = processor.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
            ports.add (controlPort (*ranged, Lv2Ports::firstParameter + (uint32_t) i));

    // The plug-in writes its delay in frames to this output. The designation and the
    // reportsLatency property both tell the host to use the value for delay compensation.
    ports.add (juce::String ("\t[\n")
               + "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
               + "\t\tlv2:index " + juce::String ((int) Lv2Ports::latency) + " ;\n"
               + "\t\tlv2:symbol \"latency\" ;\n"
               + "\t\tlv2:name \"Latency\" ;\n"
               + "\t\tlv2:designation lv2:latency ;\n"
               + "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
               + "\t\tunits:unit units:frame\n"
               + "\t]");
    // With this designation the host can use the port as its own bypass switch: 1 means
    // processing, 0 means bypassed.
    ports.add (juce::String ("\t[\n")
               + "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               + "\t\tlv2:index " + juce::String ((int) Lv2Ports::enabled) + " ;\n"
               + "\t\tlv2:symbol \"enabled\" ;\n"
               + "\t\tlv2:name \"Enabled\" ;\n"
               + "\t\tlv2:designation lv2:enabled ;\n"
               + "\t\tlv2:default 1 ;\n"
               + "\t\tlv2:minimum 0 ;\n"
               + "\t\tlv2:maximum 1 ;\n"
               + "\t\tlv2:portProperty lv2:integer , lv2:toggled\n"
               + "\t]");
    // Receives the host's tempo and position as time:Position events. connectionOptional lets a
    // host leave the port unconnected, so the code that runs the plug-in has to cope with a null
    // buffer here.
    ports.add (juce::String ("\t[\n")
               + "\t\ta lv2:InputPort , atom:AtomPort ;\n"
               + "\t\tlv2:index " + juce::String ((int) Lv2Ports::timeInput) + " ;\n"
               + "\t\tlv2:symbol \"transport\" ;\n"
               + "\t\tlv2:name \"Transport\" ;\n"
               + "\t\tatom:bufferType atom:Sequence ;\n"
               + "\t\tatom:supports time:Position ;\n"
               + "\t\tlv2:designation lv2:control ;\n"
               + "\t\tlv2:portProperty lv2:connectionOptional\n"
               + "\t]");

    // The joined list completes the "lv2:port" left open above, and the full stop ends the whole
    // plug-in description.
    return out + ports.joinIntoString (" ,\n") + " .\n";
}

// Loads one factory program after another into the processor and writes down the values it then
// holds. The processor is left at the last program, so anything that needs the starting values has
// to be produced before this call.
juce::String presets (QuillonFxAudioProcessor& processor)
{
    juce::String out = prefixes;
    for (int p = 0; p < processor.getFactoryPresetCount(); ++p)
    {
        // The program has to be loaded before the values are read below. The key stores the number
        // counted from 0, the URI the one counted from 1: the third program is preset3 with the
        // key "2".
        processor.setCurrentProgram (p);
        // Hosts apply a preset's port values; the program key lets the editor name the rack.
        out << presetUri (p) << "\n"
            << "\ta pset:Preset ;\n"
            << "\tlv2:appliesTo <" << Lv2Ports::pluginUri << "> ;\n"
            << "\trdfs:label " << literal (processor.getProgramName (p)) << " ;\n"
            << "\tstate:state [ <" << Lv2Ports::programKey << "> \"" << p << "\"^^xsd:int ] ;\n"
            << "\tlv2:port";

        // Every ranged parameter is written, even one that equals its default, so the result does
        // not depend on what was set before the preset. The separator goes by i, so parameter 0
        // has to be a ranged one.
        const auto& parameters = processor.getParameters();
        for (int i = 0; i < parameters.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]))
                out << (i == 0 ? " " : " ,\n\t\t") << "[ lv2:symbol " << literal (ranged->getParameterID()) << " ; pset:value " << number (plainValue (*ranged)) << " ]";
        out << " .\n\n";
    }
    return out;
}

// Requiring instance-access means the editor works directly on the plug-in instance and has to run
// in the same process. ui:idleInterface has the host call the editor regularly so that it can
// handle its events.
juce::String ui()
{
    juce::String out = prefixes;
    out << "<" << Lv2Ports::uiUri << ">\n"
        << "\tlv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "\tlv2:optionalFeature ui:resize , ui:noUserResize ;\n"
        << "\tlv2:extensionData ui:idleInterface .\n";
    return out;
}

// The flags give UTF-8 without a byte order mark, and the line ending is "\n" on every platform,
// so the same input gives the same bytes everywhere.
bool write (const juce::File& file, const juce::String& text)
{
    if (file.replaceWithText (text, false, false, "\n"))
        return true;
    std::fprintf (stderr, "wimbfx_lv2ttl: cannot write %s\n", file.getFullPathName().toRawUTF8());
    return false;
}
} // namespace

// Returns 0 on success, 1 when a file or the folder cannot be written and 2 for wrong usage, so a
// build step can stop on failure.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s BUNDLE_FOLDER LIBRARY_FILE_NAME\n", argv[0]);
        return 2;
    }

    // Declared before the processor so that it is destroyed after it: the framework's message
    // handling has to outlive the objects that use it.
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::File bundle = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));
    const auto library = juce::String::fromUTF8 (argv[2]);

    // No preset folder: the builder's own presets stay out of the bundle.
    QuillonFxAudioProcessor processor { juce::File() };
    // The order matters: plugin() needs the untouched starting values, and presets() overwrites
    // them. All three texts exist before any old file is deleted.
    const auto manifestText = manifest (processor, library);
    const auto pluginText = plugin (processor);
    const auto presetText = presets (processor);

    // Files of earlier layouts would otherwise linger in a reused build folder.
    for (const auto& stale : bundle.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        stale.deleteFile();

    // The chain stops at the first failure, and write() has then already reported the file.
    // createDirectory() also succeeds when the folder exists.
    const bool ok = bundle.createDirectory()
                    && write (bundle.getChildFile ("manifest.ttl"), manifestText)
                    && write (bundle.getChildFile ("dsp.ttl"), pluginText)
                    && write (bundle.getChildFile ("presets.ttl"), presetText)
                    && write (bundle.getChildFile ("ui.ttl"), ui());
    return ok ? 0 : 1;
}
