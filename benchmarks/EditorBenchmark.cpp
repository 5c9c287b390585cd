// Idle cost of the editor: a full repaint of the 944 x 448 window, and the timer ticks of a
// column, an icon and the meters together with the repaint each tick causes.
#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
// Program 6 fills all six slots, the busiest editor a factory program gives.
constexpr int busiestProgram = 6;

struct EditorBench
{
    EditorBench() { processor.setCurrentProgram (busiestProgram); }

    // What the window does for a dirty component: paints the editor clipped to its area.
    void repaintArea (juce::Component& c)
    {
        const auto area = editor.getLocalArea (&c, c.getLocalBounds());
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        editor.paintEntireComponent (g, true);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    juce::File presets = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wimbfx-bench-presets");
    QuillonFxAudioProcessor processor { presets };
    QuillonFxAudioProcessorEditor editor { processor };
    juce::Image image { juce::Image::RGB, editor.getWidth(), editor.getHeight(), true };
};

void fullRepaint (benchmark::State& state)
{
    EditorBench bench;
    for (auto _ : state)
    {
        juce::Graphics g (bench.image);
        bench.editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (bench.image.getPixelAt (472, 224));
    }
}

void columnTick (benchmark::State& state)
{
    EditorBench bench;
    auto& column = *bench.editor.root.columns[0];
    for (auto _ : state)
        column.timerCallback(); // nothing changed, so nothing is repainted
}

void columnRepaint (benchmark::State& state)
{
    EditorBench bench;
    auto& column = *bench.editor.root.columns[0];
    for (auto _ : state)
    {
        column.refreshFromParam (true);
        bench.repaintArea (column);
    }
}

void iconTick (benchmark::State& state)
{
    EditorBench bench;
    auto& icon = bench.editor.root.columns[0]->icon;
    for (auto _ : state)
    {
        icon.timerCallback();
        bench.repaintArea (icon);
    }
}

void meterTick (benchmark::State& state)
{
    EditorBench bench;
    auto& meters = bench.editor.root.meterPanel;
    juce::Random random (1);
    for (auto _ : state)
    {
        bench.processor.inputLevel.store (random.nextFloat());
        bench.processor.outputLevel.store (random.nextFloat());
        bench.processor.limiterGain.store (1.0f - 0.3f * random.nextFloat());
        meters.timerCallback();
        bench.repaintArea (meters);
    }
}
} // namespace

BENCHMARK (fullRepaint)->Name ("Editor/FullRepaint")->Unit (benchmark::kMicrosecond);
BENCHMARK (columnTick)->Name ("Editor/ColumnTick")->Unit (benchmark::kMicrosecond);
BENCHMARK (columnRepaint)->Name ("Editor/ColumnRefreshAndRepaint")->Unit (benchmark::kMicrosecond);
BENCHMARK (iconTick)->Name ("Editor/IconTick")->Unit (benchmark::kMicrosecond);
BENCHMARK (meterTick)->Name ("Editor/MeterTick")->Unit (benchmark::kMicrosecond);
