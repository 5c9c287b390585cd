/*
 * Draws the animated icon of a module type as big square pixels. A timer tick adds an
 * Amount-dependent step to a running phase, whose whole part is the frame number, and asks for a
 * repaint when the frame or a knob value differs from what was last painted. The picture depends
 * on type, colour, size, frame, Amount and P1 alone, so an extra repaint draws the same thing
 * again. Sprites are stored as rows of characters, coloured through small palettes and placed by a
 * grid helper whose origin is the middle of the component.
 */
#include "editor/Module3DIcon.h"

#include "editor/PixelArt.h"

#include <array>
#include <cmath>
#include <initializer_list>

namespace
{
struct Offset
{
    int x, y;
};

// A spoke turning clockwise, one quarter per frame.
constexpr Offset off[] = { { 1, 0 }, { 0, 1 }, { -1, 0 }, { 0, -1 } };
// Top rows of the sampler's two pad rows.
constexpr int py[] = { -2, 1 };

// One character is one icon pixel. A character without a palette entry, such as the dot, is
// skipped and leaves the background showing, and the drawing loops end a row at its terminating
// zero.
constexpr const char* flame[] = { "...y...", "..yoy..", "..yoy..", ".oyoyo.", ".oyryo.", "oyrryyo", "orrrrro", "orrrrro", ".orrro.", "..ooo.." };
constexpr const char* monitor[] = { "ddddddddd", "d.......d", "d.......d", "d.......d", "d.......d", "d.......d", "ddddddddd", "...ddd...", "..ddddd.." };
constexpr const char* cassette[] = { "ddddddddddddd", "d...........d", "d.wwwwwwwww.d", "d.wwwwwwwww.d", "d.wwwwwwwww.d", "d...........d", "d.d.d...d.d.d", "ddddddddddddd" };
constexpr const char* slope[] = { "##.......", "###......", ".###.....", "..###....", "...###...", "....####.", ".....####" };
constexpr const char* hourglass[] = { "#######", ".#####.", "..###..", "...#...", "..###..", ".#####.", "#######" };
constexpr const char* arrow[] = { "...#.....", "..##.....", ".###.....", "#########", ".###.....", "..##.....", "...#....." };
constexpr const char* sampler[] = { "hhhhhhhhhhhh", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "bbbbbbbbbbbb", "dddddddddddd" };

const juce::Colour flameYellow { 0xfffce260 }, flameOrange { 0xfff08e2c }, flameRed { 0xffca3420 };
const juce::Colour tapeDark { 0xff60482f }, tapeWindow { 0xffeee2ca }, tapeHub { 0xff3a2c1e };
const juce::Colour samplerDisplay { 0xff2c2824 }, samplerLine { 0xff8fd07a }, samplerLamp { 0xffd0473e };

struct PaletteEntry
{
    char key;
    juce::Colour colour;
};

// A sprite's palette is at most three entries, so a linear search keeps painting allocation-free.
using Palette = std::initializer_list<PaletteEntry>;

// Returns a pointer into the palette, valid as long as the palette lives, or null for a character
// that is not to be painted.
const juce::Colour* lookUp (const Palette& palette, char key)
{
    for (const auto& entry : palette)
        if (entry.key == key)
            return &entry.colour;
    return nullptr;
}

// Lives for one paint call, since it keeps a reference to that call's graphics context. Rows count
// downward from the centre, so negative rows lie above it.
class IconGrid
{
public:
    // A 76 by 76 component gives 76 / 15 = 5 screen pixels per icon pixel and a centre at 38, so
    // icon pixel (0, 0) fills 38 to 42 both ways. The floor of 3 keeps a very small component from
    // getting squares of size zero.
    IconGrid (juce::Graphics& gr, const juce::Component& owner, int w, int h)
        : g (gr), grid (gr, owner), px (std::max (3, std::min (w, h) / 15)), cx (w / 2), cy (h / 2)
    {
    }

    void pixel (int i, int j, juce::Colour c) const
    {
        g.setColour (c);
        grid.fill (cx + i * px, cy + j * px, px, px);
    }

    // (x, 3) up to (x, top): the topmost pixel light, the rest base.
    void column (int x, int top, juce::Colour base, juce::Colour light) const
    {
        // With top at 3 the loop does nothing and a single light pixel remains, which is how a bar
        // of height 0 looks in Wah and Phaser.
        for (int y = 3; y > top; --y)
            pixel (x, y, base);
        pixel (x, top, light);
    }

    template <size_t N>
    void sprite (const char* const (&rows)[N], const Palette& palette, int dx, int dy) const
    {
        for (int r = 0; r < (int) N; ++r)
            for (int c = 0; rows[r][c] != 0; ++c)
                if (const auto* colour = lookUp (palette, rows[r][c]))
                    pixel (c + dx, r + dy, *colour);
    }

private:
    juce::Graphics& g;
    const PixelArt::Grid grid;
    const int px, cx, cy;
};

// A bare cast would turn everything between -1 and 1 into 0 and flatten the waves around the
// centre line.
int roundF (float v) { return (int) std::round (v); }
} // namespace

Module3DIcon::~Module3DIcon() { stopTimer(); }

// Phase and frame carry on across a change of type. The repaint is asked for here because the tick
// compares frame, Amount and P1 but neither type nor colour.
void Module3DIcon::showType (int newType, juce::Colour newColour)
{
    type = newType;
    colour = newColour;
    repaint();
    if (! isTimerRunning())
        startTimer (timerIntervalMs);
}

// Stores the values without repainting; the next tick that is not frozen notices that they differ
// from the painted ones. The clamp also bounds the heights and radii that paint computes from
// them.
void Module3DIcon::setKnobs (float newAmount, float newP1)
{
    amount = juce::jlimit (0.0f, 1.0f, newAmount);
    p1 = juce::jlimit (0.0f, 1.0f, newP1);
}

void Module3DIcon::setFrozen (bool shouldBeFrozen) { frozen = shouldBeFrozen; }

void Module3DIcon::timerCallback()
{
    // The timer keeps running while frozen. Returning before the phase moves lets the animation
    // resume from the same frame, and knob changes made meanwhile show up with the first tick
    // after that.
    if (frozen)
        return;

    // Amount 0.5 gives 0.05 + 0.275 = 0.325 frames per tick, so a new frame comes about every
    // third tick. Type 7 is slowed to about 0.029, roughly one frame in 34 ticks.
    float step = 0.05f + 0.55f * amount;
    if (type == 7)
        step *= 0.09f;

    // The phase grows or returns to 0, so the frame does not go negative and the remainders used
    // as table indices in paint stay in range. The reset also keeps the cast to int within its
    // limits.
    phase += step;
    if (phase > 1000000.0f)
        phase = 0.0f;

    frame = (int) phase;
    // Most ticks move the phase by a fraction of a frame and leave the picture as it is.
    if (frame != paintedFrame || amount != paintedAmount || p1 != paintedP1)
        repaint();
}

void Module3DIcon::paint (juce::Graphics& g)
{
    // Noted before the early return, so that a type without a drawing does not make each later
    // tick ask for a repaint again.
    paintedFrame = frame;
    paintedAmount = amount;
    paintedP1 = p1;

    if (type < 1 || type > 16)
        return;

    const IconGrid grid (g, *this, getWidth(), getHeight());
    const auto base = colour;
    const auto light = colour.brighter (0.45f);
    const auto dark = colour.darker (0.45f);
    const int f = frame;
    const float ff = (float) f;
    const float a = amount;

    switch (type)
    {
        case 1: // Drive: a swaying flame that grows with Amount
        {
            const Palette palette { { 'y', flameYellow }, { 'o', flameOrange }, { 'r', flameRed } };
            // Amount 0 hides (int) 3.5 = 3 rows at the tip, 0.5 hides one and 1 hides none, while
            // the foot stays where it is.
            const int hidden = (int) ((1.0f - a) * 3.5f);
            for (int r = hidden; r < 10; ++r)
            {
                // The tip swings by up to 1.4 + 0.6 = 2 pixels and the bottom row by 0.6. The row
                // term inside the sine shifts the rows against each other, which bends the flame
                // instead of moving it whole.
                const float sway = 1.4f * (float) (9 - r) / 9.0f + 0.6f;
                const int s = roundF (std::sin (0.8f * (float) r + 0.5f * ff) * sway);
                for (int c = 0; flame[r][c] != 0; ++c)
                    if (const auto* colourOf = lookUp (palette, flame[r][c]))
                        grid.pixel (c + s - 3, r - 5, *colourOf);
            }
            break;
        }
        case 2: // Tremolo: a travelling sine whose height follows P1
            for (int x = -6; x <= 6; ++x)
            {
                const int y = juce::roundToInt ((2.2f * p1 + 1.2f) * std::sin (0.9f * (float) x + 0.6f * ff));
                grid.pixel (x, y, base);
                grid.pixel (x, y + 1, dark);
            }
            break;
        case 3: // Digital: a monitor full of noise, the same noise for the same frame
        {
            grid.sprite (monitor, { { 'd', dark } }, -4, -4);
            juce::Random random (f + 1);
            for (int y = -3; y <= 2; ++y)
                for (int x = -3; x <= 3; ++x)
                    grid.pixel (x, y, random.nextFloat() < 0.5f ? base : light);
            break;
        }
        case 4: // Tape: a cassette whose reel spokes turn a quarter per frame
        {
            grid.sprite (cassette, { { 'd', tapeDark }, { 'w', tapeWindow } }, -6, -4);
            const auto spoke = off[f % 4];
            for (const int hubX : { -3, 3 })
            {
                grid.pixel (hubX, -1, tapeHub);
                grid.pixel (hubX + spoke.x, -1 + spoke.y, tapeHub);
            }
            break;
        }
        case 5: // Filter: a light scan line stepping down the slope
        {
            grid.sprite (slope, { { '#', base } }, -4, -3);
            const int k = f % 7;
            for (int c = 0; slope[k][c] != 0; ++c)
                if (slope[k][c] == '#')
                    grid.pixel (c - 4, k - 3, light);
            break;
        }
        case 6: // Delay: a grain falling through an hourglass
            grid.sprite (hourglass, { { '#', base } }, -3, -3);
            grid.pixel (0, (f % 5) - 2, light);
            break;
        case 7: // Reverb: three diamonds, the lit one stepping outward
        {
            // The values 3, 5 and 7 in turn, the same radii the loop draws. A diamond's pixels
            // satisfy |x| + |y| = R, so one x gives an upper and a lower pixel.
            const int lit = 3 + 2 * (f % 3);
            for (const int R : { 3, 5, 7 })
            {
                const auto c = R == lit ? light : base;
                for (int x = -R; x <= R; ++x)
                {
                    const int y = R - std::abs (x);
                    grid.pixel (x, y, c);
                    grid.pixel (x, -y, c);
                }
            }
            grid.pixel (0, 0, light);
            break;
        }
        case 8: // Reverse: a light band sweeping right to left across an arrow
        {
            // s runs from -5 to 5.5 in half steps, one sweep in 22 frames, and the band is centred
            // on x = -s: at frame 10 s is 0 and columns -1 to 1 are lit.
            const float s = std::fmod (0.5f * ff, 11.0f) - 5.0f;
            for (int r = 0; r < 7; ++r)
                for (int c = 0; arrow[r][c] != 0; ++c)
                    if (arrow[r][c] == '#')
                    {
                        const int x = c - 4;
                        grid.pixel (x, r - 3, std::abs ((float) x + s) < 1.5f ? light : base);
                    }
            break;
        }
        case 9: // Galaxy: three points orbiting a core on ellipses flattened by P1
        {
            grid.pixel (0, 0, light);
            for (const auto& o : off)
                grid.pixel (o.x, o.y, base);
            const float e = 0.2f * p1 + 0.45f;
            // The offsets 2.094 and 4.188 below are one and two thirds of a full turn in radians,
            // which keeps the three points evenly spread in angle.
            const float t = 0.4f * ff;
            grid.pixel (roundF (4.0f * std::cos (t)), roundF (4.0f * e * std::sin (t)), light);
            grid.pixel (roundF (6.0f * std::cos (t + 2.094f)), roundF (6.0f * e * std::sin (t + 2.094f)), base);
            grid.pixel (roundF (8.0f * std::cos (t + 4.188f)), roundF (8.0f * e * std::sin (t + 4.188f)), dark);
            break;
        }
        case 10: // Chorus: two waves drifting in opposite directions
        {
            const float A = 1.6f * a + 1.4f;
            for (int x = -6; x <= 6; ++x)
            {
                const float fx = (float) x;
                grid.pixel (x, roundF (A * std::sin (0.28f * ff + 0.6f * fx)), base);
                // The frame term has the opposite sign here, so this wave drifts right while the
                // first drifts left. Drawn second, it covers the first where they cross.
                grid.pixel (x, roundF (A * std::sin (0.6f * fx - 0.22f * ff + 1.0f)), light);
            }
            break;
        }
        case 11: // EQ: five bouncing bars
        {
            constexpr float phases[] = { 0.0f, 1.35f, 2.7f, 4.05f, 5.4f };
            for (int b = 0; b < 5; ++b)
            {
                // The sine is first moved into 0 to 1, so the height before rounding runs from 0
                // to 2 + 2.5 a. At H = 0 the top is row 2, which leaves a bar two pixels high.
                const int H = roundF ((2.5f * a + 2.0f) * (0.5f * std::sin (0.3f * ff + phases[b]) + 0.5f));
                grid.column (-4 + 2 * b, 2 - H, base, light);
            }
            break;
        }
        case 12: // Wah: a resonant bump sweeping left and right
        {
            for (int x = -6; x <= 6; ++x)
                grid.pixel (x, 3, dark);
            const float c = (2.0f * a + 3.5f) * std::sin (ff * (0.3f * a + 0.28f));
            for (int x = -6; x <= 6; ++x)
            {
                const float d = (float) x - c;
                // At distances 0, 1, 2 and 3 from the centre the height comes out as 4, 3, 1 and
                // 0.
                const int H = roundF (4.0f * std::exp (-0.45f * d * d));
                grid.column (x, 3 - H, base, light);
            }
            break;
        }
        case 13: // Phaser: bars riding a travelling wave
            for (int x = -6; x <= 6; ++x)
            {
                const int H = roundF ((2.5f * a + 2.5f) * (0.5f * std::sin (0.7f * (float) x - 0.35f * ff) + 0.5f));
                grid.column (x, 3 - H, base, light);
            }
            break;
        case 14: // Half-Time: a slow wave at half the rate over a small fast one
            for (int x = -6; x <= 6; ++x)
            {
                const float fx = (float) x;
                grid.pixel (x, roundF (2.0f * std::sin (0.9f * fx + 0.3f * ff)), dark);
                // Both sine factors are half those of the small wave, so the crests are twice as
                // far apart while both waves travel left at the same third of a pixel per frame.
                const int yb = roundF ((2.0f * a + 2.0f) * std::sin (0.45f * fx + 0.15f * ff));
                grid.pixel (x, yb, base);
                grid.pixel (x, yb + 1, light);
            }
            break;
        case 15: // Exciter: a glowing disc with pulsing rays
        {
            // Amount 0.5 gives R = 3 and inner = round (1.5) = 2, so the light core grows faster
            // than the disc and fills it at Amount 1.
            const int R = roundF (2.0f * a) + 2;
            const int inner = roundF ((float) R * a);
            for (int y = -R; y <= R; ++y)
                for (int x = -R; x <= R; ++x)
                {
                    const int d2 = x * x + y * y;
                    if (d2 <= R * R + 1)
                        grid.pixel (x, y, d2 <= inner * inner ? light : dark);
                }
            grid.pixel (0, 0, light);

            const int L = roundF ((2.6f * a + 0.6f) * (0.3f * std::sin (0.4f * ff) + 0.7f));
            if (L >= 0)
            {
                constexpr Offset rays[] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 }, { 1, 1 }, { 1, -1 }, { -1, 1 }, { -1, -1 } };
                // Rays start just outside the disc; with L at 0 a ray is still one light pixel.
                for (const auto& ray : rays)
                    for (int d = R + 1; d <= R + 1 + L; ++d)
                        grid.pixel (ray.x * d, ray.y * d, d == R + 1 + L ? light : dark);
            }
            break;
        }
        case 16: // Boom Bap: a sampler with a flickering display and lit pads
        {
            grid.sprite (sampler, { { 'h', light }, { 'b', base }, { 'd', dark } }, -6, -4);
            for (int y = -3; y <= -2; ++y)
                for (int x = -5; x <= -2; ++x)
                    grid.pixel (x, y, samplerDisplay);
            // Dividing the frame by 3 keeps the same seed, and so the same on or off choice, for
            // three frames, while the line swaps between the two display rows from frame to frame.
            if (juce::Random (f / 3).nextFloat() < 0.75f)
                for (int x = -5; x <= -2; ++x)
                    grid.pixel (x, (f % 2) - 3, samplerLine);
            grid.pixel (3, -3, samplerLamp);
            grid.pixel (4, -3, samplerLamp);
            grid.pixel (-5, 1, light);
            grid.pixel (-4, 2, dark);

            // The choice of pads holds for four frames. p and q may be equal, and then one pad is
            // lit instead of two.
            juce::Random padRandom (f / 4);
            const int p = padRandom.nextInt (4);
            const int q = padRandom.nextInt (4);
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 2; ++col)
                {
                    const int k = 2 * row + col;
                    const auto c = k == p || k == q ? light : dark;
                    for (int j = 0; j < 2; ++j)
                        for (int i = 0; i < 2; ++i)
                            grid.pixel (1 + 3 * col + i, py[row] + j, c);
                }
            break;
        }
        default:
            break;
    }
}
