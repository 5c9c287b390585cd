// Heap the processor holds after prepareToPlay at 48 and 192 kHz, against the sum of the buffers
// the algorithms themselves need.
//
// Held: the allocator's bytes in use (glibc mallinfo2: arena chunks in use plus mmapped blocks)
// after constructing and preparing a processor on the heap, minus the figure before; this counts
// everything the processor owns, the framework's parameter tree and filters included, as the
// allocator sees it (chunk headers, page rounding). Needed: every delay line, history, scratch
// buffer and ramp the modules and the chain use, at its own length, in floats, plus the buffers
// of the framework reverb (its comb and all-pass lengths follow the sample rate).
// The same two figures per module show where any surplus comes from.
#include "BenchTools.h"
#include "chain/ModuleSlot.h"

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
constexpr int channels = 2;
constexpr int maxBlock = 512;

double heapInUse()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

// Floats of the framework reverb: eight combs and four all-passes per channel, the right
// channel's a little longer, all scaled from their 44.1 kHz lengths.
double frameworkReverbFloats (double fs)
{
    constexpr int combs[] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    constexpr int allPasses[] = { 556, 441, 341, 225 };
    constexpr int spread = 23;
    const int rate = (int) fs;
    double sum = 0.0;
    for (int length : combs)
        sum += (rate * length) / 44100 + (rate * (length + spread)) / 44100;
    for (int length : allPasses)
        sum += (rate * length) / 44100 + (rate * (length + spread)) / 44100;
    return sum;
}

// Floats each module's algorithm needs at this rate, two channels and blocks of maxBlock.
double designFloats (ModuleType type, double fs)
{
    const double block = maxBlock, perChannelBlock = channels * block;
    switch (type)
    {
        case ModuleType::Drive:
            return perChannelBlock + 2 * block; // dry copy, drive and mix ramps
        case ModuleType::EQ:
            return perChannelBlock; // dry copy
        case ModuleType::Tape:
            // The wow line twice over (so that reads never wrap), dry, ramp.
            return 2 * channels * ((int) (0.05 * fs) + 5) + perChannelBlock + block;
        case ModuleType::Delay:
            return channels * (int) (2.0 * fs) + block; // two-second line, send ramp
        case ModuleType::Reverb:
        {
            constexpr int stages[] = { 113, 163, 211, 251, 293, 337 };
            double allPass = 0.0;
            for (int s : stages)
                allPass += std::max (1, (int) std::round (s * fs / 44100.0));
            return frameworkReverbFloats (fs) + channels * (int) (0.2 * fs) + channels * ((int) (0.05 * fs) + 4)
                   + channels * allPass + perChannelBlock + block;
        }
        case ModuleType::Reverse:
            return 2 * channels * std::max (64, (int) (2.5 * fs) + 4) + block; // two segments, mix ramp
        case ModuleType::Galaxy:
            return channels * 262144.0 + 2 * perChannelBlock + block + frameworkReverbFloats (fs);
        case ModuleType::Chorus:
            return channels * 8192.0;
        case ModuleType::HalfTime:
        {
            const int history = (int) (8.0 * fs);
            return 2.0 * (history < 1025 ? 1024 : history);
        }
        case ModuleType::Empty:
        case ModuleType::Tremolo:
        case ModuleType::Digital:
        case ModuleType::Filter:
        case ModuleType::Wah:
        case ModuleType::Phaser:
        case ModuleType::Exciter:
        case ModuleType::BoomBap:
            return 0.0;
    }
    return 0.0;
}

// The chain's and processor's own: the chain's dry copy, the limiter's delay lines and peak
// window, the bypass dry copy and the latency delay of the bypass's dry side.
double designChainFloats (double fs)
{
    const int lookahead = std::max (1, (int) std::floor (0.003 * fs));
    return channels * maxBlock + channels * (lookahead + maxBlock) + lookahead + channels * maxBlock + channels * lookahead;
}

// A module of its own on the heap, constructed and prepared: its object and everything it holds.
template <typename Module>
double measure (double fs)
{
    const juce::dsp::ProcessSpec spec { fs, (juce::uint32) maxBlock, (juce::uint32) channels };
    const double before = heapInUse();
    auto module = std::make_unique<Module>();
    module->prepare (spec);
    return heapInUse() - before;
}

double measureModule (ModuleType type, double fs)
{
    switch (type)
    {
        case ModuleType::Drive:
            return measure<Drive> (fs);
        case ModuleType::Tremolo:
            return measure<Wobble> (fs);
        case ModuleType::Digital:
            return measure<Digital> (fs);
        case ModuleType::Tape:
            return measure<Tape> (fs);
        case ModuleType::Filter:
            return measure<FilterEq> (fs);
        case ModuleType::Delay:
            return measure<DelaySlot> (fs);
        case ModuleType::Reverb:
            return measure<ReverbSlot> (fs);
        case ModuleType::Reverse:
            return measure<Reverse> (fs);
        case ModuleType::Galaxy:
            return measure<Galaxy> (fs);
        case ModuleType::Chorus:
            return measure<Chorus> (fs);
        case ModuleType::EQ:
            return measure<EQ> (fs);
        case ModuleType::Wah:
            return measure<Wah> (fs);
        case ModuleType::Phaser:
            return measure<Phaser> (fs);
        case ModuleType::HalfTime:
            return measure<HalfTime> (fs);
        case ModuleType::Exciter:
            return measure<Exciter> (fs);
        case ModuleType::BoomBap:
            return measure<Sampler> (fs);
        case ModuleType::Empty:
            break;
    }
    return 0.0;
}

struct Totals
{
    double held = 0.0, design = 0.0;
};

Totals report (double fs)
{
    std::printf ("\n%.0f kHz, %d channels, blocks of %d\n", fs / 1000.0, channels, maxBlock);
    std::printf ("  %-12s %14s %14s %8s\n", "module", "held (bytes)", "needed", "ratio");

    double designSlot = 0.0;
    for (int type = 1; type < numModuleTypes; ++type)
    {
        const double held = measureModule ((ModuleType) type, fs);
        const double design = designFloats ((ModuleType) type, fs) * sizeof (float);
        designSlot += design;
        std::printf ("  %-12s %14.0f %14.0f %8s\n", moduleTypeNames[type], held, design,
                     design > 0.0 ? juce::String (held / design, 3).toRawUTF8() : "-");
    }

    Totals totals;
    const auto folder = BenchTools::uniquePresetFolder ("wimbfx-memory-presets");
    {
        const double before = heapInUse();
        auto processor = std::make_unique<QuillonFxAudioProcessor> (folder);
        processor->setRateAndBufferSizeDetails (fs, maxBlock);
        processor->prepareToPlay (fs, maxBlock);
        totals.held = heapInUse() - before;
    }
    folder.deleteRecursively();

    totals.design = 6.0 * designSlot + designChainFloats (fs) * sizeof (float);
    std::printf ("  %-12s %14.0f %14.0f %8.3f\n", "processor", totals.held, totals.design, totals.held / totals.design);
    return totals;
}
} // namespace

int BenchTools::runMemoryReport()
{
    std::printf ("WIMB FX memory: heap held after prepareToPlay against the buffers the algorithms need\n");
    bool ok = true;
    for (double fs : { 48000.0, 192000.0 })
    {
        const auto totals = report (fs);
        ok = ok && totals.held <= 1.1 * totals.design;
    }
    std::printf ("\nprocessor within 1.1 x the needed buffers: %s\n", ok ? "pass" : "FAIL");
    return 0;
}
