/*
 * Holds the factory racks as one literal table and hands out a fresh copy on each call. A rack's
 * position in the table is its program number: the processor loads entry 0 when it is constructed
 * and numbers the user's presets from FactoryPresets::count upwards. That constant is kept by
 * hand, so it must change together with the table: if it were larger, a lookup would index past
 * the end, and if smaller, the last racks could not be reached. A saved session finds its program
 * by number and name together, then by name alone, so entries can move but a renamed one is no
 * longer recognised.
 */
#include "core/FactoryPresets.h"

namespace FactoryPresets
{
namespace
{
    using M = ModuleType;
    // Gives the plain int that Slot::type stores. The processor divides it by 16 to get the
    // normalised value of the slot's type parameter, so 4 becomes 0.25 and 16 becomes 1.0. A
    // choice parameter spreads its entries evenly from 0 to 1, which means that adding a module
    // type also requires a new divisor there; with the old one, the racks below would select the
    // wrong modules.
    constexpr int t (M type) { return (int) type; }
} // namespace

// Amount, P1 and P2 are normalised values from 0 to 1 that go to the parameters as they stand, and
// what they mean depends on the module. The style is divided by 4 on the way, so 2 becomes 0.5 and
// 4 becomes 1.0. Loading a rack first sets every parameter to its default, so a short entry leaves
// the rest of the rack Empty: "Wildfire" fills two slots and clears the other four. Slots after
// the sixth would be ignored. The caller owns the vector, so references into it last only as long
// as it does.
std::vector<Preset> all()
{
    // Each slot: type, Amount, P1, P2, style (0 = "A" ... 4 = "E"), from the first rack slot on.
    return {
        { "Floating", { { t (M::Tape), 0.60f, 0.18f, 0.55f, 0 }, { t (M::Reverse), 0.41f, 0.20f, 0.60f, 0 }, { t (M::Galaxy), 0.26f, 0.20f, 0.40f, 0 }, { t (M::Tremolo), 0.14f, 0.15f, 0.10f, 0 } } },
        { "Ember", { { t (M::Tremolo), 0.44f, 0.50f, 0.20f, 4 }, { t (M::Drive), 0.63f, 0.20f, 0.85f, 4 }, { t (M::Filter), 1.00f, 0.20f, 0.40f, 4 }, { t (M::Tape), 0.64f, 0.15f, 0.55f, 0 } } },
        { "Toy Train", { { t (M::Filter), 0.55f, 0.15f, 0.60f, 4 }, { t (M::Tape), 0.31f, 0.15f, 0.50f, 0 }, { t (M::Tremolo), 0.33f, 0.20f, 0.20f, 4 }, { t (M::Filter), 0.70f, 0.15f, 0.50f, 0 }, { t (M::Galaxy), 0.30f, 0.20f, 0.50f, 2 } } },
        { "Glitch Island", { { t (M::Chorus), 0.80f, 0.15f, 0.60f, 1 }, { t (M::Reverse), 0.33f, 0.20f, 0.60f, 0 }, { t (M::Delay), 0.60f, 0.15f, 0.50f, 0 }, { t (M::Delay), 0.55f, 0.15f, 0.50f, 0 }, { t (M::Reverb), 0.79f, 0.20f, 0.50f, 1 } } },
        { "Daisy Petals", { { t (M::Filter), 0.46f, 0.15f, 0.40f, 4 }, { t (M::Galaxy), 0.60f, 0.20f, 0.50f, 1 }, { t (M::Reverse), 0.62f, 0.20f, 0.40f, 0 }, { t (M::Digital), 0.51f, 0.20f, 0.10f, 0 } } },
        { "Wildfire", { { t (M::Chorus), 0.28f, 0.15f, 0.50f, 2 }, { t (M::Filter), 0.68f, 0.15f, 0.40f, 4 } } },
        { "Waterslide", { { t (M::Reverse), 0.45f, 0.15f, 0.40f, 0 }, { t (M::Galaxy), 0.28f, 0.20f, 0.50f, 2 }, { t (M::Chorus), 0.46f, 0.15f, 0.40f, 3 }, { t (M::Drive), 0.71f, 0.15f, 0.50f, 0 }, { t (M::Filter), 0.51f, 0.15f, 0.50f, 1 }, { t (M::Tremolo), 0.26f, 0.15f, 0.20f, 2 } } },
        { "Jack & Jill", { { t (M::Chorus), 0.52f, 0.15f, 0.50f, 1 }, { t (M::EQ), 0.26f, 0.45f, 0.50f, 0 }, { t (M::Chorus), 0.70f, 0.15f, 0.50f, 2 }, { t (M::Tremolo), 0.57f, 0.20f, 0.50f, 2 }, { t (M::Filter), 0.77f, 0.15f, 0.50f, 0 } } },
        { "Mushrooms", { { t (M::Tremolo), 0.43f, 0.15f, 0.30f, 0 }, { t (M::Delay), 0.82f, 0.20f, 0.20f, 0 }, { t (M::Digital), 0.31f, 0.20f, 0.15f, 0 } } },
        { "Sunday Haze", { { t (M::EQ), 0.33f, 0.45f, 0.20f, 2 }, { t (M::EQ), 0.61f, 0.45f, 0.20f, 3 }, { t (M::Digital), 0.71f, 0.20f, 0.15f, 0 }, { t (M::Chorus), 0.66f, 0.15f, 0.50f, 1 } } },
        { "Daydream", { { t (M::Tape), 0.75f, 0.15f, 0.60f, 0 }, { t (M::Reverse), 0.85f, 0.15f, 0.60f, 0 }, { t (M::Tremolo), 0.79f, 0.15f, 0.60f, 4 } } },
        { "Firefly", { { t (M::Filter), 0.31f, 0.10f, 0.50f, 1 }, { t (M::Filter), 0.70f, 0.15f, 0.50f, 4 }, { t (M::Filter), 0.57f, 0.15f, 0.50f, 3 }, { t (M::EQ), 0.73f, 0.45f, 0.40f, 0 }, { t (M::Reverse), 0.52f, 0.15f, 0.40f, 0 } } },
        { "Scary Stories", { { t (M::Tape), 0.25f, 0.15f, 0.60f, 0 }, { t (M::Chorus), 1.00f, 0.15f, 0.40f, 3 }, { t (M::Filter), 0.97f, 0.15f, 0.50f, 0 }, { t (M::Drive), 0.67f, 0.15f, 0.50f, 1 } } },
        { "Riverbanks", { { t (M::Filter), 0.69f, 0.15f, 0.50f, 4 }, { t (M::Digital), 0.79f, 0.20f, 0.15f, 0 }, { t (M::Tape), 0.83f, 0.15f, 0.60f, 0 }, { t (M::Tape), 0.42f, 0.20f, 0.60f, 0 }, { t (M::Tape), 0.49f, 0.15f, 0.60f, 0 } } },
        { "Home Recording", { { t (M::Tape), 0.40f, 0.15f, 0.55f, 0 }, { t (M::Filter), 0.73f, 0.15f, 0.40f, 4 }, { t (M::Tape), 0.47f, 0.15f, 0.55f, 0 }, { t (M::EQ), 0.60f, 0.45f, 0.40f, 4 }, { t (M::Galaxy), 0.63f, 0.20f, 0.50f, 2 } } },
        { "Memory Lane", { { t (M::Filter), 0.61f, 0.15f, 0.50f, 0 }, { t (M::Chorus), 0.29f, 0.15f, 0.50f, 0 }, { t (M::Tape), 0.39f, 0.15f, 0.55f, 0 }, { t (M::Digital), 0.73f, 0.20f, 0.15f, 0 } } },
        { "Overcast", { { t (M::Galaxy), 0.41f, 0.20f, 0.50f, 0 }, { t (M::Galaxy), 0.49f, 0.20f, 0.50f, 4 }, { t (M::Tape), 0.61f, 0.15f, 0.55f, 0 }, { t (M::Filter), 0.45f, 0.15f, 0.40f, 4 }, { t (M::Reverb), 0.51f, 0.20f, 0.50f, 0 } } },
        { "Hideaway", { { t (M::Chorus), 0.35f, 0.15f, 0.50f, 3 }, { t (M::Delay), 0.68f, 0.15f, 0.50f, 0 }, { t (M::Digital), 0.36f, 0.20f, 0.15f, 0 }, { t (M::Digital), 0.30f, 0.20f, 0.15f, 0 }, { t (M::Tremolo), 0.77f, 0.20f, 0.20f, 1 }, { t (M::EQ), 0.34f, 0.45f, 0.40f, 1 } } },
        { "Attic Dust", { { t (M::Chorus), 0.80f, 0.15f, 0.50f, 1 }, { t (M::Reverse), 0.33f, 0.15f, 0.50f, 0 }, { t (M::Delay), 0.60f, 0.15f, 0.50f, 0 }, { t (M::Delay), 0.55f, 0.15f, 0.50f, 0 }, { t (M::Reverb), 0.79f, 0.20f, 0.50f, 1 } } },
        { "Solace", { { t (M::Drive), 0.40f, 0.50f, 0.70f, 0 }, { t (M::Wah), 0.85f, 0.62f, 0.35f, 1 }, { t (M::Tape), 0.30f, 0.15f, 0.55f, 0 } } },
        { "Hopscotch", { { t (M::Wah), 0.80f, 0.60f, 0.40f, 2 }, { t (M::Digital), 0.30f, 0.20f, 0.15f, 0 }, { t (M::Delay), 0.35f, 0.15f, 0.40f, 0 } } },
        { "Jetstream", { { t (M::Phaser), 0.85f, 0.28f, 0.70f, 3 }, { t (M::Tape), 0.35f, 0.15f, 0.55f, 0 }, { t (M::Reverb), 0.35f, 0.55f, 0.50f, 0 } } },
        { "Molasses", { { t (M::HalfTime), 0.90f, 0.45f, 0.60f, 0 }, { t (M::Tape), 0.40f, 0.15f, 0.55f, 0 }, { t (M::Reverb), 0.40f, 0.55f, 0.50f, 0 } } },
        { "Stardust", { { t (M::Tape), 0.35f, 0.15f, 0.55f, 0 }, { t (M::Exciter), 0.45f, 0.55f, 0.50f, 0 }, { t (M::Reverb), 0.32f, 0.55f, 0.55f, 2 } } },
        { "Dusty", { { t (M::BoomBap), 0.60f, 0.55f, 0.35f, 0 }, { t (M::Tape), 0.40f, 0.15f, 0.55f, 0 }, { t (M::Reverb), 0.28f, 0.45f, 0.45f, 0 } } },
        { "Prism Dust", { { t (M::Phaser), 0.72f, 0.20f, 0.50f, 3 }, { t (M::Digital), 0.70f, 0.50f, 0.15f, 0 }, { t (M::Filter), 0.42f, 0.15f, 0.40f, 2 } } },
        { "Nebula", { { t (M::Drive), 0.24f, 0.20f, 0.85f, 4 }, { t (M::Reverb), 0.30f, 0.20f, 0.50f, 2 }, { t (M::Galaxy), 0.48f, 0.20f, 0.50f, 3 }, { t (M::Tape), 0.26f, 0.15f, 0.55f, 0 }, { t (M::Reverb), 0.54f, 0.20f, 0.50f, 2 }, { t (M::Delay), 0.70f, 0.15f, 0.40f, 0 } } },
        { "Sunken", { { t (M::Drive), 0.56f, 0.20f, 0.85f, 0 }, { t (M::Phaser), 0.25f, 0.15f, 0.40f, 0 }, { t (M::Drive), 0.54f, 0.20f, 0.85f, 1 }, { t (M::EQ), 0.62f, 0.45f, 0.40f, 4 } } },
        { "Monsoon", { { t (M::Filter), 0.68f, 0.15f, 0.40f, 2 }, { t (M::Tape), 0.66f, 0.15f, 0.55f, 0 }, { t (M::Delay), 0.56f, 0.15f, 0.40f, 0 }, { t (M::Chorus), 0.56f, 0.15f, 0.50f, 0 }, { t (M::Delay), 0.76f, 0.15f, 0.40f, 0 } } },
        { "Lullaby", { { t (M::Chorus), 0.76f, 0.15f, 0.50f, 3 }, { t (M::EQ), 0.47f, 0.45f, 0.50f, 0 } } },
        { "Time Warp", { { t (M::Reverse), 0.74f, 0.15f, 0.50f, 0 }, { t (M::Reverse), 0.54f, 0.15f, 0.50f, 0 }, { t (M::Galaxy), 0.26f, 0.20f, 0.40f, 4 }, { t (M::Phaser), 0.47f, 0.15f, 0.50f, 3 }, { t (M::Filter), 0.62f, 0.15f, 0.40f, 3 } } },
    };
}
} // namespace FactoryPresets
