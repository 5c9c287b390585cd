#include "core/PluginProcessor.h"

#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"
#include "core/StateText.h"
#include "modules/ModuleControls.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

namespace
{
using SlotPointers = std::array<QuillonFxAudioProcessor::SlotParamPointers, 6>;

// The cuts sweep 20 Hz ... 20 kHz and are off at the very ends of their travel.
constexpr float cutOffBelow = 0.001f, cutOffAbove = 0.999f;

float cutHz (float v) { return 20.0f * std::pow (1000.0f, juce::jlimit (0.0f, 1.0f, v)); }

bool hasDigit (const juce::String& text) { return text.containsAnyOf ("0123456789"); }

std::optional<float> cutFromText (const juce::String& text, float offValue)
{
    if (text.trim().equalsIgnoreCase ("off"))
        return offValue;
    if (! hasDigit (text))
        return std::nullopt;

    const float hz = text.getFloatValue() * (text.containsIgnoreCase ("k") ? 1000.0f : 1.0f);
    return hz > 0.0f ? juce::jlimit (0.0f, 1.0f, std::log (hz / 20.0f) / std::log (1000.0f)) : 0.0f;
}

juce::NormalisableRange<float> unitRange() { return juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f); }

std::unique_ptr<juce::AudioParameterFloat> pct (const juce::String& id, const juce::String& name, float defaultValue)
{
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([] (float v, int)
                                                        { return juce::String (juce::roundToInt (v * 100.0f)) + " %"; })
                          .withValueFromStringFunction ([] (const juce::String& text)
                                                        { return juce::jlimit (0.0f, 1.0f, text.getFloatValue() / 100.0f); });
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, unitRange(), defaultValue, attributes);
}

// The type a slot holds now, read through the processor's cached pointers once they are set.
ModuleType slotType (const SlotPointers* slots, int slot)
{
    const auto* type = slots != nullptr ? (*slots)[(size_t) slot].type : nullptr;
    return type != nullptr ? (ModuleType) juce::jlimit (0, numModuleTypes - 1, (int) type->load()) : ModuleType::Empty;
}

// Amount, P1 or P2 of a slot, as text in the units of the slot's current module.
std::unique_ptr<juce::AudioParameterFloat> slotControl (const SlotPointers* slots, int slot, SlotControl control, const juce::String& id, const juce::String& name, float defaultValue)
{
    auto current = [slots, slot, control]
    {
        if (slots == nullptr)
            return 0.0f;
        const auto& p = (*slots)[(size_t) slot];
        const auto* value = control == SlotControl::amount ? p.amount : (control == SlotControl::p1 ? p.p1 : p.p2);
        return value != nullptr ? value->load() : 0.0f;
    };

    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction ([slots, slot, control] (float v, int)
                                                        { return controlText (slotType (slots, slot), control, v); })
                          .withValueFromStringFunction ([slots, slot, control, current] (const juce::String& text)
                                                        { return controlValueFromText (slotType (slots, slot), control, text).value_or (current()); });
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, unitRange(), defaultValue, attributes);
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

// The slot parameters factory program `index` sets, as normalised values; the others it leaves at
// their defaults.
std::vector<std::pair<juce::String, float>> factorySlotValues (int index)
{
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
    return values;
}

// A child of a saved state naming the program the rack came from. It carries no parameter id, so
// older versions pass over it, and a state without it restores as before.
const juce::Identifier programChild { "PROGRAM" };
const juce::Identifier programNameAttribute { "name" };
const juce::Identifier programNumberAttribute { "number" };

// Saved values pass through text, so a value is unchanged within this.
constexpr float unchangedTolerance = 1.0e-5f;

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

// Control characters (C0, DEL, C1) and the Unicode line breaks would break the one-line
// listings of programs, in the editor and in `wimbfx programs`.
bool hasControlCharacter (const juce::String& name)
{
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029)
            return true;
    }
    return false;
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
    , parameters (*this, nullptr, "PARAMS", createParameterLayout (&slotParams))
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
    // Beside the user's presets, or inside a preset folder of a test or tool.
    editorSettingsFile = presetFolder == defaultUserPresetFolder() ? presetFolder.getSiblingFile ("editor.settings")
                                                                   : presetFolder.getChildFile ("editor.settings");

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

juce::AudioProcessorValueTreeState::ParameterLayout QuillonFxAudioProcessor::createParameterLayout (const std::array<SlotParamPointers, 6>* slots)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int i = 0; i < ParameterIds::numSlots; ++i)
    {
        const auto name = "Slot " + juce::String (i + 1);
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::slot (i, "_type"), 1 }, name + " Type", typeChoices(), 0));
        layout.add (slotControl (slots, i, SlotControl::amount, ParameterIds::slot (i, "_amt"), name + " Amount", 0.0f));
        layout.add (slotControl (slots, i, SlotControl::p1, ParameterIds::slot (i, "_p1"), name + " P1", 0.5f));
        layout.add (slotControl (slots, i, SlotControl::p2, ParameterIds::slot (i, "_p2"), name + " P2", 0.5f));

        auto style = juce::AudioParameterChoiceAttributes()
                         .withStringFromValueFunction ([slots, i] (int index, int)
                                                       { return styleText (slotType (slots, i), index); })
                         .withValueFromStringFunction ([slots, i] (const juce::String& text)
                                                       {
                                                           const auto* current = slots != nullptr ? (*slots)[(size_t) i].style : nullptr;
                                                           return styleFromText (slotType (slots, i), text).value_or (current != nullptr ? (int) current->load() : 0); });
        layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { ParameterIds::slot (i, "_style"), 1 }, name + " Style", juce::StringArray { "A", "B", "C", "D", "E" }, 0, style));
        layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { ParameterIds::slot (i, "_mute"), 1 }, name + " Mute", false));
    }

    auto trim = juce::AudioParameterFloatAttributes()
                    .withStringFromValueFunction ([] (float db, int)
                                                  { return juce::String (db, 1) + " dB"; })
                    .withValueFromStringFunction ([] (const juce::String& text)
                                                  { return juce::jlimit (-24.0f, 6.0f, text.getFloatValue()); });
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { ParameterIds::outputTrim, 1 }, "Output", juce::NormalisableRange<float> (-24.0f, 6.0f, 0.0f, 1.0f), 0.0f, trim));
    layout.add (pct (ParameterIds::chainMix, "Mix", 1.0f));

    for (const bool low : { true, false })
    {
        const float off = low ? 0.0f : 1.0f;
        auto cut = juce::AudioParameterFloatAttributes()
                       .withStringFromValueFunction ([low] (float v, int)
                                                     { return (low ? v <= cutOffBelow : v >= cutOffAbove) ? juce::String ("Off") : frequencyText (cutHz (v)); })
                       .withValueFromStringFunction ([off] (const juce::String& text)
                                                     { return cutFromText (text, off).value_or (off); });
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { low ? ParameterIds::cutLow : ParameterIds::cutHigh, 1 }, low ? "Cut Low" : "Cut High", unitRange(), off, cut));
    }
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
    dryDelay.prepare (numChannels, getLatencySamples());
    chainIdle = bypassParam->load() > 0.5f;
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

void QuillonFxAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { run (buffer, false); }

void QuillonFxAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { run (buffer, true); }

juce::AudioProcessorParameter* QuillonFxAudioProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParameterIds::bypass);
}

void QuillonFxAudioProcessor::run (juce::AudioBuffer<float>& buffer, bool hostBypassed)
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
    chain.lowCutOn = lo > cutOffBelow;
    chain.highCutOn = hi < cutOffAbove;
    chain.lowCutTarget = cutHz (lo);
    chain.highCutTarget = cutHz (hi);

    const bool bypassed = hostBypassed || bypassParam->load() > 0.5f;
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

    // The dry signal is the input as it came, delayed by the latency the host compensates, so
    // the bypassed track stays where it was and the crossfade mixes two aligned signals. The
    // delay hears every block, so a ramp never starts from stale history.
    if (! bypassGain.isSmoothing() && bypassed)
    {
        dryDelay.process (buffer, bypassDryBuffer, n);
        for (int c = 0; c < n; ++c)
            buffer.copyFrom (c, 0, bypassDryBuffer, c, 0, samples);
        chainIdle = true;
        return false;
    }

    // The limiter's look-ahead still holds the moment the chain stopped; it goes on from the
    // input instead, so the processed side does not come back 3 ms out of time.
    if (chainIdle)
    {
        chain.limiter.refill (dryDelay);
        chainIdle = false;
    }

    if (! bypassGain.isSmoothing())
    {
        dryDelay.push (buffer, n);
        replaceNonFinite (buffer, n);
        chain.process (buffer);
        return true;
    }

    dryDelay.process (buffer, bypassDryBuffer, n);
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

        for (const auto& [id, value] : factorySlotValues (index))
            if (auto* parameter = parameters.getParameter (id))
                setNormalised (*parameter, value);

        rememberProgramValues (currentValues());
    }
    else if (index >= factoryCount && index < getNumPrograms())
    {
        loadPresetFile (userPresetFiles[index - factoryCount]);
        currentProgram = index;
        rememberProgramValues (currentValues());
    }
}

std::vector<float> QuillonFxAudioProcessor::factoryProgramValues (int index) const
{
    std::vector<float> values;
    const auto& all = getParameters();
    for (auto* parameter : all)
        values.push_back (parameter->getDefaultValue());

    for (const auto& [id, value] : factorySlotValues (index))
        for (int i = 0; i < all.size(); ++i)
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]); ranged != nullptr && ranged->getParameterID() == id)
                values[(size_t) i] = ranged->convertTo0to1 (ranged->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, value)));
    return values;
}

std::vector<float> QuillonFxAudioProcessor::currentValues() const
{
    std::vector<float> values;
    for (auto* parameter : getParameters())
        values.push_back (parameter->getValue());
    return values;
}

void QuillonFxAudioProcessor::rememberProgramValues (std::vector<float> values)
{
    const juce::ScopedLock sl (programValuesLock);
    programValues = std::move (values);
}

bool QuillonFxAudioProcessor::isCurrentProgramModified() const
{
    const juce::ScopedLock sl (programValuesLock);
    const auto& all = getParameters();
    if (programValues.size() != (size_t) all.size())
        return false;

    for (int i = 0; i < all.size(); ++i)
    {
        // The power switch silences the rack without changing the sound it is set to.
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]); ranged != nullptr && ranged->getParameterID() == ParameterIds::bypass)
            continue;
        if (std::abs (all[i]->getValue() - programValues[(size_t) i]) > unchangedTolerance)
            return true;
    }
    return false;
}

std::vector<float> QuillonFxAudioProcessor::valuesAfterLoading (const juce::ValueTree& tree) const
{
    auto values = currentValues();
    const auto& all = getParameters();
    for (int i = 0; i < all.size(); ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (all[i]);
        if (ranged == nullptr)
            continue;

        const auto child = tree.getChildWithProperty ("id", ranged->getParameterID());
        if (! child.isValid())
            continue;

        // As the framework reads it: a child without a value sets the default, a number is
        // clamped to the range, anything else leaves the value alone.
        if (! child.hasProperty ("value"))
            values[(size_t) i] = ranged->getDefaultValue();
        else if (const auto number = finiteNumber (child.getProperty ("value")))
            values[(size_t) i] = ranged->convertTo0to1 (ranged->getNormalisableRange().snapToLegalValue ((float) *number));
    }
    return values;
}

int QuillonFxAudioProcessor::findSavedProgram (const juce::ValueTree& tree)
{
    const auto program = tree.getChildWithName (programChild);
    if (! program.hasProperty (programNameAttribute))
        return -1;

    const auto name = program.getProperty (programNameAttribute).toString();
    // Read strictly: the framework's own conversion overflows on long numbers.
    const auto number = finiteNumber (program.getProperty (programNumberAttribute));

    // User presets renumber as others are saved or deleted; their names are what stays.
    if (number && *number >= 0.0 && *number < (double) getNumPrograms() && getProgramName ((int) *number) == name)
        return (int) *number;
    for (int i = 0; i < getNumPrograms(); ++i)
        if (getProgramName (i) == name)
            return i;
    return -1;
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
    auto state = parameters.copyState();
    juce::ValueTree program (programChild);
    program.setProperty (programNameAttribute, getProgramName (currentProgram), nullptr);
    program.setProperty (programNumberAttribute, currentProgram, nullptr);
    state.appendChild (program, nullptr);
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QuillonFxAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = StateText::parseBlob (data, sizeInBytes);
    if (xml == nullptr)
        return;

    const auto savedProgram = findSavedProgram (juce::ValueTree::fromXml (*xml));
    if (! replaceStateFromXml (*xml))
        return;

    if (savedProgram < 0)
    {
        rememberProgramValues ({});
        return;
    }

    // What the program itself holds, so that a rack saved after changes shows as changed.
    currentProgram = savedProgram;
    const int factoryCount = getFactoryPresetCount();
    if (savedProgram < factoryCount)
        rememberProgramValues (factoryProgramValues (savedProgram));
    else if (const auto file = StateText::parse (StateText::readFile (userPresetFiles[savedProgram - factoryCount])); file != nullptr && file->hasTagName (parameters.state.getType().toString()))
        rememberProgramValues (valuesAfterLoading (juce::ValueTree::fromXml (*file)));
    else
        rememberProgramValues ({});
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

    // The program a state came from is not part of the rack: kept, it would travel into the
    // next user preset saved and into later states.
    for (auto program = tree.getChildWithName (programChild); program.isValid(); program = tree.getChildWithName (programChild))
        tree.removeChild (program, nullptr);

    parameters.replaceState (completeState (tree));
    return true;
}

bool QuillonFxAudioProcessor::loadPresetFile (const juce::File& file)
{
    const auto xml = StateText::parse (StateText::readFile (file));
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
        for (const auto& file : userPresetFolder.findChildFiles (juce::File::findFiles, false, "*.xml", juce::File::FollowSymlinks::yes))
            if (! hasControlCharacter (file.getFileNameWithoutExtension()))
                userPresetFiles.add (file);

    std::sort (userPresetFiles.begin(), userPresetFiles.end(), [] (const juce::File& a, const juce::File& b)
               {
                   const auto& x = a.getFullPathName();
                   const auto& y = b.getFullPathName();
                   const int folded = x.compareIgnoreCase (y);
                   return folded != 0 ? folded < 0 : x.compare (y) < 0; });
}

int QuillonFxAudioProcessor::userPresetIndex (const juce::File& file) const
{
    // The file system's own rule: exact names here, so "a" and "A" are two presets.
    return userPresetFiles.indexOf (file);
}

bool QuillonFxAudioProcessor::writeReplacing (const juce::File& file, const void* data, size_t size)
{
    // A name of our own, short whatever the preset's name is, and one the scan never lists.
    const auto temporaryFile = file.getSiblingFile (".saving-" + juce::Uuid().toString() + ".tmp");
    juce::TemporaryFile temporary (file, temporaryFile);

    bool written = false;
    {
        juce::FileOutputStream out (temporaryFile);
        // An empty preset has no data pointer, which the framework's writer would copy from.
        written = out.openedOk() && (size == 0 || out.write (data, size));
        out.flush();
        written = written && out.getStatus().wasOk();
    }

    // The framework's own replace deletes the target before it renames, which loses the old
    // preset when the rename then fails; rename alone replaces it in one step. Its writer also
    // misses a short write (a full disk), so the size is checked as well.
    return written && temporaryFile.getSize() == (juce::int64) size
           && std::rename (temporaryFile.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

QuillonFxAudioProcessor::PresetSave QuillonFxAudioProcessor::saveUserPreset (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (hasControlCharacter (trimmed))
        return { PresetSave::controlCharacter };
    if (trimmed.getNumBytesAsUTF8() > (size_t) maxPresetNameBytes)
        return { PresetSave::nameTooLong };

    // Within the byte limit the framework's legal name drops characters but never shortens.
    const auto fileName = juce::File::createLegalFileName (trimmed) + ".xml";
    if (fileName == ".xml")
        return { PresetSave::emptyName };

    if (userPresetFolder == juce::File())
        return { PresetSave::writeFailed };

    // Not getChildFile: that reads a name such as "~pad" as a path from the home folder.
    const auto file = juce::File::createFileWithoutCheckingPath (userPresetFolder.getFullPathName() + "/" + fileName);
    if (file.getParentDirectory() != userPresetFolder || file.getFileName() != fileName)
        return { PresetSave::writeFailed };

    userPresetFolder.createDirectory();
    const auto xml = parameters.copyState().createXml();
    bool written = false;
    if (xml != nullptr)
    {
        juce::MemoryOutputStream text;
        xml->writeTo (text, juce::XmlElement::TextFormat());
        written = writeReplacing (file, text.getData(), text.getDataSize());
    }

    refreshUserPresets();
    const int i = userPresetIndex (file);
    if (i >= 0)
        currentProgram = getFactoryPresetCount() + i;

    if (written)
        rememberProgramValues (currentValues());
    return { written ? PresetSave::saved : PresetSave::writeFailed };
}

void QuillonFxAudioProcessor::deleteCurrentUserPreset()
{
    const int u = getCurrentProgram() - getFactoryPresetCount();
    if (u < 0 || u >= userPresetFiles.size())
        return;

    // Only what could be loaded again is kept for an undo; a file too large to be a preset is
    // simply deleted.
    const auto file = userPresetFiles[u];
    juce::MemoryBlock bytes;
    bool kept = false;
    {
        juce::FileInputStream in (file);
        kept = in.openedOk() && in.readIntoMemoryBlock (bytes, (ssize_t) StateText::maxBytes + 1) <= StateText::maxBytes;
    }

    if (file.deleteFile())
    {
        deletedPresetFile = kept ? file : juce::File();
        deletedPresetBytes = kept ? std::move (bytes) : juce::MemoryBlock();
    }

    refreshUserPresets();
    setCurrentProgram (0);
}

juce::String QuillonFxAudioProcessor::presetDeleteToUndo() const
{
    // A preset saved under the same name since then is never overwritten by an undo.
    if (deletedPresetFile == juce::File() || deletedPresetFile.exists() || deletedPresetFile.isSymbolicLink())
        return {};
    return deletedPresetFile.getFileNameWithoutExtension();
}

bool QuillonFxAudioProcessor::undoPresetDelete()
{
    if (presetDeleteToUndo().isEmpty())
        return false;

    userPresetFolder.createDirectory();
    if (! writeReplacing (deletedPresetFile, deletedPresetBytes.getData(), deletedPresetBytes.getSize()))
        return false;

    const auto file = deletedPresetFile;
    deletedPresetFile = juce::File();
    deletedPresetBytes.reset();

    refreshUserPresets();
    const int i = userPresetIndex (file);
    if (i >= 0)
        setCurrentProgram (getFactoryPresetCount() + i);
    return true;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new QuillonFxAudioProcessor(); }
