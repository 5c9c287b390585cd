// Audio speed of the whole processor, reported as seconds of audio per second of CPU ("x real
// time"), for the empty rack, every module at its defaults and in every style, racks and every
// factory program.
//
//   wimbfx_bench [Google Benchmark options]   the raw figures
//   wimbfx_bench --table                       the figures with the targets, as one table
//   wimbfx_bench memory                        the memory report
//   wimbfx_bench render-check ...              renders compared across a change
#include "BenchTools.h"
#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"
#include "modules/ModuleCatalogue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <unistd.h>
#include <vector>

namespace
{
using BenchTools::sampleRate;

// Times processBlock on a fresh processor per scenario and turns the timing into a ratio to real
// time. registerAll gives each Scenario a name and two block sizes, and runScenario builds,
// prepares and feeds the processor, then publishes the "x_real_time" counter. With --table,
// TableReporter collects that counter by row name and block size and judges it against the
// targets. The names tie the halves together: a row renamed in registerAll but not in Finalize
// drops out of the table without a message.
struct SlotSetting
{
    int type;
    // Plain parameter values; setPlain converts them to the 0 to 1 range the host call expects.
    float amount, p1, p2;
    int style;
};

// Describes either a factory program or a rack: when program is 0 or more, the rack is ignored.
// registerAll fills the members by position, so their order matters.
struct Scenario
{
    // Entry n goes into slot n; slots beyond the last entry keep their parameter defaults.
    std::vector<SlotSetting> rack;
    int program = -1;
    // Peak of the noise: 0.5 spans -0.5 to 0.5, while 2.0 goes about 6 dB over full scale.
    float inputLevel = 0.5f;
    bool cuts = false;
};

// What each row must reach at blocks of 512, in the order the targets are listed.
struct Target
{
    // Compared as a whole string, so a module's entry must be spelt as in moduleTypeNames, without
    // the "Module/" prefix.
    const char* row;
    double timesRealTime;
};

constexpr Target targets[] = {
    { "EmptyRack", 2500 },
    { "Drive", 600 },
    { "Tremolo", 1000 },
    { "Digital", 600 },
    { "Tape", 150 },
    { "Filter", 600 },
    { "Wah", 600 },
    { "EQ", 1100 },
    { "Delay", 1000 },
    { "Reverb", 500 },
    { "Reverse", 2200 },
    { "Galaxy", 600 },
    { "Chorus", 600 },
    { "Phaser", 400 },
    { "Half-Time", 2000 },
    { "Exciter", 700 },
    { "Boom Bap", 700 },
    { "Rack/HeaviestSix", 100 },
    { "Program", 200 },
};

// Galaxy's reverb styles carry a target of their own.
constexpr double cosmosTarget = 300;

double targetFor (const std::string& row)
{
    for (const auto& t : targets)
        if (row == t.row)
            return t.timesRealTime;
    // Zero stands for "no target", and line() then prints the row without a verdict.
    return 0.0;
}

// Indexed by style number, both when rows are registered and when the table looks them up.
constexpr const char* styleLetters[] = { "A", "B", "C", "D", "E" };

// The six dearest modules, each at its catalogue settings in its dearest style (measured with
// this program): Tape, Galaxy "E", Reverb "B", Boom Bap "E", Filter "E" and Phaser "D".
std::vector<SlotSetting> heaviestSix()
{
    const std::pair<ModuleType, int> dearest[] = { { ModuleType::Tape, 0 }, { ModuleType::Galaxy, 4 }, { ModuleType::Reverb, 1 }, { ModuleType::BoomBap, 4 }, { ModuleType::Filter, 4 }, { ModuleType::Phaser, 3 } };
    std::vector<SlotSetting> rack;
    for (const auto& [type, style] : dearest)
    {
        const auto info = moduleInfo (type);
        rack.push_back ({ (int) type, info.defaultAmount, info.defaultP1, info.defaultP2, style });
    }
    return rack;
}

// Runs noise through a prepared processor holding the scenario's rack (or factory program).
void runScenario (benchmark::State& state, const Scenario& scenario)
{
    const int block = (int) state.range (0);
    const auto folder = BenchTools::uniquePresetFolder ("wimbfx-bench-presets");
    {
        // The inner scope destroys the processor before its preset folder is deleted below.
        QuillonFxAudioProcessor processor (folder);

        if (scenario.program >= 0)
            processor.setCurrentProgram (scenario.program);
        else
        {
            // Every parameter starts from its default, so that a rack scenario differs only in
            // what it sets itself.
            for (auto* p : processor.getParameters())
                p->setValueNotifyingHost (p->getDefaultValue());
            for (size_t s = 0; s < scenario.rack.size(); ++s)
            {
                const int i = (int) s;
                const auto& slot = scenario.rack[s];
                BenchTools::setPlain (processor, ParameterIds::slot (i, "_type"), (float) slot.type);
                BenchTools::setPlain (processor, ParameterIds::slot (i, "_amt"), slot.amount);
                BenchTools::setPlain (processor, ParameterIds::slot (i, "_p1"), slot.p1);
                BenchTools::setPlain (processor, ParameterIds::slot (i, "_p2"), slot.p2);
                BenchTools::setPlain (processor, ParameterIds::slot (i, "_style"), (float) slot.style);
            }
        }

        if (scenario.cuts)
        {
            BenchTools::setPlain (processor, ParameterIds::cutLow, 0.2f);
            BenchTools::setPlain (processor, ParameterIds::cutHigh, 0.8f);
        }

        // Calling prepareToPlay directly does not update the rate and block size the JUCE base
        // class reports, so they are set first. The scenario's parameters are already in place by
        // then.
        processor.setRateAndBufferSizeDetails (sampleRate, block);
        processor.prepareToPlay (sampleRate, block);

        // One second of noise is made before timing starts, and the fixed seed gives each run the
        // same input.
        juce::AudioBuffer<float> source (2, 48000), buffer (2, block);
        juce::Random random (1);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < source.getNumSamples(); ++i)
                source.setSample (c, i, scenario.inputLevel * (2.0f * random.nextFloat() - 1.0f));

        juce::MidiBuffer midi;
        int position = 0;
        for (auto _ : state)
        {
            // processBlock works in place, so without a fresh copy each pass would process its own
            // previous output. The copy is part of the measured time.
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, source, c, position, block);
            // Taking the remainder by length minus block keeps a whole block readable from any
            // position. With blocks of 512 the modulus is 47488: 47104 + 512 = 47616 wraps to 128,
            // so the next round reads at shifted offsets.
            position = (position + block) % (source.getNumSamples() - block);
            processor.processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
    folder.deleteRecursively();

    // The library multiplies this by the iteration count and divides by CPU time. A block of 512
    // lasts 10.67 ms, so 10 µs of CPU per block reads as about 1067.
    state.counters["x_real_time"] = benchmark::Counter ((double) block / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}

void registerAll()
{
    // The scenario is captured by value because the benchmark runs after registerAll has returned.
    // "best" takes the maximum, which is the fastest run for the counter, where larger means
    // faster.
    auto add = [] (const std::string& name, Scenario scenario)
    {
        benchmark::RegisterBenchmark (name.c_str(), [scenario] (benchmark::State& s)
                                      { runScenario (s, scenario); })
            ->Arg (64)
            ->Arg (512)
            ->ComputeStatistics ("best", [] (const std::vector<double>& v)
                                 { return *std::max_element (v.begin(), v.end()); });
    };

    add ("EmptyRack", {});
    add ("EmptyRack/cuts", { {}, -1, 0.5f, true });
    add ("EmptyRack/limiting", { {}, -1, 2.0f, false });

    // Type 0 is the empty slot, which the EmptyRack rows cover.
    for (int type = 1; type < numModuleTypes; ++type)
    {
        const auto info = moduleInfo ((ModuleType) type);
        const auto base = std::string ("Module/") + moduleTypeNames[type];
        add (base + "/default", { { { type, info.defaultAmount, info.defaultP1, info.defaultP2, info.defaultStyle } } });

        // The default style is measured again under its letter, so the table can pick the heaviest
        // from the lettered rows alone.
        if (info.hasStyles)
            for (int style = 0; style < 5; ++style)
                add (base + "/" + styleLetters[style], { { { type, info.defaultAmount, info.defaultP1, info.defaultP2, style } } });
    }

    add ("Rack/Drive+Digital", { { { 1, 0.7f, 0.5f, 0.5f, 0 }, { 3, 0.7f, 0.5f, 0.5f, 0 } } });
    add ("Rack/HeaviestSix", { heaviestSix() });

    for (int program = 0; program < FactoryPresets::count; ++program)
    {
        char name[32];
        // Two digits, as in "Program/03"; Finalize builds its lookup key with the same format.
        std::snprintf (name, sizeof (name), "Program/%02d", program);
        add (name, { {}, program });
    }
}

// Collects the x-real-time counter of every run (the best of the repetitions when repeated, the
// run least disturbed by the rest of the machine) and prints the table.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    // Returning true lets the run go ahead. The base version is not called, which keeps its header
    // out of the table.
    bool ReportContext (const Context& context) override
    {
        cpuCount = context.cpu_info.num_cpus;
        return true;
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const bool repeated = run.repetitions > 1;
            // With repetitions only the "best" aggregate passes: single runs fail the first test,
            // mean and median the second. Without repetitions the plain run passes, as both sides
            // of the first test are false.
            if (repeated != (run.run_type == Run::RT_Aggregate) || (repeated && run.aggregate_name != "best"))
                continue;

            const auto found = run.counters.find ("x_real_time");
            if (found == run.counters.end())
                continue;

            // Names end in "/64" or "/512".
            auto name = run.run_name.function_name;
            // registerAll uses just these two block sizes, so whatever is not 64 is 512.
            const int block = run.run_name.args == "64" ? 64 : 512;
            results[name][block] = found->second.value;
            // Progress dots go to stderr, and only on a terminal, so redirected table output stays
            // free of them.
            if (isatty (2))
                std::fprintf (stderr, ".");
        }
    }

    // Runs once after all benchmarks. Rows may have finished in random order, so the table's order
    // is set here.
    void Finalize() override
    {
        if (isatty (2))
            std::fprintf (stderr, "\n");
        std::printf ("WIMB FX audio speed, x real time at 48 kHz stereo (%d CPUs); targets at blocks of 512\n\n", cpuCount);
        std::printf ("%-34s %10s %10s %8s  %s\n", "row", "block 64", "block 512", "target", "");
        line ("EmptyRack", "empty rack (limiter)", targetFor ("EmptyRack"));
        line ("EmptyRack/cuts", "empty rack, both cuts on", 0.0);
        line ("EmptyRack/limiting", "empty rack, limiting +6 dB", 0.0);

        for (int type = 1; type < numModuleTypes; ++type)
        {
            const std::string module = moduleTypeNames[type];
            const auto base = "Module/" + module;
            line (base + "/default", module + " (defaults)", targetFor (module));

            if (! moduleInfo ((ModuleType) type).hasStyles)
                continue;

            std::string heaviest;
            for (const auto* letter : styleLetters)
            {
                const auto name = base + "/" + letter;
                // The lowest figure at blocks of 512 is the heaviest style: 900, 650, 700 for A,
                // B, C picks B. count() comes first because operator[] would create an entry for a
                // row that was filtered out.
                if (results.count (name) && (heaviest.empty() || results[name][512] < results[heaviest][512]))
                    heaviest = name;
            }
            // A filter may have left out every style; the substr below needs a non-empty name.
            if (heaviest.empty())
                continue;

            const auto letter = heaviest.substr (heaviest.size() - 1);
            const bool reverbStyle = (ModuleType) type == ModuleType::Galaxy && (letter == "D" || letter == "E");
            line (heaviest, module + " (heaviest: style " + letter + ")", reverbStyle ? cosmosTarget : targetFor (module));
        }

        line ("Rack/Drive+Digital", "rack: Drive + Digital", 0.0);
        line ("Rack/HeaviestSix", "rack: heaviest six", targetFor ("Rack/HeaviestSix"));

        const auto programs = FactoryPresets::all();
        for (int p = 0; p < FactoryPresets::count; ++p)
        {
            char name[32];
            std::snprintf (name, sizeof (name), "Program/%02d", p);
            line (name, "program " + std::to_string (p) + " " + programs[(size_t) p].name.toStdString(), targetFor ("Program"));
        }

        std::printf ("\n%d of %d targets met\n", met, met + missed);
    }

private:
    // Rows that were not run are skipped and count as neither met nor missed.
    void line (const std::string& name, const std::string& label, double target)
    {
        const auto found = results.find (name);
        if (found == results.end())
            return;

        auto& figures = found->second;
        char targetText[16] = "";
        const char* verdict = "";
        if (target > 0.0)
        {
            std::snprintf (targetText, sizeof (targetText), "%.0f", target);
            // The verdict uses the unrounded figure: 149.6 prints as 150 but misses a target of
            // 150.
            const bool pass = figures[512] >= target;
            verdict = pass ? "pass" : "FAIL";
            // The conditional yields the member itself, so the increment lands on the chosen
            // counter.
            ++(pass ? met : missed);
        }
        std::printf ("%-34s %10.0f %10.0f %8s  %s\n", label.c_str(), figures[64], figures[512], targetText, verdict);
    }

    std::map<std::string, std::map<int, double>> results;
    int cpuCount = 0;
    int met = 0, missed = 0;
};
} // namespace

int main (int argc, char** argv)
{
    // Declared first so that JUCE stays initialised until every processor made below is gone.
    juce::ScopedJuceInitialiser_GUI framework;

    if (argc > 1 && std::strcmp (argv[1], "memory") == 0)
        return BenchTools::runMemoryReport();
    // Shifted by one, so "render-check" takes the program name's place and the options start at
    // index 1.
    if (argc > 1 && std::strcmp (argv[1], "render-check") == 0)
        return BenchTools::runRenderCheck (argc - 1, argv + 1);

    bool table = false;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i)
    {
        // Taken out here because Google Benchmark would report it as unrecognised.
        if (std::strcmp (argv[i], "--table") == 0)
            table = true;
        else
            args.push_back (argv[i]);
    }

    // The machine this was measured on runs our core fast or about a fifth slower for a second or
    // more at a time. Twenty short runs of each row, in random order across the whole table,
    // each row's best among them, read every row in the fast spells.
    std::string repetitions = "--benchmark_repetitions=20", aggregates = "--benchmark_report_aggregates_only=true", minTime = "--benchmark_min_time=0.05";
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (table)
    {
        // Placed right after the program name, ahead of the caller's options, so a later
        // --benchmark_ option from the caller overrides the preset. The pointers refer to the
        // strings above, which must outlive Initialize.
        args.insert (args.begin() + 1, interleaving.data());
        args.insert (args.begin() + 1, minTime.data());
        args.insert (args.begin() + 1, aggregates.data());
        args.insert (args.begin() + 1, repetitions.data());
    }

    registerAll();
    int count = (int) args.size();
    benchmark::Initialize (&count, args.data());
    // Initialize has removed the options it knows and lowered count, so anything left besides the
    // program name is an error.
    if (benchmark::ReportUnrecognizedArguments (count, args.data()))
        return 2;

    if (table)
    {
        TableReporter reporter;
        benchmark::RunSpecifiedBenchmarks (&reporter);
    }
    else
        benchmark::RunSpecifiedBenchmarks();

    benchmark::Shutdown();
    return 0;
}
