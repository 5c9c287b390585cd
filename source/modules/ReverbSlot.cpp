/*
 * Adds a reverb on top of the dry signal: the input is low-cut, pre-delayed, reverberated and
 * scaled by a smoothed send, and the spring voice adds a dispersing echo before the reverb and a
 * low-pass and saturation after it. prepare must run before process, which picks a path by
 * pre-delay, channel count and voice. The setters for style, size and tone only store a value and
 * raise paramsDirty; the next block with an audible send applies them. The paths share wetBuffer,
 * sendRamp, the delays and the filter states, so runs must be handled in time order.
 */
#include "modules/ReverbSlot.h"

#include "dsp/TptFilterQuad.h"
#include "dsp/VectorMath.h"
#include "modules/ModuleHelpers.h"

namespace
{
constexpr float twoPi = juce::MathConstants<float>::twoPi;
constexpr double sendRampSeconds = 0.02;
constexpr double maximumPreDelaySeconds = 0.2;
// Only an upper bound for the buffer: the modulated delay peaks at 0.008 + 0.0016 = 0.0096 s, so
// the clamp in split does not cut into the sweep.
constexpr double maximumSpringDelaySeconds = 0.05;
constexpr float springLfoHz = 0.7f;
constexpr float springDelaySeconds = 0.008f;
constexpr float springDepthSeconds = 0.0016f;

// The reverb's side filter (CombReverbTank::SideFilter): its states from a quad's and back, and
// one with `first` in lanes 0 and 1 and `second` in lanes 2 and 3.
void setState (CombReverbTank::SideFilter& side, const TptFilterQuad::State& state)
{
    std::copy (state.s1, state.s1 + 4, side.s1);
    std::copy (state.s2, state.s2 + 4, side.s2);
}

TptFilterQuad::State stateOf (const CombReverbTank::SideFilter& side)
{
    TptFilterQuad::State state;
    std::copy (side.s1, side.s1 + 4, state.s1);
    std::copy (side.s2, side.s2 + 4, state.s2);
    return state;
}

// Packs two stereo filters into one four-lane filter, so that both can step together inside the
// reverb's loop.
CombReverbTank::SideFilter sideFilter (const TptFilter::Coefficients& first, const TptFilter::Coefficients& second, const TptFilterQuad::State& state)
{
    CombReverbTank::SideFilter side;
    for (int k = 0; k < 4; ++k)
    {
        const auto& c = k < 2 ? first : second;
        side.g[k] = c.g;
        side.h[k] = c.h;
        side.gPlusR2[k] = c.gPlusR2;
        // The response is chosen by factors of 1 or 0 instead of a branch per sample; a low-pass
        // has both at 0.
        side.high[k] = c.type == TptFilter::Type::highpass ? 1.0f : 0.0f;
        side.band[k] = c.type == TptFilter::Type::bandpass ? 1.0f : 0.0f;
    }
    setState (side, state);
    return side;
}

// The first `lanes` of n frames of four, from streams and back.
template <size_t lanes>
void toFrames (const float* const (&streams)[lanes], float* frames, int n)
{
    // Lane k of frame i sits at 4 * i + k. Lanes beyond the given streams keep what they held:
    // with two lanes, frame 3 writes 12 and 13 and leaves 14 and 15 alone.
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < lanes; ++k)
            frames[4 * i + (int) k] = streams[k][i];
}

template <size_t lanes>
void fromFrames (const float* frames, float* const (&streams)[lanes], int n)
{
    for (int i = 0; i < n; ++i)
        for (size_t k = 0; k < lanes; ++k)
            streams[k][i] = frames[4 * i + (int) k];
}

// Style values outside the table fall to the last voice, as the slot maps them.
const ReverbSlot::Voice& voiceFor (int style)
{
    return ReverbSlot::voices[(size_t) juce::jlimit (0, (int) ReverbSlot::voices.size() - 1, style)];
}
} // namespace

// Lays the channels' lines end to end in one buffer. The extra sample gives the longest delay a
// slot apart from the one being written.
void ReverbSlot::SpringDelay::prepare (int channelCount, int maximumDelay)
{
    channels = channelCount;
    size = std::max (4, maximumDelay + 1);
    buffer.assign ((size_t) (channels * size), 0.0f);
    reset();
}

void ReverbSlot::SpringDelay::reset()
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    position = {};
}

// Splits each delay into whole samples and a fraction for linear interpolation, once for both
// channels. The clamp to size - 1 lets pushAndPop bring any index back into the line with a single
// subtraction of size.
void ReverbSlot::SpringDelay::split (const float* delays, int* whole, float* frac, int n) const noexcept
{
    const auto longest = (float) (size - 1);
    for (int i = 0; i < n; ++i)
    {
        const float d = juce::jlimit (0.0f, longest, delays[i]);
        // Not negative after the clamp, so truncation is the floor.
        whole[i] = static_cast<int> (d);
        frac[i] = d - (float) whole[i];
    }
}

// Writes each input sample and reads the delayed one, interpolated between neighbours. The write
// position moves downwards, so older samples lie at higher indices. Needs at least one sample,
// because whole[0] is read before the loop, and no more channels than were prepared.
template <int numChannels>
void ReverbSlot::SpringDelay::pushAndPop (const float (*in)[chunk], float (*out)[chunk], const int* whole, const float* frac, int n) noexcept
{
    // With one channel the second entries repeat the first, which keeps the pointer and the index
    // inside the buffer.
    float* line[2] { buffer.data(), buffer.data() + (numChannels - 1) * size };
    int at[2] { position[0], position[(size_t) numChannels - 1] };

    // Sample i reads from its write position plus whole[i]; over a stretch from sample j written
    // from position p, that is p + j + (whole[i] - i), which these bound.
    int lowest = whole[0], highest = whole[0];
    for (int i = 1; i < n; ++i)
    {
        lowest = std::min (lowest, whole[i] - i);
        highest = std::max (highest, whole[i] - i);
    }

    // Works in stretches that end where a write position reaches 0. From position 2, five samples
    // split into three written at 2, 1, 0 and two written at size - 1 and size - 2.
    for (int i = 0; i < n;)
    {
        // A stretch in which no write position wraps.
        int run = n - i;
        for (int c = 0; c < numChannels; ++c)
            run = std::min (run, at[c] + 1);

        // Where no read of the stretch wraps, or every one does, the reads need no tests.
        int offset[2] {};
        // Take size 100 and ten samples of delay 30, so lowest is 21 and highest 30. From position
        // 50 no read wraps (50 + 30 + 1 < 100); from 80 every read does (80 + 21 >= 100), so the
        // offset is -100; from 75 the reads run from 105 down to 96 and need the tests. The bounds
        // cover all n samples, so a stretch may be tested needlessly but is never left untested
        // wrongly.
        bool uniform = true;
        for (int c = 0; c < numChannels; ++c)
        {
            const int base = at[c] + i;
            if (base + lowest >= size)
                offset[c] = -size;
            else
                uniform = uniform && base + highest + 1 < size;
        }

        if (uniform)
            for (int k = 0; k < run; ++k)
                for (int c = 0; c < numChannels; ++c)
                {
                    const int p = at[c] - k;
                    // The write comes before the read, so a delay below one sample finds the
                    // current input.
                    line[c][p] = in[c][i + k];
                    const float* read = line[c] + p + whole[i + k] + offset[c];
                    out[c][i + k] = read[0] + frac[i + k] * (read[1] - read[0]);
                }
        else
            for (int k = 0; k < run; ++k)
                for (int c = 0; c < numChannels; ++c)
                {
                    const int p = at[c] - k;
                    line[c][p] = in[c][i + k];
                    const int index = p + whole[i + k];
                    const int index1 = index >= size ? index - size : index;
                    // The second neighbour wraps on its own: with whole[i] at size - 1 and p at 0,
                    // index is the last slot and index + 1 goes back to 0.
                    const int index2 = index + 1 >= size ? index + 1 - size : index + 1;
                    const float value1 = line[c][index1];
                    const float value2 = line[c][index2];
                    out[c][i + k] = value1 + frac[i + k] * (value2 - value1);
                }
        i += run;
        for (int c = 0; c < numChannels; ++c)
        {
            at[c] -= run;
            if (at[c] < 0)
                at[c] += size;
        }
    }
    for (int c = 0; c < numChannels; ++c)
        position[(size_t) c] = at[c];
}

// Sizes everything for one or two channels and applies the current voice. The rate must be stored
// first, since the delay lengths and applyStyle's cutoff limits are worked out from it.
void ReverbSlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    numChannels = ModuleHelpers::stateChannels (spec);

    const auto narrowed = ModuleHelpers::narrowedSpec (spec);
    reverb.prepare (narrowed);
    highPass.prepare (narrowed);
    highPass.setType (juce::dsp::StateVariableTPTFilterType::highpass);
    lowPass.prepare (narrowed);
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    preDelay.prepare (narrowed);
    preDelay.setMaximumDelayInSamples ((int) (maximumPreDelaySeconds * sampleRate));
    springDelay.prepare ((int) narrowed.numChannels, (int) (maximumSpringDelaySeconds * sampleRate) + 4);

    std::array<int, springStageLengths.size()> lengths {};
    // The stage lengths are given in samples at 44.1 kHz and scaled to keep their time: 100
    // samples become 109 at 48 kHz.
    for (size_t s = 0; s < lengths.size(); ++s)
        lengths[s] = (int) std::round (springStageLengths[s] * sampleRate / 44100.0);
    springAllpass.setLengths (lengths, 0.6f);

    // Sized only here, and process writes as many samples of it as the block has, so
    // maximumBlockSize is the limit for a block.
    wetBuffer.setSize (numChannels, (int) spec.maximumBlockSize);
    sendRamp.assign (spec.maximumBlockSize, 0.0f);
    send.reset (sampleRate, sendRampSeconds);
    ModuleHelpers::snap (send);
    // Called directly, not left to paramsDirty: a new sample rate changes the cutoff limits even
    // when no setter has changed a value.
    applyStyle();
    reset();
}

// Empties the signal memory and restarts the spring's LFO; the send level and the chosen style,
// size and tone stay.
void ReverbSlot::reset()
{
    reverb.reset();
    highPass.reset();
    lowPass.reset();
    preDelay.reset();
    springDelay.reset();

    springAllpass.reset();

    springLfoPhase = 0.0f;
}

void ReverbSlot::setSend (float v) { ModuleHelpers::setTarget (send, juce::jlimit (0.0f, 1.0f, v)); }

// Raises the flag only for a real change, so a host may repeat the same value every block without
// the reverb's parameters being worked out again.
template <typename T>
void ReverbSlot::change (T& field, T value)
{
    if (value != field)
    {
        field = value;
        paramsDirty = true;
    }
}

void ReverbSlot::setStyle (int v) { change (style, v); }

void ReverbSlot::setSize (float v) { change (size, juce::jlimit (0.0f, 1.0f, v)); }

void ReverbSlot::setTone (float v) { change (tone, juce::jlimit (0.0f, 1.0f, v)); }

// Turns style, size and tone into settings for the reverb and both filters. Size shifts the
// voice's room by at most 0.2 either way: 0.8 adds (0.8 - 0.5) * 0.4 = 0.12. Tone always sets the
// low-pass, which only the spring voice runs, and sets the damping only for voices that ask for
// it.
void ReverbSlot::applyStyle()
{
    const auto& voice = voiceFor (style);
    preDelayMs = voice.preDelayMs;

    const float damping = voice.dampingFollowsTone ? 1.0f - tone : voice.fixedDamping;
    const float roomSize = (size - 0.5f) * 0.4f + voice.roomBase;

    CombReverb::Parameters parameters;
    parameters.roomSize = juce::jlimit (0.0f, 1.0f, roomSize);
    parameters.damping = juce::jlimit (0.0f, 1.0f, damping);
    parameters.wetLevel = 1.0f / 3.0f;
    // The dry signal stays in the caller's buffer and the wet one is added to it, so any dry share
    // here would be heard twice.
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);

    // Below about 13 kHz sampling the tone range passes Nyquist, where the filter blows up; the
    // low cut does so only at host rates of a few hundred hertz.
    highPass.setCutoffFrequency (std::min (voice.lowCutHz, 0.49f * (float) sampleRate));
    // At a rate of 8 kHz the ceiling is 0.49 * 8000 = 3920 Hz.
    lowPass.setCutoffFrequency (std::min (toneLowHz + toneSpanHz * tone, 0.49f * (float) sampleRate));
    paramsDirty = false;
}

void ReverbSlot::process (juce::AudioBuffer<float>& buffer)
{
    // The tails decay for seconds; keep them out of denormal territory.
    juce::ScopedNoDenormals noDenormals;
    int n = buffer.getNumSamples();

    // An idle send freezes the slot: the delays, filters and tail keep their contents and go on
    // from there when the send rises. Parameter changes wait in paramsDirty until then.
    if (ModuleHelpers::isIdle (send))
    {
        send.skip (n);
        return;
    }

    if (paramsDirty)
        applyStyle();

    // Filled before the return for blocks without channels, so the send's ramp keeps moving with
    // time there too.
    ModuleHelpers::fillRamp (sendRamp, send, n);

    const int channels = ModuleHelpers::activeChannels (buffer, numChannels);
    if (channels == 0 || n == 0)
        return;

    const auto fs = (float) sampleRate;
    preDelay.setDelay (fs * 0.001f * preDelayMs);
    const bool spring = voiceFor (style).spring;

    // With a pre-delay of a run or more, a run's reverb input left the low cut in earlier runs:
    // the run is reverberated first, and in stereo the low cut of its input (and the spring
    // voice's low-pass of its output) steps in the combs' loop as the reverb's side filter, the
    // recursions overlapping.
    const int gap = (int) preDelay.getDelay();
    // With less than a whole sample of pre-delay, the reverb needs input that is low-cut in the
    // same run, so nothing can be read ahead.
    if (gap < 1)
    {
        processInOrder (buffer, n, channels, spring);
        buffer.setNotClear();
        return;
    }

    // A run no longer than the gap reads only samples pushed before it began: with a gap of 10,
    // the tenth sample of a run still needs input from just before the run.
    const int run = std::min (gap, chunk);
    const auto cut = highPass.getCoefficients();
    const auto smooth = lowPass.getCoefficients();
    float cut1[2] {}, cut2[2] {}, smooth1[2] {}, smooth2[2] {};
    // The paths below step the filters by hand on these copies, which go back into the filters at
    // the end of the block.
    for (int c = 0; c < channels; ++c)
    {
        cut1[c] = highPass.s1[(size_t) c];
        cut2[c] = highPass.s2[(size_t) c];
        smooth1[c] = lowPass.s1[(size_t) c];
        smooth2[c] = lowPass.s2[(size_t) c];
    }

    if (channels == 2)
    {
        if (spring)
            stereoSpringInRuns (buffer, n, run, cut1, cut2, smooth1, smooth2);
        else
            stereoInRuns (buffer, n, run, cut1, cut2);
        // Skips the loop below, which is left for one channel, but still reaches the write-back of
        // the filter states.
        n = 0;
    }

    for (int start = 0; start < n; start += run)
    {
        const int length = std::min (run, n - start);
        for (int c = 0; c < channels; ++c)
            preDelay.popAhead (c, wetBuffer.getWritePointer (c, start), length);

        if (spring)
            springStage (start, length, channels);

        auto wet = juce::dsp::AudioBlock<float> (wetBuffer).getSubsetChannelBlock (0, (size_t) channels).getSubBlock ((size_t) start, (size_t) length);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (wet));

        // The buffer is input and output at once, so the low cut must read the dry run before the
        // wet signal is added to it.
        float filtered[2][chunk];
        float* dry[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (channels - 1, start) };
        float* reverberated[2] { wetBuffer.getWritePointer (0, start), wetBuffer.getWritePointer (channels - 1, start) };
        if (spring)
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    filtered[c][i] = cut.tickAs<TptFilter::Type::highpass> (dry[c][i], cut1[c], cut2[c]);
                    reverberated[c][i] = smooth.tickAs<TptFilter::Type::lowpass> (reverberated[c][i], smooth1[c], smooth2[c]);
                }
        else
            for (int i = 0; i < length; ++i)
                for (int c = 0; c < channels; ++c)
                    filtered[c][i] = cut.tickAs<TptFilter::Type::highpass> (dry[c][i], cut1[c], cut2[c]);

        for (int c = 0; c < channels; ++c)
        {
            preDelay.push (c, filtered[c], length);
            if (! spring)
                for (int i = 0; i < length; ++i)
                    dry[c][i] += reverberated[c][i] * sendRamp[(size_t) (start + i)];
        }
        if (spring)
            sendSpringRun (buffer, start, length, channels);
    }

    // Tiny states flushed once per block, as the filters' block calls do.
    for (int c = 0; c < channels; ++c)
    {
        // The low-pass state goes back only for the spring voice; the other voices never step it.
        highPass.s1[(size_t) c] = cut1[c];
        highPass.s2[(size_t) c] = cut2[c];
        if (spring)
        {
            lowPass.s1[(size_t) c] = smooth1[c];
            lowPass.s2[(size_t) c] = smooth2[c];
        }
    }
    highPass.snapToZero();
    if (spring)
        lowPass.snapToZero();

    buffer.setNotClear();
}

// Handles stereo spring blocks with the low-pass one run behind: a run's reverb output exists only
// after the combs' loop, so it is low-passed during the next run's loop, next to that run's low
// cut. With n = 100 and run = 40 the lengths are 40, 40 and 20; the last loop pass finishes the
// second run, and the code after the loop finishes the third. Needs n of at least 1, or no run
// would be waiting at the end.
void ReverbSlot::stereoSpringInRuns (juce::AudioBuffer<float>& buffer, int n, int run, float* cut1, float* cut2, float* smooth1, float* smooth2)
{
    // Lanes 0 and 1: the low cut of the dry input; 2 and 3: the low-pass of the reverberated run.
    constexpr int lowCut = 0, lowPassed = 1;
    const auto cut = highPass.getCoefficients(), smooth = lowPass.getCoefficients();
    auto side = sideFilter (cut, smooth, { { cut1[0], cut1[1], smooth1[0], smooth1[1] }, { cut2[0], cut2[1], smooth2[0], smooth2[1] } });
    float frames[4 * (chunk + 1)] {}, filteredFrames[4 * (chunk + 1)];
    side.in = frames;
    side.out = filteredFrames;
    // Filler for lanes without samples of their own, and somewhere for their output to go.
    float filler[chunk] {}, spill[chunk];
    float* wet[2] { wetBuffer.getWritePointer (0), wetBuffer.getWritePointer (1) };
    // The run that has been reverberated but not yet low-passed.
    int waiting = -1, waitingLength = 0;

    for (int start = 0; start < n; start += run)
    {
        const int length = std::min (run, n - start);
        for (int c = 0; c < 2; ++c)
            preDelay.popAhead (c, wet[c] + start, length);
        springStage (start, length, 2);

        float filtered[2][chunk];
        // False only in the first run, when no reverberated samples wait yet.
        const bool smoothing = waiting >= 0;
        const float* in[4] { buffer.getReadPointer (0, start), buffer.getReadPointer (1, start), smoothing ? wet[0] + waiting : filler, smoothing ? wet[1] + waiting : filler };
        float* out[4] { filtered[0], filtered[1], smoothing ? wet[0] + waiting : spill, smoothing ? wet[1] + waiting : spill };
        // In the first run the low-pass lanes step on filler, which would decay the state carried
        // over from the last block; this copy puts it back.
        const auto held = stateOf (side);
        side.count = smoothing ? std::min (length, waitingLength) : length;
        toFrames<4> (in, frames, side.count);

        auto block = juce::dsp::AudioBlock<float> (wetBuffer).getSubsetChannelBlock (0, 2).getSubBlock ((size_t) start, (size_t) length);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block), &side);
        fromFrames<4> (filteredFrames, out, side.count);

        TptFilterQuad filters (cut, smooth, stateOf (side));
        if (! smoothing)
            filters.restore (lowPassed, held);
        else if (waitingLength > length)
        {
            // A short last run: the rest of the waiting one's low-pass alone.
            const auto cutHeld = filters.state();
            // The low-cut lanes have no input left here and run on filler, so their state is saved
            // before and restored after.
            const float* rest[4] { filler, filler, in[2], in[3] };
            float* restOut[4] { spill, spill, out[2], out[3] };
            filters.run (rest, restOut, length, waitingLength);
            filters.restore (lowCut, cutHeld);
        }
        setState (side, filters.state());

        for (int c = 0; c < 2; ++c)
            preDelay.push (c, filtered[c], length);
        // Safe to overwrite the buffer here, as the waiting run's dry input went through the low
        // cut one pass earlier.
        if (smoothing)
            sendSpringRun (buffer, waiting, waitingLength, 2);
        waiting = start;
        waitingLength = length;
    }

    // The last run still lacks its low-pass, saturation and send. No low cut is due any more, so
    // its lanes run on filler and get their state back.
    TptFilterQuad filters (cut, smooth, stateOf (side));
    const auto cutHeld = filters.state();
    const float* rest[4] { filler, filler, wet[0] + waiting, wet[1] + waiting };
    float* restOut[4] { spill, spill, wet[0] + waiting, wet[1] + waiting };
    filters.run (rest, restOut, 0, waitingLength);
    filters.restore (lowCut, cutHeld);
    sendSpringRun (buffer, waiting, waitingLength, 2);

    const auto last = filters.state();
    for (int c = 0; c < 2; ++c)
    {
        // Lanes 0 and 1 return to the low cut and lanes 2 and 3 to the low-pass, the order in
        // which sideFilter was given them.
        cut1[c] = last.s1[c];
        cut2[c] = last.s2[c];
        smooth1[c] = last.s1[2 + c];
        smooth2[c] = last.s2[2 + c];
    }
}

void ReverbSlot::stereoInRuns (juce::AudioBuffer<float>& buffer, int n, int run, float* cut1, float* cut2)
{
    // Lanes 0 and 1 of the side filter: the low cut of the dry input; 2 and 3 run on silence and
    // stay silent.
    const auto cut = highPass.getCoefficients();
    auto side = sideFilter (cut, cut, { { cut1[0], cut1[1], 0.0f, 0.0f }, { cut2[0], cut2[1], 0.0f, 0.0f } });
    // The zero fill keeps lanes 2 and 3 silent, since toFrames<2> writes only the first two.
    float frames[4 * (chunk + 1)] {}, filteredFrames[4 * (chunk + 1)];
    side.in = frames;
    side.out = filteredFrames;

    for (int start = 0; start < n; start += run)
    {
        const int length = std::min (run, n - start);
        float* wet[2] { wetBuffer.getWritePointer (0, start), wetBuffer.getWritePointer (1, start) };
        float* dry[2] { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        for (int c = 0; c < 2; ++c)
            preDelay.popAhead (c, wet[c], length);

        // Copies the dry run out before the loop below adds the wet signal to the same samples.
        toFrames<2> ({ dry[0], dry[1] }, frames, length);
        side.count = length;
        auto block = juce::dsp::AudioBlock<float> (wetBuffer).getSubsetChannelBlock (0, 2).getSubBlock ((size_t) start, (size_t) length);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block), &side);
        float filtered[2][chunk];
        fromFrames<2> (filteredFrames, { filtered[0], filtered[1] }, length);

        for (int c = 0; c < 2; ++c)
        {
            preDelay.push (c, filtered[c], length);
            for (int i = 0; i < length; ++i)
                dry[c][i] += wet[c][i] * sendRamp[(size_t) (start + i)];
        }
    }

    for (int c = 0; c < 2; ++c)
    {
        // The side filter carried its state from run to run, so it now holds the low cut's state
        // at the end of the block.
        cut1[c] = side.s1[c];
        cut2[c] = side.s2[c];
    }
}

// Saturates before scaling, so the send level changes the loudness but not the distortion. The
// ramp is indexed by position in the block, so a run added one pass late still gets its own send
// values.
void ReverbSlot::sendSpringRun (juce::AudioBuffer<float>& buffer, int start, int length, int channels)
{
    for (int c = 0; c < channels; ++c)
    {
        float* wet = wetBuffer.getWritePointer (c, start);
        float* dry = buffer.getWritePointer (c, start);
        saturate (wet, length);
        for (int i = 0; i < length; ++i)
            dry[i] += wet[i] * sendRamp[(size_t) (start + i)];
    }
}

// Runs each stage over the whole block in signal order, using the filters' own states, so process
// has nothing to write back afterwards. The dry input stays in the buffer while a copy becomes the
// wet signal.
void ReverbSlot::processInOrder (juce::AudioBuffer<float>& buffer, int n, int channels, bool spring)
{
    ModuleHelpers::copyDry (wetBuffer, buffer, channels, n);
    auto wet = juce::dsp::AudioBlock<float> (wetBuffer).getSubsetChannelBlock (0, (size_t) channels).getSubBlock (0, (size_t) n);
    const juce::dsp::ProcessContextReplacing<float> context (wet);

    highPass.process (context);
    for (int c = 0; c < channels; ++c)
        preDelay.pushAndPop (c, wetBuffer.getWritePointer (c), n);

    // Cut into pieces because springStage's scratch arrays hold one chunk.
    if (spring)
        for (int start = 0; start < n; start += chunk)
            springStage (start, std::min (chunk, n - start), channels);

    reverb.process (context);

    if (spring)
    {
        lowPass.process (context);
        for (int c = 0; c < channels; ++c)
            saturate (wetBuffer.getWritePointer (c), n);
    }

    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* in = wetBuffer.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            out[i] += in[i] * sendRamp[(size_t) i];
    }
}

// Replaces a run of wetBuffer with a mix of its dispersed signal and a modulated echo of that. The
// LFO moves on once per sample, not per channel, so runs must come in order and each only once. At
// 48 kHz the delay swings around 384 samples by 76.8, from 307.2 to 460.8.
void ReverbSlot::springStage (int start, int length, int channels)
{
    const auto fs = (float) sampleRate;
    const float lfoIncrement = twoPi * springLfoHz / fs;

    // The modulated delay of every sample, shared by both channels.
    float modulated[chunk], sines[chunk], frac[chunk];
    int whole[chunk];
    for (int i = 0; i < length; ++i)
    {
        sines[i] = springLfoPhase;
        springLfoPhase += lfoIncrement;
        if (springLfoPhase > twoPi)
            springLfoPhase -= twoPi;
    }
    VectorMath::sin (sines, sines, length);
    for (int i = 0; i < length; ++i)
        modulated[i] = springDelaySeconds * fs + sines[i] * springDepthSeconds * fs;
    springDelay.split (modulated, whole, frac, length);

    // The echo needs an array of its own because the mix at the end uses the dispersed signal as
    // well.
    float dispersed[2][chunk], echoed[2][chunk];
    for (int c = 0; c < channels; ++c)
    {
        const float* data = wetBuffer.getReadPointer (c, start);
        std::copy (data, data + length, dispersed[c]);
    }
    float* const stages[2] { dispersed[0], dispersed[1] };

    if (channels == 2)
    {
        springAllpass.process<2> (stages, length);
        springDelay.pushAndPop<2> (dispersed, echoed, whole, frac, length);
    }
    else
    {
        springAllpass.process<1> (stages, length);
        springDelay.pushAndPop<1> (dispersed, echoed, whole, frac, length);
    }

    for (int c = 0; c < channels; ++c)
    {
        float* data = wetBuffer.getWritePointer (c, start);
        // The weights add up to 1, so the mix cannot peak above the louder of its two parts.
        for (int i = 0; i < length; ++i)
            data[i] = 0.35f * echoed[c][i] + 0.65f * dispersed[c][i];
    }
}

// Computes 0.85 * tanh (1.35 * x), in separate passes so that the tanh takes the whole run in one
// call. Quiet samples gain about 1.15, an input of 1 gives about 0.74, and the output stays within
// 0.85 either way.
void ReverbSlot::saturate (float* data, int n)
{
    for (int i = 0; i < n; ++i)
        data[i] = 1.35f * data[i];
    VectorMath::tanh (data, data, n);
    for (int i = 0; i < n; ++i)
        data[i] = 0.85f * data[i];
}
