/*
 * Draws a die face and animates a roll on a timer. A release inside the bounds calls onRoll first,
 * keeps its result in targetFace and starts the timer; ticks then show random faces until the last
 * one shows targetFace. While the timer runs, each paint also shifts the whole button by a random
 * offset.
 */
#include "editor/DiceButton.h"

#include "editor/PixelArt.h"

namespace
{
constexpr int rollLength = 14;
constexpr int rollIntervalMs = 33;

// Pip positions on a 3 x 3 grid of columns L, C, R and rows T, M, B, for faces 1 to 6.
struct Pip
{
    int column, row;
};

struct FacePips
{
    int count;
    Pip pips[6];
};

// Indexed by face - 1; count tells paint how many entries of pips to read.
constexpr FacePips facePips[] = {
    { 1, { { 1, 1 } } },
    { 2, { { 0, 0 }, { 2, 2 } } },
    { 3, { { 0, 0 }, { 1, 1 }, { 2, 2 } } },
    { 4, { { 0, 0 }, { 2, 0 }, { 0, 2 }, { 2, 2 } } },
    { 5, { { 0, 0 }, { 2, 0 }, { 0, 2 }, { 2, 2 }, { 1, 1 } } },
    { 6, { { 0, 0 }, { 2, 0 }, { 0, 1 }, { 2, 1 }, { 0, 2 }, { 2, 2 } } },
};
} // namespace

DiceButton::DiceButton()
{
    setTooltip ("Randomize - reroll the modules, their order, how many, and every knob value");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

DiceButton::~DiceButton() { stopTimer(); }

void DiceButton::paint (juce::Graphics& g)
{
    const PixelArt::Grid grid (g, *this);
    auto& random = juce::Random::getSystemRandom();
    const bool jitter = isTimerRunning();
    // From -2 to 2 pixels on each axis, applied to bevel and pips alike.
    const int dx = jitter ? random.nextInt (5) - 2 : 0;
    const int dy = jitter ? random.nextInt (5) - 2 : 0;
    const int w = getWidth(), h = getHeight();

    PixelArt::bevel (g, { dx, dy, w, h }, pressed ? buttonFacePressed : buttonFace, pixelInk, *this);

    // A face outside 1 to 6 leaves the button blank instead of indexing past the table.
    if (face < 1 || face > 6)
        return;

    const int p = std::max (3, w / 7);
    const int columns[] = { w / 4, w / 2, 3 * w / 4 };
    const int rows[] = { h / 4, h / 2, 3 * h / 4 };
    const auto& layout = facePips[face - 1];

    g.setColour (pixelInk);
    for (int i = 0; i < layout.count; ++i)
    {
        const auto& pip = layout.pips[i];
        grid.fill (columns[pip.column] - p / 2 + dx, rows[pip.row] - p / 2 + dy, p, p);
    }
}

void DiceButton::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void DiceButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaint();
    if (! getLocalBounds().contains (e.x, e.y))
        return;

    const int n = onRoll != nullptr ? onRoll() : juce::Random::getSystemRandom().nextInt (6) + 1;
    // The callback may return any number: 0 becomes 1 and 9 becomes 6.
    targetFace = juce::jlimit (1, 6, n);
    rollTicks = rollLength;
    startTimer (rollIntervalMs);
}

void DiceButton::timerCallback()
{
    // From 14, thirteen ticks show random faces and the fourteenth, with t at 1, settles: 14 x 33
    // ms is 462 ms.
    const int t = rollTicks--;
    if (t > 1)
    {
        face = juce::Random::getSystemRandom().nextInt (6) + 1;
    }
    else
    {
        face = targetFace;
        stopTimer();
    }
    repaint();
}
