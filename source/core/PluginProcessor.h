#pragma once

// The plug-in object: parameters, the audio callback, state, programs and user presets.
#include "chain/FxChain.h"
#include "chain/LatencyDelay.h"
#include "core/EditHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <vector>

class QuillonFxAudioProcessor : public juce::AudioProcessor
{
public:
    struct SlotParamPointers
    {
        std::atomic<float>* type = nullptr;
        std::atomic<float>* amount = nullptr;
        std::atomic<float>* p1 = nullptr;
        std::atomic<float>* p2 = nullptr;
        std::atomic<float>* style = nullptr;
        std::atomic<float>* mute = nullptr;
    };

    QuillonFxAudioProcessor();
    // Tests and tools point the user presets somewhere other than the user's own folder.
    explicit QuillonFxAudioProcessor (const juce::File& presetFolder);
    ~QuillonFxAudioProcessor() override;

    static juce::File defaultUserPresetFolder();
    // The slots' pointers, when given, let the slot parameters' text follow each slot's type.
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (const std::array<SlotParamPointers, 6>* slots = nullptr);

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    // A host that bypasses through the wrapper gets the same crossfade as our own bypass.
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    // Our "bypass" parameter is the host's bypass, so the wrappers add no second one (not in
    // the framework's LV2 wrapper, which would override it from its enabled port).
    juce::AudioProcessorParameter* getBypassParameter() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // What became of a save; the save panel tells the user why one wrote nothing.
    struct PresetSave
    {
        enum Outcome
        {
            saved,
            emptyName,
            controlCharacter,
            nameTooLong,
            writeFailed
        };

        Outcome outcome = saved;
        explicit operator bool() const { return outcome == saved; }
    };

    // A typed name's length in UTF-8 bytes after trimming. With ".xml" it fits every Linux file
    // system's name limit, encrypted homes' 143 bytes included.
    static constexpr int maxPresetNameBytes = 128;

    int getFactoryPresetCount() const;
    // Lists the preset folder's "*.xml" files in program order. A file name is compared exactly,
    // as the file system does; the order ignores case, then puts capitals first.
    void refreshUserPresets();
    // Writes the rack under the trimmed, legalised name, always a file directly inside the
    // preset folder, and selects it. Names with control characters or over
    // maxPresetNameBytes are refused.
    PresetSave saveUserPreset (const juce::String& name);
    // Deletes the selected user preset and falls back to factory program 0. The file's bytes
    // are kept until the next delete, so that the delete can be undone.
    void deleteCurrentUserPreset();
    // The name of the preset that undoPresetDelete would write back; empty when there is none
    // or a preset of that name exists again.
    juce::String presetDeleteToUndo() const;
    // Writes the last deleted preset back and selects it; false when there is nothing to undo.
    bool undoPresetDelete();
    // Replaces the parameter state from an XML preset file; false if it is not one.
    bool loadPresetFile (const juce::File& file);
    // True once a parameter other than the bypass differs from the values the current program
    // had when it was selected, saved or restored; false when that is not known (a state saved
    // without its program).
    bool isCurrentProgramModified() const;

    juce::AudioProcessorValueTreeState parameters;
    FxChain chain;
    int currentProgram = 0;
    juce::SmoothedValue<float> bypassGain { 1.0f };
    juce::AudioBuffer<float> bypassDryBuffer;
    LatencyDelay dryDelay;
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::atomic<float> limiterGain { 1.0f };
    juce::File userPresetFolder;
    juce::Array<juce::File> userPresetFiles;
    std::array<SlotParamPointers, 6> slotParams;
    std::atomic<float>* outputTrimParam = nullptr;
    std::atomic<float>* chainMixParam = nullptr;
    std::atomic<float>* cutLowParam = nullptr;
    std::atomic<float>* cutHighParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    // The editor's undo steps; kept here so that closing the editor keeps them.
    EditHistory history { *this };
    // Per-user editor preferences (the zoom); not part of the processor's state.
    juce::File editorSettingsFile;

private:
    // Writes the bytes beside the file and renames them over it once every one arrived.
    static bool writeReplacing (const juce::File& file, const void* data, size_t size);
    // The file's position in userPresetFiles, -1 when it is not listed.
    int userPresetIndex (const juce::File& file) const;

    // False when the XML is not a state of this processor; nothing changes then.
    bool replaceStateFromXml (const juce::XmlElement& xml);
    juce::ValueTree completeState (juce::ValueTree tree);
    // The normalised values the state tree would give each parameter, the others as they are.
    std::vector<float> valuesAfterLoading (const juce::ValueTree& tree) const;
    // The program a restored state names, when it still exists under that name; -1 otherwise.
    int findSavedProgram (const juce::ValueTree& tree);
    void rememberProgramValues (std::vector<float> values);
    std::vector<float> currentValues() const;
    std::vector<float> factoryProgramValues (int index) const;
    void readTransport();
    void readSlotParameters();
    void run (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    // Runs one piece of at most the prepared block size; false when it passed bypassed.
    bool processPiece (juce::AudioBuffer<float>& buffer, bool bypassed);

    // What the current program set, for telling whether the rack has been changed since;
    // empty when unknown. States may be saved and restored off the message thread.
    std::vector<float> programValues;
    juce::CriticalSection programValuesLock;

    // The block size the chain's buffers were sized for; 0 until the first prepareToPlay.
    int preparedBlockSize = 0;
    // True while the chain stands still under a full bypass.
    bool chainIdle = false;

    juce::File deletedPresetFile;
    juce::MemoryBlock deletedPresetBytes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonFxAudioProcessor)
};
