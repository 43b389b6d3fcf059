#pragma once

#include "engine/KSChord.h"
#include "engine/KSClock.h"
#include "base/KSVoiceCommand.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

class KSChord;
class KSInstrument;

// Plays the strum keys of the strum mode: one chord struck string by string
// over the strum time, with partial strums by velocity, random spread of the
// strike times and velocities, and alternating stroke noises. A clock the
// control module embeds and adds to the engine for every strum; its first
// strike fires at once, the others at the gaps computed by `strum`.
//
// Threads: strum, strumKey and onTrigger run on the audio thread. The
// spreads and the chord pointer may be set from any thread.
class KSStrummer : public KSClock
{
public:
    static constexpr int maxStrikes = 6;

    enum Direction { down = 0, downAlternative = 1, up = 2 };

    explicit KSStrummer (KSInstrument& engine);

    // What the strum keys read besides their index and velocity.
    struct KeySettings
    {
        int strumTimeMs = 0;      // parameter 20
        int humanizeMs = 0;       // parameter 25
        bool timePerInterval = false; // parameter 19 = 1
        const std::atomic<double>* msPerSample = nullptr; // the clock's time base
    };

    // The strum-key action of strum-key index 0..7 (keys 72, 74, 76, 77, 78,
    // 79, 81, 83). `strokeNoiseCounter` is the control module's counter of
    // the four stroke noises. Answers the editor message to post (2 or 3),
    // or -1 for an index outside 0..7.
    int strumKey (int index, int velocity, const KeySettings& settings, int32_t& strokeNoiseCounter);

    // Builds the strike list of the current chord and plays the noise and
    // fade-out parts at once; the strikes follow when the clock runs.
    void strum (int direction, bool mute, int velocity, bool playNoise, bool partial);

    bool onTrigger() override;
    int quietTicks (int limit) const override { return plainQuietTicks (limit); }

    // Any thread: the strummer keeps its own copy of the chosen chord, so a
    // slot edited on the message thread is never read half-written here.
    // Null means no chord.
    void setCurrentChord (const KSChord* chord) noexcept;
    // Any thread: a copy of the current chord; false when there is none.
    bool copyCurrentChord (KSChord& out) const noexcept;

    std::atomic<int32_t> velocitySpread { 0 }; // parameter 27
    std::atomic<int32_t> timeSpread { 0 };     // parameter 26, percent of a gap

    // The strike list as built by the last strum (tests and the editor's view).
    int numStrikes() const noexcept { return endIndex - firstIndex; }
    const KSVoiceCommand& strikeAt (int i) const noexcept { return strikes[(size_t) (firstIndex + i)]; }
    double gapAt (int i) const noexcept { return gaps[(size_t) (firstIndex + i)]; }
    int32_t downNoiseCounter = 0;
    int32_t upNoiseCounter = 0;

    // A random integer in -m..m from the shared generator.
    static int randomInRange (int m) noexcept;

private:
    KSInstrument& engine;
    mutable juce::SpinLock chordLock;
    KSChord currentChord;
    bool hasChord = false;

    std::array<KSVoiceCommand, maxStrikes> strikes {};
    std::array<double, maxStrikes> gaps {};
    int32_t firstIndex = 0, endIndex = 0, currentIndex = 0;
    int32_t velocity = 0;
    uint8_t muted = 0;
};
