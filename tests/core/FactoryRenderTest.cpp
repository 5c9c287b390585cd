#include "ProcessorFixture.h"

#include "core/FactoryPresets.h"

#include <gtest/gtest.h>

// Every factory rack, fed a loud mix of noise and tones, stays finite and under the ceiling.
TEST (FactoryRender, EveryProgramStaysFiniteAndUnderTheCeiling)
{
    constexpr float ceiling = 0.96605086f;
    const float oneReleaseStep = 1.0f - std::exp (-1.0f / (48000.0f * 0.08f));

    auto input = test::noise (2, 48000 * 3, 0.6f, 11);
    const auto tone = test::sine (2, 48000 * 3, 110.0, 48000.0, 0.6f);
    for (int c = 0; c < 2; ++c)
        input.addFrom (c, 0, tone, c, 0, input.getNumSamples());

    for (int program = 0; program < FactoryPresets::count; ++program)
    {
        test::ProcessorFixture f;
        f.processor.setCurrentProgram (program);
        f.prepare (48000.0, 512);
        auto buffer = input;
        f.run (buffer);

        const auto name = f.processor.getProgramName (program);
        ASSERT_TRUE (test::allFinite (buffer)) << name;
        // The peak can meet at most one release step above the ceiling gain.
        EXPECT_LE (buffer.getMagnitude (0, buffer.getNumSamples()), ceiling + 3.0f * oneReleaseStep) << name;
        EXPECT_GT (test::rms (buffer, 0, 48000, 48000), 0.01) << name;
    }
}

// Hosts may run at rates far below any audio device; the racks must stay finite and limited
// there too, including the modules whose tunings sit above the low Nyquist.
TEST (FactoryRender, EveryProgramStaysFiniteAndLimitedAtVeryLowRates)
{
    constexpr float ceiling = 0.96605086f;
    for (const double rate : { 100.0, 1000.0, 4000.0 })
    {
        const int length = (int) rate * 20;
        const float oneReleaseStep = 1.0f - std::exp (-1.0f / ((float) rate * 0.08f));
        auto input = test::noise (2, length, 0.6f, 11);
        const auto tone = test::sine (2, length, rate / 7.0, rate, 0.6f);
        for (int c = 0; c < 2; ++c)
            input.addFrom (c, 0, tone, c, 0, length);

        for (int program = 0; program < FactoryPresets::count; ++program)
        {
            test::ProcessorFixture f;
            f.processor.setCurrentProgram (program);
            f.prepare (rate, 64);
            auto buffer = input;
            f.run (buffer, 64);

            const auto name = f.processor.getProgramName (program) + " at " + juce::String (rate) + " Hz";
            ASSERT_TRUE (test::allFinite (buffer)) << name;
            EXPECT_LE (buffer.getMagnitude (0, length), ceiling + 3.0f * oneReleaseStep) << name;
        }
    }
}
