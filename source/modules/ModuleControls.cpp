#include "modules/ModuleControls.h"

#include "modules/HalfTime.h"
#include "modules/ModuleCatalogue.h"
#include "modules/ReverbSlot.h"
#include "modules/Reverse.h"
#include "modules/Tape.h"
#include "modules/Wah.h"

#include <cmath>
#include <iterator>

namespace
{
enum class Curve
{
    linear, // a + b v
    exponential, // a b^v
    centred, // a^(2 (v - 1/2)): a factor from 1/a to a
    lengths // the note length nearest v among the six of Reverse, in quarter notes
};

enum class Unit
{
    percent,
    ms,
    hz,
    bits,
    times, // a factor, "x1.50"
    divide, // a reduction, "/12.7"
    note
};

struct Mapping
{
    Curve curve;
    float a, b;
    Unit unit;
};

constexpr Mapping share { Curve::linear, 0.0f, 1.0f, Unit::percent };

struct Row
{
    Mapping amount, p1, p2;
    // The style each of the five style indices plays (all zero where styles change nothing);
    // above them the last one's, below them the module's fallback.
    int styles[5];
    int below = 0;
};

// Indexed by ModuleType, in the catalogue's order.
constexpr Row rows[] = {
    { share, share, share, { 0, 0, 0, 0, 0 } },
    // Drive: drive, tone tilt, mix
    { share, share, share, { 0, 1, 2, 3, 4 } },
    // Tremolo: depth, rate, shape
    { share, { Curve::exponential, 0.2f, 80.0f, Unit::hz }, share, { 0, 1, 2, 3, 4 } },
    // Digital: amount, bit depth, sample-rate reduction
    { share, { Curve::linear, 16.0f, -14.0f, Unit::bits }, { Curve::linear, 1.0f, 39.0f, Unit::divide }, { 0, 0, 0, 0, 0 } },
    // Tape: amount, flutter, tone filter
    { share, share, { Curve::linear, Tape::toneLowHz, Tape::toneSpanHz, Unit::hz }, { 0, 0, 0, 0, 0 } },
    // Filter: frequency, resonance, drive
    { { Curve::exponential, 40.0f, 450.0f, Unit::hz }, share, share, { 0, 1, 2, 3, 4 } },
    // Delay: send, time, feedback
    { share, { Curve::linear, 60.0f, 740.0f, Unit::ms }, { Curve::linear, 0.0f, 0.9f, Unit::percent }, { 0, 0, 0, 0, 0 } },
    // Reverb: send, size, tone filter
    { share, share, { Curve::linear, ReverbSlot::toneLowHz, ReverbSlot::toneSpanHz, Unit::hz }, { 0, 1, 2, 2, 2 }, 2 },
    // Reverse: mix, segment length, fade
    { share, { Curve::lengths, 0.0f, 0.0f, Unit::note }, share, { 0, 0, 0, 0, 0 } },
    // Galaxy: mix, time, feedback
    { share, { Curve::linear, 60.0f, 620.0f, Unit::ms }, share, { 0, 1, 2, 3, 4 } },
    // Chorus: mix, rate and depth scales
    { share, { Curve::centred, 3.0f, 0.0f, Unit::times }, { Curve::centred, 2.2f, 0.0f, Unit::times }, { 0, 1, 2, 3, 3 } },
    // EQ: mix, frequency scale, peak
    { share, { Curve::centred, 2.0f, 0.0f, Unit::times }, share, { 0, 1, 2, 3, 4 } },
    // Wah: mix, resonance, bottom of the sweep
    { share, share, { Curve::linear, Wah::rangeLowHz, Wah::rangeSpanHz, Unit::hz }, { 0, 1, 2, 3, 1 }, 1 },
    // Phaser: mix, rate, feedback
    { share, { Curve::exponential, 0.05f, 160.0f, Unit::hz }, share, { 0, 1, 2, 3, 3 }, 3 },
    // Half-Time: mix, crossfade length, tone filter
    { share, { Curve::linear, 4.0f, 86.0f, Unit::ms }, { Curve::linear, HalfTime::toneLowHz, HalfTime::toneSpanHz, Unit::hz }, { 0, 1, 2, 3, 0 } },
    // Exciter: amount, band, drive
    { share, { Curve::linear, 1500.0f, 7500.0f, Unit::hz }, { Curve::linear, 1.0f, 3.0f, Unit::times }, { 0, 1, 2, 3, 0 } },
    // Boom Bap: drive, grit, tone
    { share, share, share, { 0, 1, 2, 3, 0 } },
};

static_assert (std::size (rows) == numModuleTypes);

// Reverse's segment lengths in quarter notes and as note values.
constexpr const float* lengthBeats = Reverse::beatsTable.data();
constexpr const char* lengthNames[] = { "1/64", "1/32", "1/16", "1/8", "1/4", "1/2" };
constexpr int numLengths = (int) Reverse::beatsTable.size();
static_assert (std::size (lengthNames) == Reverse::beatsTable.size());

const Row& rowFor (ModuleType type)
{
    const auto index = (int) type;
    return rows[index >= 1 && index < numModuleTypes ? index : 0];
}

const Mapping& mappingFor (ModuleType type, SlotControl control)
{
    const auto& row = rowFor (type);
    return control == SlotControl::amount ? row.amount : (control == SlotControl::p1 ? row.p1 : row.p2);
}

int lengthIndex (float v) { return juce::jlimit (0, numLengths - 1, (int) (v * (float) (numLengths - 1) + 0.5f)); }

float valueOf (const Mapping& m, float v)
{
    v = juce::jlimit (0.0f, 1.0f, v);
    switch (m.curve)
    {
        case Curve::linear:
            return m.a + m.b * v;
        case Curve::exponential:
            return m.a * std::pow (m.b, v);
        case Curve::centred:
            return std::pow (m.a, 2.0f * (v - 0.5f));
        case Curve::lengths:
            return lengthBeats[lengthIndex (v)];
    }
    return v;
}

std::optional<float> positionOf (const Mapping& m, float value)
{
    float v = 0.0f;
    switch (m.curve)
    {
        case Curve::linear:
            v = (value - m.a) / m.b;
            break;
        case Curve::exponential:
            if (value <= 0.0f)
                return 0.0f;
            v = std::log (value / m.a) / std::log (m.b);
            break;
        case Curve::centred:
            if (value <= 0.0f)
                return 0.0f;
            v = 0.5f + 0.5f * std::log (value) / std::log (m.a);
            break;
        case Curve::lengths:
        {
            int nearest = 0;
            for (int i = 1; i < numLengths; ++i)
                if (std::abs (std::log (lengthBeats[i] / value)) < std::abs (std::log (lengthBeats[nearest] / value)))
                    nearest = i;
            v = value > 0.0f ? (float) nearest / (float) (numLengths - 1) : 0.0f;
            break;
        }
    }
    return std::isfinite (v) ? std::optional<float> (juce::jlimit (0.0f, 1.0f, v)) : std::nullopt;
}

} // namespace

// The bounds sit where rounding would carry into the next format, so text read back keeps its form.
juce::String frequencyText (float hz)
{
    if (hz >= 9995.0f)
        return juce::String (hz / 1000.0f, 1) + " kHz";
    if (hz >= 999.5f)
        return juce::String (hz / 1000.0f, 2) + " kHz";
    if (hz >= 99.95f)
        return juce::String (juce::roundToInt (hz)) + " Hz";
    return juce::String (hz, hz >= 0.995f ? 1 : 2) + " Hz";
}

namespace
{
// The leading number of typed text, with what follows it; nothing when it does not start
// with one.
std::optional<float> leadingNumber (const juce::String& text, juce::String& rest)
{
    const auto trimmed = text.trim();
    const auto digits = trimmed.initialSectionContainingOnly ("+-.0123456789");
    if (! digits.containsAnyOf ("0123456789"))
        return std::nullopt;

    rest = trimmed.substring (digits.length()).trim().toLowerCase();
    const auto number = digits.getFloatValue();
    return std::isfinite (number) ? std::optional<float> (number) : std::nullopt;
}
} // namespace

float controlValue (ModuleType type, SlotControl control, float normalised) { return valueOf (mappingFor (type, control), normalised); }

juce::String controlText (ModuleType type, SlotControl control, float normalised)
{
    const auto& m = mappingFor (type, control);
    const float value = valueOf (m, normalised);

    switch (m.unit)
    {
        case Unit::percent:
            return juce::String (juce::roundToInt (value * 100.0f)) + " %";
        case Unit::ms:
            return juce::String (juce::roundToInt (value)) + " ms";
        case Unit::hz:
            return frequencyText (value);
        case Unit::bits:
            return juce::String (value, 1) + " bit";
        case Unit::times:
            return "x" + juce::String (value, 2);
        case Unit::divide:
            return "/" + juce::String (value, 1);
        case Unit::note:
            return lengthNames[lengthIndex (juce::jlimit (0.0f, 1.0f, normalised))];
    }
    return {};
}

std::optional<float> controlValueFromText (ModuleType type, SlotControl control, const juce::String& text)
{
    const auto& m = mappingFor (type, control);
    auto body = text.trim();

    // Factors and reductions may be typed with their sign in front.
    if ((m.unit == Unit::times && body.startsWithIgnoreCase ("x")) || (m.unit == Unit::divide && body.startsWith ("/")))
        body = body.substring (1);

    juce::String rest;
    auto number = leadingNumber (body, rest);
    if (! number)
        return std::nullopt;

    float value = *number;
    if (m.unit == Unit::note)
    {
        // "1/8" is an eighth note: half a quarter.
        if (rest.startsWith ("/"))
        {
            const auto denominator = rest.substring (1).getFloatValue();
            if (! (denominator > 0.0f))
                return std::nullopt;
            value = value / denominator;
        }
        return positionOf (m, value * 4.0f);
    }

    if (m.unit == Unit::percent)
        value /= 100.0f;
    else if (m.unit == Unit::hz && rest.startsWith ("k"))
        value *= 1000.0f;
    else if (m.unit == Unit::ms && rest.startsWith ("s"))
        value *= 1000.0f;

    return positionOf (m, value);
}

int effectiveStyle (ModuleType type, int style)
{
    const auto& row = rowFor (type);
    return style < 0 ? row.below : row.styles[std::min (style, 4)];
}

namespace
{
bool hasStyles (ModuleType type) { return moduleInfo (type).hasStyles; }

juce::String letter (int style) { return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, 4, style))); }
} // namespace

juce::String styleText (ModuleType type, int style)
{
    if (! hasStyles (type))
        return letter (style);

    const auto plays = effectiveStyle (type, style);
    for (const auto& preset : modulePresets (type))
        if (preset.style == plays)
            return preset.name;
    return letter (style);
}

std::optional<int> styleFromText (ModuleType type, const juce::String& text)
{
    const auto body = text.trim();
    for (int style = 0; style < 5; ++style)
        if (body.equalsIgnoreCase (letter (style)) || body.equalsIgnoreCase (styleText (type, style)))
            return style;
    return std::nullopt;
}
