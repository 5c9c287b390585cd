#include "editor/MeterPanel.h"

#include "core/PluginProcessor.h"
#include "editor/PixelArt.h"

#include <cmath>

namespace
{
const juce::Colour background { 0xff2a2622 };
const juce::Colour outline { 0xff5b5348 };
const juce::Colour caption { 0xffb0a89a };
const juce::Colour unlit { 0xff413a33 };
const juce::Colour green { 0xff5bc873 };
const juce::Colour yellow { 0xffe7d64b };
const juce::Colour red { 0xffe5484d };
const juce::Colour gainReduction { 0xffe06a3a };

constexpr int segments = 10;

// Zero, negative and NaN all read as the floor.
float decibels (float x) { return x > 0.0f ? std::max (20.0f * std::log10 (x), -60.0f) : -60.0f; }

float levelTarget (float peak) { return juce::jlimit (0.0f, 1.0f, (decibels (peak) + 48.0f) / 48.0f); }

float reductionTarget (float gain) { return juce::jlimit (0.0f, 1.0f, decibels (gain) / -12.0f); }

// Instant rise, fixed fall; the fall stops at the target so a steady level holds still
// instead of dipping a segment every other tick.
float ballistics (float old, float target) { return old < target ? target : std::max (old - MeterPanel::fallPerTick, target); }

int litSegments (float level) { return (int) std::round (level * (float) segments); }

void drawBar (juce::Graphics& g, const PixelArt::Grid& grid, juce::Rectangle<int> r, float level, bool isGainReduction)
{
    const int s = std::max (2, r.getHeight() / segments);
    const int lit = litSegments (level);
    for (int i = 0; i < segments; ++i)
    {
        auto c = unlit;
        if (i < lit)
        {
            const float f = (float) i / 10.0f;
            c = isGainReduction ? gainReduction : f > 0.85f ? red
                                              : f > 0.6f    ? yellow
                                                            : green;
        }
        g.setColour (c);
        grid.fill (r.getX(), r.getY() + r.getHeight() + 1 - (i + 1) * s, r.getWidth(), s - 1);
    }
}
} // namespace

MeterPanel::MeterPanel (QuillonFxAudioProcessor& p)
    : processor (p)
{
    setTooltip ("Meters - input / output peak, and limiter gain-reduction (GR)");
    startTimer (timerIntervalMs);
}

MeterPanel::~MeterPanel() { stopTimer(); }

void MeterPanel::timerCallback()
{
    const int before[] = { litSegments (inLevel), litSegments (outLevel), litSegments (grLevel) };
    inLevel = ballistics (inLevel, levelTarget (processor.inputLevel.load()));
    outLevel = ballistics (outLevel, levelTarget (processor.outputLevel.load()));
    grLevel = ballistics (grLevel, reductionTarget (processor.limiterGain.load()));

    // The bars show whole segments only; a tick that lights none more or fewer needs no repaint.
    if (before[0] != litSegments (inLevel) || before[1] != litSegments (outLevel) || before[2] != litSegments (grLevel))
        repaint();
}

void MeterPanel::paint (juce::Graphics& g)
{
    // Built once so a repaint allocates nothing.
    static const juce::String inCaption ("IN"), outCaption ("OUT"), grCaption ("GR");

    const int w = getWidth(), h = getHeight();
    const PixelArt::Grid grid (g, *this);
    g.setColour (background);
    grid.fill (0, 0, w, h);
    // The 2-pixel outline as four bands: drawRect would build a rectangle list on every repaint.
    g.setColour (outline);
    grid.fill (0, 0, w, 2);
    grid.fill (0, h - 2, w, 2);
    grid.fill (0, 2, 2, h - 4);
    grid.fill (w - 2, 2, 2, h - 4);

    const int barHeight = std::max (h - 16, 0);
    drawBar (g, grid, { 5, 4, 9, barHeight }, inLevel, false);
    drawBar (g, grid, { 19, 4, 9, barHeight }, outLevel, false);
    drawBar (g, grid, { 33, 4, 9, barHeight }, grLevel, true);

    PixelArt::drawText (g, 6, h - 7, inCaption, 1, caption);
    PixelArt::drawText (g, 18, h - 7, outCaption, 1, caption);
    PixelArt::drawText (g, 34, h - 7, grCaption, 1, caption);
}
