#pragma once

// The framework's topology-preserving state-variable filter (juce::dsp::StateVariableTPTFilter),
// computed with the same operations in the same order, but inline: a loop keeps the state in
// registers instead of calling out for every sample, and can run both channels in one pass.
#include "dsp/TptStep.h"

#include <juce_dsp/juce_dsp.h>

#include <vector>

class TptFilter
{
public:
    using Type = juce::dsp::StateVariableTPTFilterType;

    // The per-sample arithmetic, with the channel's state held by the caller.
    struct Coefficients
    {
        float g, h, gPlusR2;
        Type type;

        // One step for a type known where it is called: the same arithmetic as tick, without
        // its choice of output, for loops that run one filter type.
        template <Type kind>
        float tickAs (float x, float& state1, float& state2) const noexcept
        {
            const auto y = TptStep::step (x, state1, state2, g, h, gPlusR2);
            if constexpr (kind == Type::bandpass)
                return y.band;
            else if constexpr (kind == Type::highpass)
                return y.high;
            else
                return y.low;
        }

        float tick (float x, float& state1, float& state2) const noexcept
        {
            switch (type)
            {
                case Type::bandpass:
                    return tickAs<Type::bandpass> (x, state1, state2);
                case Type::highpass:
                    return tickAs<Type::highpass> (x, state1, state2);
                case Type::lowpass:
                default:
                    return tickAs<Type::lowpass> (x, state1, state2);
            }
        }
    };

    TptFilter() { update(); }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = spec.sampleRate;
        s1.resize (spec.numChannels);
        s2.resize (spec.numChannels);
        reset();
        update();
    }

    void reset()
    {
        std::fill (s1.begin(), s1.end(), 0.0f);
        std::fill (s2.begin(), s2.end(), 0.0f);
    }

    void setType (Type newType) { coefficients.type = newType; }
    Type getType() const noexcept { return coefficients.type; }

    void setCutoffFrequency (float hz)
    {
        cutoffFrequency = hz;
        update();
    }

    float getCutoffFrequency() const noexcept { return cutoffFrequency; }

    // Sets the other filter's cutoff here too, reusing its coefficients when both share the
    // sample rate and resonance (they then come out the same).
    void takeCutoffFrom (const TptFilter& other)
    {
        if (sampleRate != other.sampleRate || resonance != other.resonance)
        {
            setCutoffFrequency (other.cutoffFrequency);
            return;
        }

        cutoffFrequency = other.cutoffFrequency;
        const auto type = coefficients.type;
        coefficients = other.coefficients;
        coefficients.type = type;
    }

    void setResonance (float newResonance)
    {
        resonance = newResonance;
        update();
    }

    float getResonance() const noexcept { return resonance; }

    const Coefficients& getCoefficients() const noexcept { return coefficients; }

    float processSample (int channel, float x) noexcept
    {
        return coefficients.tick (x, s1[(size_t) channel], s2[(size_t) channel]);
    }

    // One channel of samples in place.
    void process (int channel, float* data, int n) noexcept
    {
        const auto k = coefficients;
        float a = s1[(size_t) channel], b = s2[(size_t) channel];
        for (int i = 0; i < n; ++i)
            data[i] = k.tick (data[i], a, b);
        s1[(size_t) channel] = a;
        s2[(size_t) channel] = b;
    }

    // Channels 0 and 1 in one pass; their recursions are independent and overlap in the core.
    void process (float* left, float* right, int n) noexcept
    {
        const auto k = coefficients;
        float a0 = s1[0], b0 = s2[0], a1 = s1[1], b1 = s2[1];
        for (int i = 0; i < n; ++i)
        {
            left[i] = k.tick (left[i], a0, b0);
            right[i] = k.tick (right[i], a1, b1);
        }
        s1[0] = a0;
        s2[0] = b0;
        s1[1] = a1;
        s2[1] = b1;
    }

    // The framework's block call: every channel of the context, then tiny states flushed to zero.
    template <typename ProcessContext>
    void process (const ProcessContext& context) noexcept
    {
        const auto& input = context.getInputBlock();
        auto& output = context.getOutputBlock();
        const auto channels = output.getNumChannels();
        const auto n = (int) output.getNumSamples();

        if (context.isBypassed)
        {
            output.copyFrom (input);
            return;
        }

        if (channels == 2 && input.getChannelPointer (0) == output.getChannelPointer (0)
            && input.getChannelPointer (1) == output.getChannelPointer (1))
            process (output.getChannelPointer (0), output.getChannelPointer (1), n);
        else
            for (size_t c = 0; c < channels; ++c)
            {
                const float* in = input.getChannelPointer (c);
                float* out = output.getChannelPointer (c);
                const auto k = coefficients;
                float a = s1[c], b = s2[c];
                for (int i = 0; i < n; ++i)
                    out[i] = k.tick (in[i], a, b);
                s1[c] = a;
                s2[c] = b;
            }

        snapToZero();
    }

    void snapToZero() noexcept
    {
        for (auto* states : { &s1, &s2 })
            for (auto& v : *states)
                juce::dsp::util::snapToZero (v);
    }

    std::vector<float> s1 { 0.0f, 0.0f }, s2 { 0.0f, 0.0f };

private:
    // The framework's coefficient formulas, in its precision.
    void update()
    {
        const auto g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * cutoffFrequency / sampleRate));
        const auto r2 = static_cast<float> (1.0 / resonance);
        const auto h = static_cast<float> (1.0 / (1.0 + r2 * g + g * g));
        coefficients.g = g;
        coefficients.h = h;
        coefficients.gPlusR2 = g + r2;
    }

    Coefficients coefficients { 0.0f, 0.0f, 0.0f, Type::lowpass };
    double sampleRate = 44100.0;
    float cutoffFrequency = 1000.0f;
    float resonance = static_cast<float> (1.0 / std::sqrt (2.0));
};
