// Renders every module and style through a slot and every factory program through the processor,
// and writes the result or compares it with an earlier run, so that a speed-up can be shown to
// leave the sound as it was.
//
//   wimbfx_bench render-check --write FILE [--nudge 1|2|3] [--only TEXT]
//   wimbfx_bench render-check --compare FILE [--rounding FILE]... [--only TEXT]
//
// --only renders just the cases whose name contains TEXT, or is TEXT when it ends in '$' (handy
// under callgrind). --nudge moves every input sample by one ulp (1: odd samples up, even down; 2:
// the other way; 3: all up): written with the code before a change, it shows how far that code's
// own rounding lets each case move. Several --rounding files take the largest of their
// differences. The comparison reports, per case, whether the render is bit-identical and
// otherwise its largest difference relative to the case's peak. It fails on moved NaNs or
// infinities, and on a difference above what the one-ulp nudge caused in the --rounding renders
// (twice that, for headroom, in the largest or the rms difference) or, without them, above 1e-5
// of the peak.
#include "BenchTools.h"
#include "chain/ModuleSlot.h"
#include "core/FactoryPresets.h"
#include "core/ParameterIds.h"
#include "core/PluginProcessor.h"
#include "modules/ModuleCatalogue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int preparedBlock = 512;
// Odd sizes and single samples catch per-block work that a speed-up moved in the wrong place.
constexpr int blockCycle[] = { 512, 64, 1, 37, 200, 511, 128 };
// Without nudged renders, differences beyond this share of a case's peak fail.
constexpr double tolerance = 1.0e-5;
// With them, a difference may reach this multiple of the nudge's.
constexpr double nudgeHeadroom = 2.0;

int nudgePattern = 0;

// One ulp on every sample, up or down as the pattern says; zeros, infinities and NaNs stay.
void nudge (juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float v = buffer.getSample (c, i);
            const bool up = nudgePattern == 3 || (i % 2 == 1) == (nudgePattern == 1);
            if (v != 0.0f && std::isfinite (v))
                buffer.setSample (c, i, std::nextafter (v, up ? 1.0e30f : -1.0e30f));
        }
}

struct Render
{
    int channels = 0, samples = 0;
    std::vector<float> data;
};

struct Case
{
    std::string name;
    std::function<Render()> render;
};

// Noise and a low sine, with a silent stretch and a loud one, so idle, quiet and saturating paths
// all run.
juce::AudioBuffer<float> programme (int channels, int samples, double rate, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
        {
            const double t = i / rate;
            float v = 0.4f * (2.0f * random.nextFloat() - 1.0f) + 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * t);
            if (t >= 0.45 && t < 0.55)
                v = 0.0f;
            else if (t >= 1.2 && t < 1.3)
                v *= 4.0f;
            buffer.setSample (c, i, v);
        }
    return buffer;
}

Render toRender (const juce::AudioBuffer<float>& buffer)
{
    Render r;
    r.channels = buffer.getNumChannels();
    r.samples = buffer.getNumSamples();
    for (int c = 0; c < r.channels; ++c)
        r.data.insert (r.data.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + r.samples);
    return r;
}

template <typename Step>
void renderBlocks (juce::AudioBuffer<float>& signal, Step&& step)
{
    int k = 0;
    for (int start = 0; start < signal.getNumSamples();)
    {
        const int n = std::min (blockCycle[k++ % (int) std::size (blockCycle)], signal.getNumSamples() - start);
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
        step (view, start);
        start += n;
    }
}

struct Controls
{
    float amount, p1, p2;
    double bpm, ppq;
    bool playing;
};

// The control script of a module render: defaults, a jump to extremes, idle, back with the host
// playing, then a change with no tempo reported.
Controls controlsAt (double t, const ModuleInfo& info)
{
    if (t < 0.3)
        return { info.defaultAmount, info.defaultP1, info.defaultP2, 120.0, 0.0, false };
    if (t < 0.6)
        return { 1.0f, 0.9f, 0.1f, 120.0, 0.0, false };
    if (t < 0.75)
        return { 0.0f, 0.9f, 0.1f, 120.0, 0.0, false };
    if (t < 1.1)
        return { info.defaultAmount, 0.15f, 0.85f, 97.0, 3.0 + (t - 0.75) * 97.0 / 60.0, true };
    return { 0.8f, 0.5f, 0.5f, 0.0, 0.0, false };
}

enum class Variant
{
    script,
    mono,
    nonFinite
};

Render renderSlot (int type, int style, double rate, Variant variant)
{
    auto slot = std::make_unique<ModuleSlot>();
    slot->tape.noise.setSeed (77);
    slot->prepare ({ rate, (juce::uint32) preparedBlock, 2 });
    slot->type = type;
    slot->style = style;
    slot->resetActive();

    const auto info = moduleInfo ((ModuleType) type);
    const int channels = variant == Variant::mono ? 1 : 2;
    const double seconds = variant == Variant::script ? 1.5 : 0.4;
    auto signal = programme (channels, (int) (seconds * rate), rate, 5 + type);
    if (variant == Variant::nonFinite)
    {
        signal.setSample (0, (int) (0.1 * rate), std::numeric_limits<float>::quiet_NaN());
        signal.setSample (1, (int) (0.2 * rate), std::numeric_limits<float>::infinity());
    }
    if (nudgePattern != 0)
        nudge (signal);

    renderBlocks (signal, [&] (juce::AudioBuffer<float>& block, int start)
                  {
                      const auto c = variant == Variant::script ? controlsAt (start / rate, info)
                                                                : Controls { 1.0f, info.defaultP1, info.defaultP2, 120.0, 0.0, false };
                      slot->amount = c.amount;
                      slot->p1 = c.p1;
                      slot->p2 = c.p2;
                      slot->hostBpm = c.bpm;
                      slot->hostPpq = c.ppq;
                      slot->hostPlaying = c.playing;
                      slot->process (block); });
    return toRender (signal);
}

class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    double bpm = 120.0, ppq = 0.0;
    bool playing = false;
};

struct ProcessorScript
{
    int program;
    float inputGain;
    bool hostPlaying;
    std::function<void (QuillonFxAudioProcessor&, double)> atTime;
};

using BenchTools::setPlain;

juce::File presetFolder()
{
    static const auto folder = BenchTools::uniquePresetFolder ("wimbfx-render-check");
    return folder;
}

Render renderProcessor (const ProcessorScript& script)
{
    constexpr double rate = 48000.0;
    auto processor = std::make_unique<QuillonFxAudioProcessor> (presetFolder());
    ScriptedPlayHead head;
    processor->setPlayHead (&head);
    processor->setCurrentProgram (script.program);
    for (auto& slot : processor->chain.slots)
        slot.tape.noise.setSeed (91);
    processor->setRateAndBufferSizeDetails (rate, preparedBlock);
    processor->prepareToPlay (rate, preparedBlock);

    auto signal = programme (2, (int) (1.5 * rate), rate, 3 + script.program);
    signal.applyGain (script.inputGain);
    if (nudgePattern != 0)
        nudge (signal);
    juce::MidiBuffer midi;

    renderBlocks (signal, [&] (juce::AudioBuffer<float>& block, int start)
                  {
                      const double t = start / rate;
                      head.playing = script.hostPlaying;
                      head.ppq = 1.5 + t * head.bpm / 60.0;
                      if (script.atTime)
                          script.atTime (*processor, t);
                      processor->processBlock (block, midi); });
    processor->setPlayHead (nullptr);
    return toRender (signal);
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;
    const char* styleNames = "ABCDE";

    for (int type = 1; type < numModuleTypes; ++type)
    {
        const auto info = moduleInfo ((ModuleType) type);
        const std::string module = std::string ("module/") + moduleTypeNames[type];
        const int styles = info.hasStyles ? 5 : 1;

        for (int style = 0; style < styles; ++style)
            cases.push_back ({ module + "/" + styleNames[style], [=]
                               { return renderSlot (type, style, 48000.0, Variant::script); } });

        cases.push_back ({ module + "/mono", [=]
                           { return renderSlot (type, info.defaultStyle, 48000.0, Variant::mono); } });
        cases.push_back ({ module + "/44k1", [=]
                           { return renderSlot (type, info.defaultStyle, 44100.0, Variant::script); } });
        cases.push_back ({ module + "/192k", [=]
                           { return renderSlot (type, info.defaultStyle, 192000.0, Variant::script); } });
        cases.push_back ({ module + "/nonfinite", [=]
                           { return renderSlot (type, info.defaultStyle, 48000.0, Variant::nonFinite); } });
    }

    for (int program = 0; program < FactoryPresets::count; ++program)
        cases.push_back ({ "program/" + std::to_string (program), [=]
                           { return renderProcessor ({ program, 1.0f, false, {} }); } });

    const auto emptyRack = [] (QuillonFxAudioProcessor& p, double)
    {
        for (int s = 0; s < ParameterIds::numSlots; ++s)
            setPlain (p, ParameterIds::slot (s, "_type"), 0.0f);
    };
    cases.push_back ({ "processor/empty", [=]
                       { return renderProcessor ({ 0, 1.0f, false, emptyRack }); } });
    cases.push_back ({ "processor/limiting", [=]
                       { return renderProcessor ({ 0, 3.0f, false, emptyRack }); } });
    cases.push_back ({ "processor/cuts-mix-trim", []
                       { return renderProcessor ({ 5, 1.5f, false, [] (QuillonFxAudioProcessor& p, double t)
                                                   {
                                                       setPlain (p, ParameterIds::cutLow, t < 0.5 ? 0.3f : 0.5f);
                                                       setPlain (p, ParameterIds::cutHigh, t < 0.8 ? 0.6f : 0.9f);
                                                       setPlain (p, ParameterIds::chainMix, t < 0.4 ? 0.5f : 0.8f);
                                                       setPlain (p, ParameterIds::outputTrim, t < 0.7 ? -6.0f : 3.0f);
                                                   } }); } });
    cases.push_back ({ "processor/bypass", []
                       { return renderProcessor ({ 1, 1.0f, false, [] (QuillonFxAudioProcessor& p, double t)
                                                   { setPlain (p, ParameterIds::bypass, t >= 0.3 && t < 0.6 ? 1.0f : 0.0f); } }); } });
    cases.push_back ({ "processor/host-playing", []
                       { return renderProcessor ({ 22, 1.0f, true, {} }); } });
    return cases;
}

bool writeRenders (const std::map<std::string, Render>& renders, const char* path)
{
    auto* file = std::fopen (path, "wb");
    if (file == nullptr)
        return false;

    for (const auto& [name, r] : renders)
    {
        const int header[3] = { (int) name.size(), r.channels, r.samples };
        std::fwrite (header, sizeof (int), 3, file);
        std::fwrite (name.data(), 1, name.size(), file);
        std::fwrite (r.data.data(), sizeof (float), r.data.size(), file);
    }
    return std::fclose (file) == 0;
}

std::map<std::string, Render> readRenders (const char* path)
{
    std::map<std::string, Render> renders;
    auto* file = std::fopen (path, "rb");
    if (file == nullptr)
        return renders;

    int header[3];
    while (std::fread (header, sizeof (int), 3, file) == 3)
    {
        std::string name ((size_t) header[0], ' ');
        Render r;
        r.channels = header[1];
        r.samples = header[2];
        r.data.resize ((size_t) r.channels * (size_t) r.samples);
        if (std::fread (name.data(), 1, name.size(), file) != name.size()
            || std::fread (r.data.data(), sizeof (float), r.data.size(), file) != r.data.size())
            break;
        renders[name] = std::move (r);
    }
    std::fclose (file);
    return renders;
}

struct Difference
{
    double worst = 0.0, peak = 0.0, rms = 0.0;
    int movedNonFinite = 0;
    bool identical = true;
};

Difference difference (const Render& a, const Render& b)
{
    Difference d;
    d.identical = std::memcmp (a.data.data(), b.data.data(), sizeof (float) * a.data.size()) == 0;
    if (d.identical)
        return d;

    double squares = 0.0;
    for (size_t i = 0; i < a.data.size(); ++i)
    {
        const double x = a.data[i], y = b.data[i];
        // An infinity that changed sign has moved too.
        if (std::isfinite (x) != std::isfinite (y) || std::isnan (x) != std::isnan (y) || (std::isinf (x) && x != y))
            ++d.movedNonFinite;
        else if (std::isfinite (x))
        {
            d.peak = std::max (d.peak, std::abs (x));
            d.worst = std::max (d.worst, std::abs (x - y));
            squares += (x - y) * (x - y);
        }
    }
    d.rms = std::sqrt (squares / (double) std::max ((size_t) 1, a.data.size()));
    return d;
}

// Prints one line per case that is not bit-identical; true when every case is within rounding
// of the reference.
bool compare (const std::map<std::string, Render>& renders, const std::map<std::string, Render>& reference, const std::vector<std::map<std::string, Render>>& nudged)
{
    bool ok = true;
    int identical = 0;
    for (const auto& [name, r] : renders)
    {
        const auto found = reference.find (name);
        if (found == reference.end())
        {
            std::printf ("%-36s no reference\n", name.c_str());
            ok = false;
            continue;
        }

        const auto& ref = found->second;
        if (ref.channels != r.channels || ref.samples != r.samples)
        {
            std::printf ("%-36s shape differs\n", name.c_str());
            ok = false;
            continue;
        }

        const auto d = difference (ref, r);
        if (d.identical)
        {
            ++identical;
            continue;
        }

        const double relative = d.worst / std::max (d.peak, 1.0e-3);
        bool within = d.movedNonFinite == 0;
        Difference rounding;
        bool haveRounding = false;
        for (const auto& set : nudged)
        {
            const auto match = set.find (name);
            if (match == set.end() || match->second.data.size() != ref.data.size())
                continue;
            const auto one = difference (ref, match->second);
            rounding.worst = std::max (rounding.worst, one.worst);
            rounding.rms = std::max (rounding.rms, one.rms);
            haveRounding = true;
        }

        if (haveRounding)
        {
            // Quantisers turn a rounding change into an occasional whole step, so either the
            // largest or the mean difference may stay within the nudge's.
            within = within && (d.worst <= nudgeHeadroom * rounding.worst || d.rms <= nudgeHeadroom * rounding.rms);
            std::printf ("%-36s max difference %.3g (%.3g of peak), rms %.3g; a one-ulp nudge: %.3g, rms %.3g; %d non-finite moved%s\n",
                         name.c_str(), d.worst, relative, d.rms, rounding.worst, rounding.rms, d.movedNonFinite, within ? "" : "  FAIL");
        }
        else
        {
            within = within && relative <= tolerance;
            std::printf ("%-36s max difference %.3g (%.3g of peak), %d non-finite moved%s\n", name.c_str(), d.worst, relative, d.movedNonFinite, within ? "" : "  FAIL");
        }
        ok = ok && within;
    }
    std::printf ("%d of %d renders bit-identical\n", identical, (int) renders.size());
    return ok;
}
} // namespace

int BenchTools::runRenderCheck (int argc, char** argv)
{
    const char* writePath = nullptr;
    const char* comparePath = nullptr;
    std::vector<const char*> roundingPaths;
    std::string only;
    for (int i = 1; i < argc; i += 2)
    {
        const std::string option = argv[i];
        if (i + 1 >= argc)
        {
            std::fprintf (stderr, "%s needs a value\n", argv[i]);
            return 2;
        }
        else if (option == "--write")
            writePath = argv[i + 1];
        else if (option == "--compare")
            comparePath = argv[i + 1];
        else if (option == "--rounding")
            roundingPaths.push_back (argv[i + 1]);
        else if (option == "--nudge")
            nudgePattern = juce::jlimit (1, 3, std::atoi (argv[i + 1]));
        else if (option == "--only")
            only = argv[i + 1];
        else
        {
            std::fprintf (stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }

    if ((writePath == nullptr) == (comparePath == nullptr))
    {
        std::fprintf (stderr, "usage: wimbfx_bench render-check --write FILE [--nudge 1|2|3] | --compare FILE [--rounding FILE]... [--only TEXT]\n");
        return 2;
    }

    // A trailing '$' asks for the whole name, so that "program/1$" leaves out programs 10 to 19.
    const bool whole = ! only.empty() && only.back() == '$';
    if (whole)
        only.pop_back();
    const auto wanted = [&] (const std::string& name)
    { return whole ? name == only : name.find (only) != std::string::npos; };

    std::map<std::string, Render> renders;
    for (const auto& c : allCases())
        if (only.empty() || wanted (c.name))
            renders[c.name] = c.render();
    presetFolder().deleteRecursively();

    if (writePath != nullptr)
    {
        if (! writeRenders (renders, writePath))
        {
            std::fprintf (stderr, "cannot write %s\n", writePath);
            return 1;
        }
        std::printf ("%d renders written to %s\n", (int) renders.size(), writePath);
        return 0;
    }

    const auto reference = readRenders (comparePath);
    if (reference.empty())
    {
        std::fprintf (stderr, "cannot read %s\n", comparePath);
        return 1;
    }
    std::vector<std::map<std::string, Render>> nudged;
    for (const auto* path : roundingPaths)
    {
        nudged.push_back (readRenders (path));
        if (nudged.back().empty())
        {
            std::fprintf (stderr, "cannot read %s\n", path);
            return 1;
        }
    }
    return compare (renders, reference, nudged) ? 0 : 1;
}
