/*
 * Runs whichever effect module the slot's type selects on a buffer in place, then steers the
 * result back towards the loudness it came in with. The path is process(), which takes or measures
 * the input's sum of squares, then runModule(), which copies the slot's controls into the module
 * and runs it, then matchLevel(), which ramps a gain over the result. The sum of squares each step
 * returns lets the next slot skip its own measurement. prepare() has to come first, since
 * matchLevel() divides by the sample rate stored there.
 */
#include "chain/ModuleSlot.h"

#include "dsp/VectorMath.h"
#include "modules/ModuleControls.h"

#include <cmath>

namespace
{
// The channels in pairs, as the level match's ramp measures them.
double energy (const juce::AudioBuffer<float>& buffer)
{
    // JUCE's cleared flag means every sample is zero, so the sum is known without reading any.
    if (buffer.hasBeenCleared())
        return 0.0;

    const int channels = buffer.getNumChannels(), samples = buffer.getNumSamples();
    double sum = 0.0;
    for (int c = 0; c < channels; c += 2)
    {
        const double first = VectorMath::sumOfSquares (buffer.getReadPointer (c), samples);
        // The last channel of an odd count has no partner: with three channels the loop adds 0 and
        // 1 together, then 2 alone.
        sum += c + 1 < channels ? first + VectorMath::sumOfSquares (buffer.getReadPointer (c + 1), samples) : first;
    }
    return sum;
}

// For module fields that are assigned directly, where no setter stands between the parameter and
// the module.
float clamp01 (float v) { return juce::jlimit (0.0f, 1.0f, v); }

// Written as "greater than" so that a NaN tempo also fails the test and gives 120, as zero and
// negative tempos do.
double tempoOrDefault (double bpm) { return bpm > 1.0 ? bpm : 120.0; }
} // namespace

void ModuleSlot::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    levelGainStart = 1.0f;
    levelGain = 1.0f;

    // Every module is prepared, not just the selected one, because a type change during playback
    // only resets the new module. The loop starts at 1 as Empty has no module; each later type
    // needs a case in module(), whose result is used here unchecked.
    for (int t = 1; t < numModuleTypes; ++t)
        module (t)->prepare (spec);
}

IEffect* ModuleSlot::module (int moduleType)
{
    switch ((ModuleType) moduleType)
    {
        case ModuleType::Empty:
            return nullptr;
        case ModuleType::Drive:
            return &drive;
        case ModuleType::Tremolo:
            return &wobble;
        case ModuleType::Digital:
            return &digital;
        case ModuleType::Tape:
            return &tape;
        case ModuleType::Filter:
            return &filter;
        case ModuleType::Delay:
            return &delay;
        case ModuleType::Reverb:
            return &reverb;
        case ModuleType::Reverse:
            return &reverse;
        case ModuleType::Galaxy:
            return &galaxy;
        case ModuleType::Chorus:
            return &chorus;
        case ModuleType::EQ:
            return &eq;
        case ModuleType::Wah:
            return &wah;
        case ModuleType::Phaser:
            return &phaser;
        case ModuleType::HalfTime:
            return &halfTime;
        case ModuleType::Exciter:
            return &exciter;
        case ModuleType::BoomBap:
            return &sampler;
    }
    // Reached by numbers that match no case. The pointers returned above stay owned by the slot.
    return nullptr;
}

// Acts on the type held now, so a caller changing the type must assign it first; otherwise the
// module being left is reset and the new one starts with old audio in its memory.
void ModuleSlot::resetActive()
{
    if (type >= 1 && type < numModuleTypes)
        module (type)->reset();
}

void ModuleSlot::process (juce::AudioBuffer<float>& buffer) { process (buffer, -1.0); }

double ModuleSlot::process (juce::AudioBuffer<float>& buffer, double knownEnergy)
{
    // The audio is untouched here, so the caller's figure still describes it and can be handed on.
    if (type < 1 || type >= numModuleTypes || muted)
        return knownEnergy;

    // Has to happen before runModule(), which overwrites the buffer. Zero is a valid known energy
    // (silence); only negative values cause a measurement.
    const double inputEnergy = knownEnergy >= 0.0 ? knownEnergy : energy (buffer);
    runModule (buffer);

    // The tremolo's level swing is the effect itself.
    if ((ModuleType) type == ModuleType::Tremolo)
        return -1.0;

    return matchLevel (buffer, inputEnergy);
}

// The dispatch table: one case per type maps the slot's four controls onto its module, through
// the control table where the slot rather than the module does the mapping.
void ModuleSlot::runModule (juce::AudioBuffer<float>& buffer)
{
    // All settings are written again on each block, before the module's process() call, so a
    // module never runs on the values of an earlier block.
    const auto t = (ModuleType) type;
    const auto plays = effectiveStyle (t, style);
    auto value = [t] (SlotControl control, float normalised)
    { return controlValue (t, control, normalised); };

    switch (t)
    {
        case ModuleType::Empty:
            return;

        case ModuleType::Drive:
            drive.style = plays;
            drive.setDrive (amount);
            drive.tone = clamp01 (p1);
            drive.setMix (p2);
            drive.process (buffer);
            return;

        case ModuleType::Tremolo:
            wobble.style = plays;
            wobble.setDepth (amount);
            wobble.rateHz = value (SlotControl::p1, p1);
            wobble.shape = clamp01 (p2);
            wobble.process (buffer);
            return;

        case ModuleType::Digital:
            digital.setAmount (amount);
            digital.setBits (p1);
            digital.setRate (p2);
            digital.process (buffer);
            return;

        case ModuleType::Tape:
            tape.setAmount (amount);
            tape.flutter = clamp01 (p1);
            tape.setTone (p2);
            tape.process (buffer);
            return;

        case ModuleType::Filter:
            filter.style = plays;
            filter.setFreq (amount);
            filter.reso = clamp01 (p1);
            filter.drive = clamp01 (p2);
            filter.process (buffer);
            return;

        // Time and feedback take both free controls, so the damping frequency is fixed here.
        case ModuleType::Delay:
            delay.setSend (amount);
            delay.timeMs = value (SlotControl::p1, p1);
            delay.feedback = value (SlotControl::p2, p2);
            delay.dampHz = 6400.0f;
            delay.process (buffer);
            return;

        case ModuleType::Reverb:
            reverb.setStyle (plays);
            reverb.setSend (amount);
            reverb.setSize (p1);
            reverb.setTone (p2);
            reverb.process (buffer);
            return;

        // The tempo, position and play state are the ones the processor put in the slot for this
        // block, or for this piece of a block it had to split.
        case ModuleType::Reverse:
            reverse.setMix (amount);
            reverse.len = clamp01 (p1);
            reverse.fade = clamp01 (p2);
            reverse.bpm = tempoOrDefault (hostBpm);
            reverse.blockPpq = hostPpq;
            reverse.hostPlaying = hostPlaying;
            reverse.process (buffer);
            return;

        case ModuleType::Galaxy:
            galaxy.style = plays;
            galaxy.setMix (amount);
            galaxy.setTime (p1);
            galaxy.setFeedback (p2);
            galaxy.process (buffer);
            return;

        case ModuleType::Chorus:
            chorus.style = plays;
            chorus.setMix (amount);
            chorus.rateScale = value (SlotControl::p1, p1);
            chorus.depthScale = value (SlotControl::p2, p2);
            chorus.process (buffer);
            return;

        case ModuleType::EQ:
            eq.style = plays;
            eq.setMix (amount);
            eq.freqScale = value (SlotControl::p1, p1);
            eq.peak = clamp01 (p2);
            eq.process (buffer);
            return;

        case ModuleType::Wah:
            wah.style = plays;
            wah.mix = clamp01 (amount);
            wah.reso = clamp01 (p1);
            wah.range = clamp01 (p2);
            wah.bpm = tempoOrDefault (hostBpm);
            wah.blockPpq = hostPpq;
            wah.hostPlaying = hostPlaying;
            wah.process (buffer);
            return;

        // The style picks an even number of stages: 0 gives 2, 3 gives 8.
        case ModuleType::Phaser:
            phaser.stages = 2 * (plays + 1);
            phaser.mix = clamp01 (amount);
            phaser.rate = clamp01 (p1);
            phaser.feedback = clamp01 (p2);
            phaser.process (buffer);
            return;

        case ModuleType::HalfTime:
            halfTime.style = plays;
            halfTime.mix = clamp01 (amount);
            halfTime.smooth = clamp01 (p1);
            halfTime.tone = clamp01 (p2);
            halfTime.bpm = tempoOrDefault (hostBpm);
            halfTime.blockPpq = hostPpq;
            halfTime.hostPlaying = hostPlaying;
            halfTime.process (buffer);
            return;

        case ModuleType::Exciter:
            exciter.style = plays;
            exciter.setAmount (amount);
            exciter.setFreq (p1);
            exciter.setDrive (p2);
            exciter.process (buffer);
            return;

        case ModuleType::BoomBap:
            sampler.style = plays;
            sampler.setAmount (amount);
            sampler.setGrit (p1);
            sampler.setTone (p2);
            sampler.process (buffer);
            return;
    }
}

double ModuleSlot::matchLevel (juce::AudioBuffer<float>& buffer, double inputEnergy)
{
    const int channels = buffer.getNumChannels();
    const int samples = buffer.getNumSamples();
    // At least 1, so an empty block gives an RMS of 0 instead of a division by zero.
    const double count = (double) std::max (1, channels * samples);
    const float inputRms = std::sqrt ((float) (inputEnergy / count));
    const float outputRms = std::sqrt ((float) (energy (buffer) / count));

    // Holding the present gain is the fallback: when input or output is nearly silent the ratio
    // means little, and an effect's tail after the input stops would be pushed down to 0.25. The
    // output is measured before the gain is applied, so the ratio is the whole gain wanted, not a
    // correction to the last one. RMS 0.1 in and 0.2 out gives 0.5; 0.1 in and 0.05 out gives 2,
    // limited to 1.4.
    float target = levelGain;
    if (outputRms > 0.00001f && inputRms > 0.0001f)
        target = juce::jlimit (0.25f, 1.4f, inputRms / outputRms);

    // Turning down is fast so a boost never lingers; turning up is slow so it never pumps.
    const double tau = levelGain > target ? 0.03 : 0.35;
    // One-pole smoothing scaled by the block's duration, so the speed doesn't depend on the block
    // size. For 480 samples at 48 kHz (10 ms), k is about 0.72 going down and 0.97 going up: a
    // gain of 1 with target 0.5 falls to about 0.86 in this block.
    const auto k = (float) std::exp (-(double) samples / sampleRate / tau);
    levelGain = levelGain + (target - levelGain) * (1.0f - k);

    // The ramp and the measure of its result in one pass: that measure is the next slot's input.
    double rampedEnergy = 0.0;
    // A cleared buffer stays silent under any gain, and asking for a write pointer would drop its
    // cleared flag.
    if (! buffer.hasBeenCleared())
        for (int c = 0; c < channels; c += 2)
            rampedEnergy += VectorMath::rampAndSumOfSquares (buffer.getWritePointer (c), c + 1 < channels ? buffer.getWritePointer (c + 1) : nullptr, samples, levelGainStart, levelGain - levelGainStart);

    // The next ramp starts where this one ended, so the gain has no step at the block boundary.
    levelGainStart = levelGain;
    return rampedEnergy;
}
