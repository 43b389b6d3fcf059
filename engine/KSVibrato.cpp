/*
 * Shapes a pitch ratio and a gain for a voice, sample by sample, from a sine scaled by the mod
 * wheel. The modulator runs either a staged automatic course (delay, fade-in, hold, drift to
 * sustain values) or a wheel mode with ramped rate and depths; both end in writeOutputs. The
 * controller keeps its settings in atomics, and blockUpdate carries them to the listed voices on
 * the audio thread. A voice must pass through applyToVoice, which arms it, before KSVoice steps
 * its modulator; removeVoice disarms it again.
 */
#include "engine/KSVibrato.h"

#include "base/CentTable.h"
#include "engine/KSInstrument.h"
#include "engine/KSVoice.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double twoPi = 6.283185307179586;
    constexpr float defaultRate = 6.6666665f;
    constexpr float defaultPitchDepth = 1.0f;  // semitones
    constexpr float defaultVolumeDepth = 6.0f; // dB
}

//==============================================================================
void KSVibratoModulator::Ramp::setTarget (float t, int32_t length) noexcept
{
    // The ramp starts from wherever the value stands, so a new target in mid-ramp causes no jump.
    // A length of 0 becomes 1, which avoids dividing by zero. From 0 to 1 over 4 samples the step
    // is 0.25.
    target = t;
    remaining = std::max (1, length);
    stepSize = (target - current) / (float) remaining;
}

float KSVibratoModulator::Ramp::next() noexcept
{
    if (remaining > 0)
    {
        // The last ramp sample lands exactly on the target.
        current = --remaining == 0 ? target : current + stepSize;
    }
    return current;
}

KSVibratoModulator::KSVibratoModulator (float rate)
{
    CentTable::ensureFilled(); // the pitch ratio is read from it on the audio thread
    this->rate.jumpTo (defaultRate);
    pitchDepthRamp.jumpTo (defaultPitchDepth);
    volumeDepthRamp.jumpTo (defaultVolumeDepth);
    setSampleRate (rate);
}

void KSVibratoModulator::setSampleRate (float newRate) noexcept
{
    sampleRate = newRate > 0.0f ? (double) newRate : 44100.0;
    rampLength = (int32_t) std::floor (sampleRate * 0.1);
    // One-pole coefficient with a time constant of 2000 ms: at 44100 Hz about 0.0000113 of the
    // remaining distance per sample.
    decayCoefficient = (float) (1.0 - std::exp (-1.0 / (sampleRate * 2000.0 * 0.001)));
    setFrequency (frequency);
}

void KSVibratoModulator::setFrequency (double hz) noexcept
{
    frequency = hz;
    phaseIncrement = frequency * twoPi / sampleRate;
}

void KSVibratoModulator::reset() noexcept
{
    // The voice stops calling step once armed is false, but still multiplies its pitch by
    // pitchRatio, so the ratio must go back to 1 here.
    armed = false;
    pitchRatio = 1.0f;
    gain = 1.0f;
    sampleCounter = 0;
    fadeInCounter = 0;
    fadeInFactor = 0.0;
    smoothedWheel = 0.0f;
    phase = 0.0;
}

void KSVibratoModulator::setRateTarget (float hz) noexcept { rate.setTarget (hz, rampLength); }
void KSVibratoModulator::setPitchDepthTarget (float st) noexcept { pitchDepthRamp.setTarget (st, rampLength); }
void KSVibratoModulator::setVolumeDepthTarget (float dB) noexcept { volumeDepthRamp.setTarget (dB, rampLength); }

void KSVibratoModulator::writeOutputs (float pitchSemitones, float volumeDb, double s) noexcept
{
    pitchRatio = ksSemitonesToRatio ((float) (pitchSemitones * s));
    const double dB = volumeDb * s;
    // Decibels to linear gain: 6 dB at s = 1 gives about 1.995.
    gain = dB <= -100.0 ? 0.0f : (float) std::pow (10.0, dB / 20.0);
}

int32_t KSVibratoModulator::step() noexcept
{
    if (mode == automaticMode)
    {
        // Until the delay has passed, the phase stands still and the outputs keep the 1 that
        // applyToVoice gave them.
        if (sampleCounter >= startDelay)
        {
            // Smooths the wheel with a time constant of about 200 samples, since new wheel values
            // arrive in steps from blockUpdate.
            smoothedWheel = 0.005f * wheel + 0.995f * smoothedWheel;
            phase += phaseIncrement;
            if (phase >= twoPi)
                phase -= twoPi;
            // Shifts the sine from -1..1 to 0..1; phase 0 gives 0.5.
            const double s = (std::sin (phase) + 1.0) * 0.5;
            const float w = smoothedWheel;

            if (sampleCounter < attackEnd)
            {
                if (fadeInCounter < fadeInLength)
                    ++fadeInCounter;
                fadeInFactor = (double) fadeInCounter / (double) fadeInLength;
            }
            else if (sampleCounter >= decayStart)
            {
                // Scales and rate glide from the values of applyToVoice toward the sustain values.
                // rate.current is plain state here; its ramp is not advanced in this mode.
                pitchScale += (sustainPitch - pitchScale) * decayCoefficient;
                volumeScale += (sustainVolume - volumeScale) * decayCoefficient;
                rate.current += (sustainRate - rate.current) * decayCoefficient;
                setFrequency (rate.current);
            }

            pitchDepth = (float) (pitchScale * w * fadeInFactor);
            volumeDepth = (float) (volumeScale * w * fadeInFactor);
            writeOutputs (pitchDepth, volumeDepth, s);
        }
    }
    else
    {
        // Asked before next(), which brings remaining to 0 on the last ramp sample; asked
        // afterwards, the final rate would not reach phaseIncrement.
        const bool rateMoving = rate.remaining > 0;
        const float r = rate.next();
        const float pd = pitchDepthRamp.next();
        const float vd = volumeDepthRamp.next();
        if (rateMoving)
            setFrequency (r);

        smoothedWheel = 0.005f * wheel + 0.995f * smoothedWheel;
        const double s = (std::sin (phase) + 1.0) * 0.5;
        phase += phaseIncrement;
        if (phase >= twoPi)
            phase -= twoPi;

        pitchDepth = pd * smoothedWheel;
        volumeDepth = vd * smoothedWheel;
        writeOutputs (pitchDepth, volumeDepth, s);
    }

    return ++sampleCounter;
}

//==============================================================================
KSVibratoControl::KSVibratoControl (KSInstrument& e) : engine (e)
{
    const float defaults[numSettings] = { 100.0f, 6.0f, 150.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.0f, 0.0f };
    for (int i = 0; i < numSettings; ++i)
        settings[(size_t) i].store (defaults[i]);
}

void KSVibratoControl::setSetting (Setting which, float value) noexcept
{
    // The value is stored before its flag is raised, so a blockUpdate that finds the flag reads
    // this value or a newer one. The start, attack and hold times and the mode have no flag:
    // applyToVoice reads them.
    settings[(size_t) which].store (value, std::memory_order_relaxed);
    switch (which)
    {
        case wheelValue: wheelChanged.store (true); break;
        case period: rateChanged.store (true); break;
        case volumeRange: volumeChanged.store (true); break;
        case pitchRange: pitchChanged.store (true); break;
        default: break;
    }
}

void KSVibratoControl::refreshSustainTargets (KSVibratoModulator& m) const noexcept
{
    const float sustain = getSetting (sustainPercent) * 0.01f;
    const float periodMs = std::max (1.0f, getSetting (period));
    const float rate = 1000.0f / periodMs;
    m.sustainPitch = getSetting (pitchRange) * 0.01f * sustain;
    m.sustainVolume = getSetting (volumeRange) * sustain;
    // Less sustain also slows the sine: the divisor is 1 at 100 percent and 1.5 at 0. A 150 ms
    // period at 50 percent gives 6.667 / 1.25 = 5.33 Hz.
    m.sustainRate = rate / (1.5f - 0.5f * sustain);
}

void KSVibratoControl::applyToVoice (KSVoice& voice) noexcept
{
    auto& m = *voice.vibrato;
    const float R = engine.getSampleRate();
    const float periodMs = std::max (1.0f, getSetting (period));
    const float rate = 1000.0f / periodMs;
    const float pitch = getSetting (pitchRange) * 0.01f;
    const float volume = getSetting (volumeRange);

    m.mode = getSetting (autoMode) > 0.5f ? KSVibratoModulator::automaticMode : KSVibratoModulator::wheelMode;
    m.wheel = getSetting (wheelValue);
    m.rate.jumpTo (rate);
    m.pitchDepthRamp.jumpTo (pitch);
    m.volumeDepthRamp.jumpTo (volume);
    m.pitchScale = pitch;
    m.volumeScale = volume;
    refreshSustainTargets (m);

    // A voice already armed keeps its counter and phase, so a second call neither repeats the
    // delay nor makes the sine jump.
    if (! m.armed)
    {
        m.armed = true;
        const float startMs = getSetting (startTime);
        m.startDelay = (int32_t) (startMs * 0.001f * R);
        // The limits add up: 100 ms delay, 300 ms attack and 200 ms hold at 44100 Hz give about
        // 4410, 17640 and 26460 samples.
        m.attackEnd = m.startDelay + (int32_t) (getSetting (attackTime) * 0.001f * R);
        m.decayStart = m.attackEnd + (int32_t) (getSetting (holdTime) * 0.001f * R);
        m.sampleCounter = 0;
        m.fadeInCounter = 0;
        m.fadeInFactor = 0.0;
        m.pitchRatio = 1.0f;
        m.gain = 1.0f;
        m.phase = 0.0;
        // Must precede setSampleRate, which computes phaseIncrement from it. The sine runs 2
        // percent below the set rate until a rate ramp or the sustain stage sets a new frequency.
        m.frequency = 0.98 * rate;
        m.setSampleRate (R);
    }
}

void KSVibratoControl::addVoice (KSVoice& voice) noexcept
{
    if (std::find (voices.begin(), voices.begin() + count, &voice) != voices.begin() + count)
        return;
    // With 256 voices listed, a further one is left out.
    if (count < capacity)
        voices[(size_t) count++] = &voice;
}

void KSVibratoControl::removeVoice (KSVoice& voice) noexcept
{
    voice.vibrato->reset();
    auto* end = voices.begin() + count;
    auto* it = std::find (voices.begin(), end, &voice);
    if (it != end)
    {
        // Closes the gap and keeps the order; entries from count on are stale and are not read.
        std::move (it + 1, end, it);
        --count;
    }
}

void KSVibratoControl::blockUpdate() noexcept
{
    if (wheelChanged.exchange (false))
    {
        const float wheel = getSetting (wheelValue);
        if (wheel > 0.001f)
        {
            // The list is gathered when the wheel leaves rest, or on a later wheel change if it
            // has emptied.
            if (! collected || count == 0)
            {
                count = 0;
                auto& pool = engine.voicePool;
                for (int i = 0; i < pool.getActiveCount(); ++i)
                {
                    auto* v = pool.getActive (i);
                    if (v->isPlaying() && v->params.vibrato != 0 && count < capacity)
                    {
                        voices[(size_t) count++] = v;
                        applyToVoice (*v);
                    }
                }
                collected = true;
            }
        }
        else
        {
            // The listed voices stay and still receive the low wheel value below, so their vibrato
            // fades through the smoothing; the next rise gathers a fresh list.
            collected = false;
        }

        for (int i = 0; i < count; ++i)
        {
            voices[(size_t) i]->vibrato->wheel = wheel;
            refreshSustainTargets (*voices[(size_t) i]->vibrato);
        }
    }

    const bool rateFlag = rateChanged.exchange (false);
    const bool volumeFlag = volumeChanged.exchange (false);
    const bool pitchFlag = pitchChanged.exchange (false);
    if (! (rateFlag || volumeFlag || pitchFlag))
        return;

    const float rate = 1000.0f / std::max (1.0f, getSetting (period));
    for (int i = 0; i < count; ++i)
    {
        auto& m = *voices[(size_t) i]->vibrato;
        if (rateFlag)
            m.setRateTarget (rate);
        if (volumeFlag)
            m.setVolumeDepthTarget (getSetting (volumeRange));
        if (pitchFlag)
            m.setPitchDepthTarget (getSetting (pitchRange) * 0.01f);
        refreshSustainTargets (m);
    }
}
