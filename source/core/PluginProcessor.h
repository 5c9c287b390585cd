#pragma once

// The plug-in object: parameters, the audio callback, state, programs and user presets.
#include "chain/FxChain.h"
#include "chain/LatencyDelay.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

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

    int getFactoryPresetCount() const;
    void refreshUserPresets();
    // Writes the rack under the trimmed, legalised name and selects it; false when nothing
    // could be written.
    bool saveUserPreset (const juce::String& name);
    // Deletes the selected user preset and falls back to factory program 0.
    void deleteCurrentUserPreset();
    // Replaces the parameter state from an XML preset file; false if it is not one.
    bool loadPresetFile (const juce::File& file);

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

private:
    // False when the XML is not a state of this processor; nothing changes then.
    bool replaceStateFromXml (const juce::XmlElement& xml);
    juce::ValueTree completeState (juce::ValueTree tree);
    void readTransport();
    void readSlotParameters();
    void run (juce::AudioBuffer<float>& buffer, bool hostBypassed);
    // Runs one piece of at most the prepared block size; false when it passed bypassed.
    bool processPiece (juce::AudioBuffer<float>& buffer, bool bypassed);

    // The block size the chain's buffers were sized for; 0 until the first prepareToPlay.
    int preparedBlockSize = 0;
    // True while the chain stands still under a full bypass.
    bool chainIdle = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillonFxAudioProcessor)
};
