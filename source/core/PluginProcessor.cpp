#include "core/PluginProcessor.h"

#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace
{
std::unique_ptr<juce::AudioParameterFloat> pct (const juce::String& id, const juce::String& name, float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f), defaultValue);
}

juce::StringArray typeChoices()
{
    juce::StringArray choices;
    for (const auto* name : moduleTypeNames)
        choices.add (name);
    return choices;
}

float magnitude (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 ? buffer.getMagnitude (0, buffer.getNumSamples()) : 0.0f;
}

void setNormalised (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, value));
}

// An upstream NaN or infinity would otherwise stay in filter, delay and reverb memories and
// silence the rack until it is reloaded.
void replaceNonFinite (juce::AudioBuffer<float>& buffer, int channels)
{
    if (buffer.hasBeenCleared())
        return;

    for (int c = 0; c < channels; ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int s = 0; s < buffer.getNumSamples(); ++s)
            data[s] = std::isfinite (data[s]) ? data[s] : 0.0f;
    }
}

// A state or preset is a root with a few dozen PARAM children, a few kilobytes of text.
constexpr int maxStateBytes = 1 << 20;
constexpr int maxStateTags = 1024;

// The framework's text and XML code steps over a malformed UTF-8 sequence as if it were
// whole, past the end of the text; only well-formed text goes on.
juce::String utf8Text (const char* data, size_t size)
{
    if (size > (size_t) maxStateBytes || ! juce::CharPointer_UTF8::isValidString (data, (int) size))
        return {};

    return juce::String::fromUTF8 (data, (int) size);
}

// The framework's parser recurses once per nesting level, expands document-type entities
// recursively and from outside files, and loops for ever on a processing instruction followed
// by text. No state of ours has a document type or an instruction besides the XML declaration,
// and nesting can be no deeper than the number of tags, so text that cannot be ours is refused
// before the parser sees it.
std::unique_ptr<juce::XmlElement> parseStateText (const juce::String& text)
{
    auto body = text.trimStart();
    if (body.startsWith ("<?xml"))
        body = body.fromFirstOccurrenceOf ("?>", false, false);

    if (body.contains ("<?") || body.containsIgnoreCase ("<!DOCTYPE"))
        return {};

    int tags = 0;
    for (const auto* c = text.toRawUTF8(); *c != 0; ++c)
        if (*c == '<' && ++tags > maxStateTags)
            return {};

    return juce::XmlDocument::parse (text);
}

// Reads at most one byte more than a state may have, so a huge file or a device such as
// /dev/zero is refused instead of read to the end.
juce::String readStateFile (const juce::File& file)
{
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};

    juce::MemoryBlock data;
    if (in.readIntoMemoryBlock (data, maxStateBytes + 1) > (size_t) maxStateBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data.getData());
    const auto size = data.getSize();

    // UTF-16 is decoded unit by unit into well-formed text.
    if (size >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian (bytes) || juce::CharPointer_UTF16::isByteOrderMarkLittleEndian (bytes)))
        return juce::String::createStringFromData (bytes, (int) size);

    if (size >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        return utf8Text (bytes + 3, size - 3);

    return utf8Text (bytes, size);
}

// A parameter's value as a finite number, read strictly and without regard to the locale. The
// framework's own reading overflows an int on a long exponent (1e30500000059604645 came out as
// some ordinary number) and takes text that is no number for 0; neither is a value.
std::optional<double> finiteNumber (const juce::var& value)
{
    if (! value.isString())
    {
        const auto number = (double) value;
        return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
    }

    const auto text = value.toString().trimStart();
    const char* first = text.toRawUTF8();
    const char* last = first + text.getNumBytesAsUTF8();
    if (*first == '+')
        ++first;

    double number = 0.0;
    const auto [end, error] = std::from_chars (first, last, number, std::chars_format::general);
    if (error == std::errc::result_out_of_range)
    {
        // Too small to hold is 0, as the framework reads it; too large is no value.
        const auto exponent = std::find_if (first, end, [] (char c)
                                            { return c == 'e' || c == 'E'; });
        if (exponent + 1 < end && exponent[1] == '-')
            return 0.0;
        return std::nullopt;
    }
    if (error != std::errc() || ! std::isfinite (number))
        return std::nullopt;
    return number;
}

// Two attributes of one name are not well-formed XML: the framework would load the first and
// save the last.
bool hasRepeatedProperties (const juce::ValueTree& tree)
{
    std::vector<const void*> names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());
    std::sort (names.begin(), names.end());
    if (std::adjacent_find (names.begin(), names.end()) != names.end())
        return true;

    for (const auto& child : tree)
        if (hasRepeatedProperties (child))
            return true;
    return false;
}
} // namespace

QuillonFxAudioProcessor::QuillonFxAudioProcessor()
    : QuillonFxAudioProcessor (defaultUserPresetFolder())
{
}

QuillonFxAudioProcessor::QuillonFxAudioProcessor (const juce::File& presetFolder)
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "PARAMS", createParameterLayout())
{
    for (int i = 0; i < ParameterIds::numSlots; ++i)
    {
        auto& p = slotParams[(size_t) i];
        p.type = parameters.getRawParameterValue (ParameterIds::slot (i, "_type"));
        p.amount = parameters.getRawParameterValue (ParameterIds::slot (i, "_amt"));
        p.p1 = parameters.getRawParameterValue (ParameterIds::slot (i, "_p1"));
        p.p2 = parameters.getRawParameterValue (ParameterIds::slot (i, "_p2"));
        p.style = parameters.getRawParameterValue (ParameterIds::slot (i, "_style"));
        p.mute = parameters.getRawParameterValue (ParameterIds::slot (i, "_mute"));
    }

    outputTrimParam = parameters.getRawParameterValue (ParameterIds::outputTrim);
    chainMixParam = parameters.getRawParameterValue (ParameterIds::chainMix);
    cutLowParam = parameters.getRawParameterValue (ParameterIds::cutLow);
    cutHighParam = parameters.getRawParameterValue (ParameterIds::cutHigh);
    bypassParam = parameters.getRawParameterValue (ParameterIds::bypass);

    // The framework builds the tree in identifier order; saved states list parameters in
    // creation order.
    parameters.replaceState (completeState (juce::ValueTree (parameters.state.getType())));

    // A missing or read-only home must not stop a host from loading the plug-in.
    userPresetFolder = presetFolder;
    if (userPresetFolder != juce::File())
        userPresetFolder.createDirectory();

    refreshUserPresets();
    setCurrentProgram (0);
}

QuillonFxAudioProcessor::~QuillonFxAudioProcessor() = default;

juce::File QuillonFxAudioProcessor::defaultUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("WIMB FX")
        .getChildFile ("Presets");
}

juce::AudioProcessorValueTreeState::ParameterLayout QuillonFxAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < ParameterIds::numSlots; ++i)
    {
        const auto name = "Slot " + juce::String (i + 1);
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::slot (i, "_type"), 1 }, name + " Type", typeChoices(), 0));
        layout.add (pct (ParameterIds::slot (i, "_amt"), name + " Amount", 0.0f));
        layout.add (pct (ParameterIds::slot (i, "_p1"), name + " P1", 0.5f));
        layout.add (pct (ParameterIds::slot (i, "_p2"), name + " P2", 0.5f));
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::slot (i, "_style"), 1 }, name + " Style", juce::StringArray { "A", "B", "C", "D", "E" }, 0));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::slot (i, "_mute"), 1 }, name + " Mute", false));
    }

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::outputTrim, 1 }, "Output", juce::NormalisableRange<float> (-24.0f, 6.0f, 0.0f, 1.0f), 0.0f));
    layout.add (pct (ParameterIds::chainMix, "Mix", 1.0f));
    layout.add (pct (ParameterIds::cutLow, "Cut Low", 0.0f));
    layout.add (pct (ParameterIds::cutHigh, "Cut High", 1.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::bypass, 1 }, "Bypass", false));
    return layout;
}

const juce::String QuillonFxAudioProcessor::getName() const { return "WIMB FX"; }

void QuillonFxAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int numChannels = getTotalNumOutputChannels();
    preparedBlockSize = std::max (1, maximumExpectedSamplesPerBlock);
    chain.prepare (sampleRate, preparedBlockSize, numChannels);

    if (chain.limiter.lookaheadSamples != getLatencySamples())
        setLatencySamples (chain.limiter.lookaheadSamples);

    bypassGain.reset (sampleRate, 0.015);
    bypassGain.setCurrentAndTargetValue (bypassParam->load() > 0.5f ? 0.0f : 1.0f);
    bypassDryBuffer.setSize (numChannels, preparedBlockSize);
}

void QuillonFxAudioProcessor::releaseResources() {}

void QuillonFxAudioProcessor::readTransport()
{
    double bpm = 120.0, ppq = 0.0;
    bool playing = false;

    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            bpm = position->getBpm().orFallback (120.0);
            ppq = position->getPpqPosition().orFallback (0.0);
            playing = position->getIsPlaying();
        }
    }

    for (auto& slot : chain.slots)
    {
        slot.hostBpm = bpm;
        slot.hostPpq = ppq;
        slot.hostPlaying = playing;
    }
}

void QuillonFxAudioProcessor::readSlotParameters()
{
    for (size_t i = 0; i < chain.slots.size(); ++i)
    {
        auto& slot = chain.slots[i];
        const auto& p = slotParams[i];

        const auto t = (int) p.type->load();
        if (t != slot.type)
        {
            slot.type = t;
            slot.levelGainStart = 1.0f;
            slot.levelGain = 1.0f;
            slot.resetActive();
        }

        slot.amount = p.amount->load();
        slot.p1 = p.p1->load();
        slot.p2 = p.p2->load();
        slot.style = (int) p.style->load();
        slot.muted = p.mute->load() > 0.5f;
    }
}

void QuillonFxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto c = getTotalNumInputChannels(); c < getTotalNumOutputChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    readTransport();
    inputLevel.store (magnitude (buffer));
    readSlotParameters();

    chain.trimGain.setTargetValue (juce::Decibels::decibelsToGain (outputTrimParam->load()));
    chain.mixAmount.setTargetValue (juce::jlimit (0.0f, 1.0f, chainMixParam->load()));

    const float lo = cutLowParam->load();
    const float hi = cutHighParam->load();
    chain.lowCutOn = lo > 0.001f;
    chain.highCutOn = hi < 0.999f;
    chain.lowCutTarget = 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, lo));
    chain.highCutTarget = 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, hi));

    const bool bypassed = bypassParam->load() > 0.5f;
    bypassGain.setTargetValue (bypassed ? 0.0f : 1.0f);

    // Before the first prepareToPlay nothing is sized for audio: the input passes unchanged.
    if (preparedBlockSize == 0)
    {
        outputLevel.store (magnitude (buffer));
        limiterGain.store (1.0f);
        return;
    }

    const int samples = buffer.getNumSamples();
    bool chainRan = false;

    if (samples <= preparedBlockSize)
    {
        chainRan = processPiece (buffer, bypassed);
    }
    else
    {
        // A host that sends more than it prepared for would overrun the chain's buffers, so the
        // block runs as the prepared-size blocks a well-behaved host would have sent, the
        // transport that readTransport left in every slot moving on with each piece.
        const auto hostPpq = chain.slots[0].hostPpq;
        const auto beatsPerSample = chain.slots[0].hostBpm / 60.0 / chain.sampleRate;

        for (int start = 0; start < samples; start += preparedBlockSize)
        {
            if (chain.slots[0].hostPlaying)
                for (auto& slot : chain.slots)
                    slot.hostPpq = hostPpq + start * beatsPerSample;

            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, std::min (preparedBlockSize, samples - start));
            chainRan = processPiece (piece, bypassed);
        }
    }

    outputLevel.store (magnitude (buffer));
    limiterGain.store (chainRan ? chain.limiter.gain : 1.0f);
}

bool QuillonFxAudioProcessor::processPiece (juce::AudioBuffer<float>& buffer, bool bypassed)
{
    const int n = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int samples = buffer.getNumSamples();

    if (! bypassGain.isSmoothing())
    {
        if (bypassed)
            return false;

        replaceNonFinite (buffer, n);
        chain.process (buffer);
        return true;
    }

    // The crossfade mixes in the input exactly as it came, as the bypassed path passes it.
    for (int c = 0; c < n; ++c)
        bypassDryBuffer.copyFrom (c, 0, buffer, c, 0, samples);

    replaceNonFinite (buffer, n);
    chain.process (buffer);

    for (int s = 0; s < samples; ++s)
    {
        const float g = bypassGain.getNextValue();
        for (int c = 0; c < n; ++c)
        {
            const float dry = bypassDryBuffer.getSample (c, s);
            buffer.setSample (c, s, dry + g * (buffer.getSample (c, s) - dry));
        }
    }
    return true;
}

double QuillonFxAudioProcessor::getTailLengthSeconds() const { return 2.0; }
bool QuillonFxAudioProcessor::acceptsMidi() const { return false; }
bool QuillonFxAudioProcessor::producesMidi() const { return false; }
bool QuillonFxAudioProcessor::isMidiEffect() const { return false; }

bool QuillonFxAudioProcessor::hasEditor() const { return true; }

int QuillonFxAudioProcessor::getFactoryPresetCount() const { return FactoryPresets::count; }

int QuillonFxAudioProcessor::getNumPrograms() { return getFactoryPresetCount() + userPresetFiles.size(); }

int QuillonFxAudioProcessor::getCurrentProgram() { return currentProgram; }

void QuillonFxAudioProcessor::setCurrentProgram (int index)
{
    const int factoryCount = getFactoryPresetCount();

    if (index >= 0 && index < factoryCount)
    {
        currentProgram = index;

        for (auto* parameter : getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());

        const auto presets = FactoryPresets::all();
        const auto& preset = presets[(size_t) index];

        std::vector<std::pair<juce::String, float>> values;
        for (size_t k = 0; k < std::min<size_t> (preset.slots.size(), ParameterIds::numSlots); ++k)
        {
            const auto& s = preset.slots[k];
            const int slot = (int) k;
            values.emplace_back (ParameterIds::slot (slot, "_type"), (float) s.type / 16.0f);
            values.emplace_back (ParameterIds::slot (slot, "_amt"), s.amount);
            values.emplace_back (ParameterIds::slot (slot, "_p1"), s.p1);
            values.emplace_back (ParameterIds::slot (slot, "_p2"), s.p2);
            values.emplace_back (ParameterIds::slot (slot, "_style"), (float) s.style / 4.0f);
        }

        for (const auto& [id, value] : values)
            if (auto* parameter = parameters.getParameter (id))
                setNormalised (*parameter, value);
    }
    else if (index >= factoryCount && index < getNumPrograms())
    {
        loadPresetFile (userPresetFiles[index - factoryCount]);
        currentProgram = index;
    }
}

const juce::String QuillonFxAudioProcessor::getProgramName (int index)
{
    const int factoryCount = getFactoryPresetCount();

    if (index >= 0 && index < factoryCount)
        return FactoryPresets::all()[(size_t) index].name;

    if (index >= factoryCount && index < getNumPrograms())
        return userPresetFiles[index - factoryCount].getFileNameWithoutExtension();

    return {};
}

void QuillonFxAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuillonFxAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
    if (const auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillonFxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The framework's wrapping: magic number, the text's length, the text.
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != 0x21324356)
        return;

    const auto storedLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (storedLength <= 0)
        return;

    const auto text = utf8Text (static_cast<const char*> (data) + 8, (size_t) std::min (sizeInBytes - 8, storedLength));
    if (const auto xml = parseStateText (text))
        replaceStateFromXml (*xml);
}

juce::ValueTree QuillonFxAudioProcessor::completeState (juce::ValueTree tree)
{
    // The framework sets a parameter from every child that carries its id, whatever the
    // child's type, the last one winning. A value there that is not a finite number is ignored
    // (the framework would hand a NaN on to the audio thread); the others go on as numbers, so
    // the framework never reads the text itself, and it clamps those out of range.
    for (auto child : tree)
    {
        auto* ranged = parameters.getParameter (child.getProperty ("id").toString());
        if (ranged == nullptr || ! child.hasProperty ("value"))
            continue;

        const auto number = finiteNumber (child.getProperty ("value"));
        child.setProperty ("value", number ? *number : (double) ranged->convertFrom0to1 (ranged->getValue()), nullptr);
    }

    // A parameter the tree does not mention keeps its value; the framework would otherwise
    // reset it to its default when it adds the missing child.
    for (auto* p : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr || tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            continue;

        juce::ValueTree child ("PARAM");
        child.setProperty ("id", ranged->getParameterID(), nullptr);
        child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

bool QuillonFxAudioProcessor::replaceStateFromXml (const juce::XmlElement& xml)
{
    // hasTagName ignores case, so a lower-case root is accepted as well.
    if (! xml.hasTagName (parameters.state.getType().toString()))
        return false;

    auto tree = juce::ValueTree::fromXml (xml);
    if (hasRepeatedProperties (tree))
        return false;

    parameters.replaceState (completeState (tree));
    return true;
}

bool QuillonFxAudioProcessor::loadPresetFile (const juce::File& file)
{
    const auto xml = parseStateText (readStateFile (file));
    return xml != nullptr && replaceStateFromXml (*xml);
}

bool QuillonFxAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == out;
}

void QuillonFxAudioProcessor::refreshUserPresets()
{
    userPresetFiles.clear();

    if (userPresetFolder.isDirectory())
        userPresetFiles.addArray (userPresetFolder.findChildFiles (juce::File::findFiles, false, "*.xml", juce::File::FollowSymlinks::yes));

    std::sort (userPresetFiles.begin(), userPresetFiles.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
}

bool QuillonFxAudioProcessor::saveUserPreset (const juce::String& name)
{
    const auto legalName = juce::File::createLegalFileName (name.trim());
    if (legalName.isEmpty() || userPresetFolder == juce::File())
        return false;

    userPresetFolder.createDirectory();
    const auto file = userPresetFolder.getChildFile (legalName + ".xml");
    const auto xml = parameters.copyState().createXml();

    // Written beside the target and renamed over it only when every byte arrived, so a failed
    // write never destroys the preset that was there. The framework's file writer misses a
    // short write (a full disk), so the size is checked as well.
    bool written = false;
    if (xml != nullptr)
    {
        juce::MemoryOutputStream text;
        xml->writeTo (text, juce::XmlElement::TextFormat());

        juce::TemporaryFile temporary (file);
        {
            juce::FileOutputStream out (temporary.getFile());
            written = out.openedOk() && out.write (text.getData(), text.getDataSize());
            out.flush();
            written = written && out.getStatus().wasOk();
        }
        written = written && temporary.getFile().getSize() == (juce::int64) text.getDataSize()
                  && temporary.overwriteTargetFileWithTemporary();
    }

    refreshUserPresets();

    for (int i = 0; i < userPresetFiles.size(); ++i)
        if (userPresetFiles[i].getFullPathName().equalsIgnoreCase (file.getFullPathName()))
            currentProgram = getFactoryPresetCount() + i;

    return written;
}

void QuillonFxAudioProcessor::deleteCurrentUserPreset()
{
    const int u = getCurrentProgram() - getFactoryPresetCount();
    if (u < 0 || u >= userPresetFiles.size())
        return;

    userPresetFiles[u].deleteFile();
    refreshUserPresets();
    setCurrentProgram (0);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuillonFxAudioProcessor(); }
