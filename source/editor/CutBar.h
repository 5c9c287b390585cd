#pragma once

// The control bar's low and high cut: two arrows dragged along a track over a fixed spectrum
// picture, the band between them lit; they drive "cut_lo" and "cut_hi".
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

class CutBar : public juce::Component
{
public:
    explicit CutBar (juce::AudioProcessorValueTreeState& state);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    // Pixel column of a plain 0..1 position on the track.
    int positionToX (float p) const;
    // Track position under a mouse x, clamped to 0..1.
    float xToPosition (float x) const;

    // The arrows never come closer than this while dragged.
    static constexpr float minimumGap = 0.06f;

    float lowPos = 0.0f;
    float highPos = 1.0f;
    int dragging = -1;
    juce::ParameterAttachment lowAttachment;
    juce::ParameterAttachment highAttachment;
    // Around each arrow drag, for the undo history.
    std::function<void()> onGestureStart, onGestureEnd;

private:
    void positionChanged (float& position, float value);
    void moveDraggedArrow (float x);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CutBar)
};
