// A plug-in that does nothing, in the framework's standalone window: what the app's idle CPU
// would be without its editor's drawing and its audio processing.
#include <juce_audio_utils/juce_audio_utils.h>

namespace
{
// The app's window at its default zoom of 80 %.
constexpr int width = 944, height = 448;

// Fills its whole area with one colour and starts no timer, so once painted it asks for no further
// repaint of its own.
class BlankEditor : public juce::AudioProcessorEditor
{
public:
    // The size is set in the constructor because JUCE expects an editor to have its bounds by the
    // time it is returned.
    explicit BlankEditor (juce::AudioProcessor& p)
        : juce::AudioProcessorEditor (p) { setSize (width, height); }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgrey); }
};

class PassThrough : public juce::AudioProcessor
{
public:
    PassThrough()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "IDLE FLOOR"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // The buffer holds the input on entry and is taken as the output on return, so leaving it
    // untouched passes the audio straight through.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    bool hasEditor() const override { return true; }
    // The caller takes ownership of the editor and deletes it.
    juce::AudioProcessorEditor* createEditor() override { return new BlankEditor (*this); }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    // Reports one program rather than none, since some hosts cope badly with a count of zero.
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
} // namespace

// The entry point that JUCE's wrapper calls to create the processor, which the caller then owns.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new PassThrough(); }
