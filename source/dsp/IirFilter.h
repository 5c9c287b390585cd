#pragma once

// The framework's IIR filter (juce::dsp::IIR::Filter<float>, transposed direct form II) computed
// with the same operations in the same order, but inline, with a form that lets a loop hold a
// second-order section's state in registers.
#include <juce_dsp/juce_dsp.h>

#include <array>

class IirFilter
{
public:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    // Shared with other filters, as the framework's filters share theirs.
    Coefficients::Ptr coefficients { new Coefficients() };

    void reset()
    {
        order = coefficients->getFilterOrder();
        state.fill (0.0f);
    }

    float processSample (float sample) noexcept
    {
        check();
        const auto* c = coefficients->getRawCoefficients();
        const auto output = (c[0] * sample) + state[0];
        for (size_t j = 0; j + 1 < order; ++j)
            state[j] = (c[j + 1] * sample) - (c[order + j + 1] * output) + state[j + 1];
        state[order - 1] = (c[order] * sample) - (c[order * 2] * output);
        return output;
    }

    // A second-order section with its state held by the caller; the coefficients are those of
    // processSample for a filter of order 2.
    struct Section
    {
        float b0, b1, b2, a1, a2;

        float tick (float sample, float& s0, float& s1) const noexcept
        {
            const float output = (b0 * sample) + s0;
            s0 = (b1 * sample) - (a1 * output) + s1;
            s1 = (b2 * sample) - (a2 * output);
            return output;
        }
    };

    // The section of the current coefficients, or nothing when they are not of order 2.
    bool getSection (Section& section) noexcept
    {
        check();
        if (order != 2)
            return false;
        const auto* c = coefficients->getRawCoefficients();
        section = { c[0], c[1], c[2], c[3], c[4] };
        return true;
    }

    // Largest order handled; the framework allocates for any order, the modules use two.
    static constexpr size_t maximumOrder = 3;
    std::array<float, maximumOrder + 1> state {};
    size_t order = 0;

private:
    void check()
    {
        if (order != coefficients->getFilterOrder())
            reset();
    }
};
