#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class KSInstrument;
class KSVoice;

// Per-voice vibrato: turns the mod wheel (or the automatic vibrato) into a
// pitch ratio and a gain. The pitch moves between the written pitch and the
// pitch plus the depth, never below. Audio thread only.
class KSVibratoModulator
{
public:
    enum Mode : uint8_t { wheelMode = 0, automaticMode = 1 };

    explicit KSVibratoModulator (float sampleRate = 44100.0f);

    void setSampleRate (float rate) noexcept;

    // One sample; returns the sample counter.
    int32_t step() noexcept;

    // Back to rest: not armed, pitch ratio and gain 1.
    void reset() noexcept;

    // Linear ramps (100 ms) toward new targets, used in wheel mode.
    void setRateTarget (float hz) noexcept;
    void setPitchDepthTarget (float semitones) noexcept;
    void setVolumeDepthTarget (float dB) noexcept;

    bool armed = false;
    uint8_t mode = automaticMode;

    static constexpr int32_t fadeInLength = 13230; // 300 ms at 44.1 kHz
    int32_t fadeInCounter = 0;

    double frequency = 6.6666665;
    double phase = 0.0;
    double sampleRate = 44100.0;
    double phaseIncrement = 0.0;
    double fadeInFactor = 0.0;

    struct Ramp
    {
        float current = 0.0f, target = 0.0f;
        int32_t remaining = 0;
        float stepSize = 0.0f;

        void setTarget (float t, int32_t length) noexcept;
        void jumpTo (float t) noexcept { current = target = t; remaining = 0; stepSize = 0.0f; }
        float next() noexcept;
    };

    Ramp rate, pitchDepthRamp, volumeDepthRamp;
    int32_t rampLength = 4410;

    // Automatic vibrato.
    int32_t startDelay = 0, attackEnd = 0, decayStart = 0;
    float sustainPitch = 1.0f, sustainVolume = 6.0f, sustainRate = 6.6666665f;
    float decayCoefficient = 0.0f;
    float pitchScale = 1.0f;  // semitones
    float volumeScale = 6.0f; // dB

    float pitchDepth = 0.0f, volumeDepth = 0.0f;
    float pitchRatio = 1.0f, gain = 1.0f;

    float wheel = 0.0f;
    float smoothedWheel = 0.0f;
    int32_t sampleCounter = 0;

private:
    void setFrequency (double hz) noexcept;
    void writeOutputs (float pitchSemitones, float volumeDb, double s) noexcept;
};

// The mod-wheel vibrato controller: the voices that take part, the settings
// from the parameter table and change flags that any thread may set; the
// audio thread applies them once per sub-block (`blockUpdate`).
class KSVibratoControl
{
public:
    enum Setting
    {
        pitchRange = 0, // cents (319)
        volumeRange,    // dB (320)
        period,         // LFO period in ms (321)
        startTime,      // ms (470)
        attackTime,     // ms (471)
        holdTime,       // ms (472)
        decayTime,      // ms (473)
        sustainPercent, // percent (474)
        wheelValue,     // the wheel, 0..1 (17)
        autoMode,       // switch (322)
        numSettings
    };

    explicit KSVibratoControl (KSInstrument& engine);

    // Any thread: stores a value and raises the matching change flag.
    void setSetting (Setting which, float value) noexcept;
    float getSetting (Setting which) const noexcept { return settings[(std::size_t) which].load (std::memory_order_relaxed); }

    // Audio thread.
    void blockUpdate() noexcept;
    void applyToVoice (KSVoice& voice) noexcept;
    void addVoice (KSVoice& voice) noexcept;
    void removeVoice (KSVoice& voice) noexcept;
    bool isCollected() const noexcept { return collected; }
    int voiceCount() const noexcept { return count; }

    static constexpr int capacity = 256;

private:
    void refreshSustainTargets (KSVibratoModulator& m) const noexcept;

    KSInstrument& engine;
    std::array<KSVoice*, capacity> voices {};
    int count = 0;
    bool collected = false;
    std::array<std::atomic<float>, numSettings> settings;
    std::atomic<bool> wheelChanged { false }, rateChanged { false }, volumeChanged { false }, pitchChanged { false };
};
