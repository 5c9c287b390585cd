// Audio speed of the whole processor, reported as seconds of audio per second of CPU.
#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double sampleRate = 48000.0;

struct SlotSetting
{
    int type;
    float amount, p1, p2;
    int style;
};

juce::File benchPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wimbfx-bench-presets");
}

void setPlain (QuillonFxAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// Runs noise through a prepared processor holding the given rack (or factory program).
void runRack (benchmark::State& state, const std::vector<SlotSetting>& rack, int program = -1)
{
    juce::ScopedJuceInitialiser_GUI framework;
    const int block = (int) state.range (0);
    QuillonFxAudioProcessor processor (benchPresetFolder());

    if (program >= 0)
        processor.setCurrentProgram (program);
    else
    {
        for (auto* p : processor.getParameters())
            p->setValueNotifyingHost (p->getDefaultValue());
        for (size_t s = 0; s < rack.size(); ++s)
        {
            const int i = (int) s;
            setPlain (processor, ParameterIds::slot (i, "_type"), (float) rack[s].type);
            setPlain (processor, ParameterIds::slot (i, "_amt"), rack[s].amount);
            setPlain (processor, ParameterIds::slot (i, "_p1"), rack[s].p1);
            setPlain (processor, ParameterIds::slot (i, "_p2"), rack[s].p2);
            setPlain (processor, ParameterIds::slot (i, "_style"), (float) rack[s].style);
        }
    }

    processor.setRateAndBufferSizeDetails (sampleRate, block);
    processor.prepareToPlay (sampleRate, block);

    juce::AudioBuffer<float> source (2, 48000), buffer (2, block);
    juce::Random random (1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i)
            source.setSample (c, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, source, c, position, block);
        position = (position + block) % (source.getNumSamples() - block);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["x_real_time"] = benchmark::Counter ((double) block / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll()
{
    auto add = [] (const std::string& name, std::vector<SlotSetting> rack, int program = -1)
    {
        benchmark::RegisterBenchmark (name.c_str(), [rack, program] (benchmark::State& s)
                                      { runRack (s, rack, program); })
            ->Arg (64)
            ->Arg (512);
    };

    add ("EmptyRack", {});
    for (int type = 1; type < numModuleTypes; ++type)
        add (std::string ("Module/") + moduleTypeNames[type], { { type, 0.7f, 0.5f, 0.5f, 0 } });
    add ("Rack/Drive+Digital", { { 1, 0.7f, 0.5f, 0.5f, 0 }, { 3, 0.7f, 0.5f, 0.5f, 0 } });
    add ("Rack/HeaviestSix", { { 4, 0.8f, 0.8f, 0.5f, 0 }, { 9, 0.8f, 0.6f, 0.9f, 4 }, { 7, 0.8f, 0.9f, 0.5f, 1 }, { 10, 0.8f, 0.5f, 0.5f, 3 }, { 13, 0.8f, 0.5f, 0.8f, 4 }, { 5, 0.8f, 0.9f, 0.5f, 4 } });
    for (int program = 0; program < FactoryPresets::count; ++program)
        add ("Program/" + std::to_string (program), {}, program);
}
} // namespace

int main (int argc, char** argv)
{
    registerAll();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
