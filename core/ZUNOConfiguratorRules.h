#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>

// The guitar's decisions behind the configurator's hooks, as plain
// functions and small state holders with no engine types, so each rule can
// be checked on its own. Everything here may run on the audio thread unless
// a comment says otherwise: no allocation, no locks.
namespace ZUNORules
{
    // Parameter indices the rules read.
    enum Parameter
    {
        micOneVolume = 0,
        micTwoVolume = 1,
        masterVolume = 2,
        pan = 3,
        pickAttackRatio = 5,
        pickAttackHumanise = 6,
        doublingToggle = 9,
        releaseNoiseGain = 10,
        fxNoiseGain = 11,
        fretNoiseGain = 12,
        strumEnvelopeSwitch = 21,
        strumBodyResponse = 22,
        strumMuteDepth = 23,
        strokeNoiseVolume = 24,
        fxBypassed = 47,
        soundMode = 305,
        holdPedalToggle = 313,
        startTime = 326,
        attackTime = 327,
        decayTime = 328,
        sustainDb = 329,
        releaseTime = 330
    };

    // The sub-instrument whose stroke noises play at half level and whose
    // legato notes start at their cue points.
    inline constexpr const char* fingerstyleCode = "ZUNOFg";

    // Sample groups that are not one of six per-string groups.
    bool isSingleGroup (int group) noexcept;

    //==============================================================================
    // Per-frame voice gain: which value scales a group, and by what factor.
    enum class GainSource
    {
        unity,
        fretNoise,          // "M-FR Gain"
        startGain,          // the note's own start gain (legato notes, slides)
        releaseNoise,       // "M-Rel Gain" x start gain
        fxNoise,            // "M-Fx Gain"
        strokeNoise         // "S-Stroke Vol"
    };

    struct GainRule
    {
        GainSource source = GainSource::unity;
        float factor = 1.0f;
    };

    GainRule gainRuleFor (int group, bool fingerstyle) noexcept;

    // The gain g of a group from the smoothed parameter values.
    struct GainInputs
    {
        float fretNoise = 0.0f, releaseNoise = 0.0f, fxNoise = 0.0f, strokeNoise = 0.0f;
    };
    float groupGain (const GainRule& rule, const GainInputs& values, float voiceStartGain) noexcept;

    // Glide of the pick-attack divisor once the attack has played: 3 ms.
    float pickAttackGlideCoefficient (double engineRate) noexcept;
    // The divisor d for one frame; advances `state` when the zone has an
    // attack length and the voice has played past it.
    float pickAttackDivisor (float& state, uint32_t attackLength, int64_t framesPlayed, float ratio,
                             float glideCoefficient) noexcept;
    // Starting divisor of a new voice; r is a draw in 0..20.
    float initialPickAttackDivisor (int group, float ratio, float humanise, int r) noexcept;

    //==============================================================================
    // Voice start: start position and envelope of a new note.
    struct StartInputs
    {
        int group = 0;
        bool fingerstyle = false;
        double rate = 44100.0;

        // Parameters (milliseconds unless noted).
        float startTimeMs = 35.0f, attackMs = 1.0f, decayMs = 500.0f, sustainDb = 0.0f, releaseMs = 50.0f;
        bool holdPedal = false;
        bool strumEnvelopeSwitch = false;
        float strumMuteDepth = 500.0f;
        float strumBodyResponse = 8.0f;    // seconds

        // From the command.
        float attackOverride = -1.0f;      // milliseconds when >= 0
        float startMarker = 1.0f;
        float extraAttack = 0.0f;          // seconds
        bool strummed = false;
        int strumHoldState = 0;

        // From the zone.
        int64_t cueStart = 0;
        int64_t relPos = 0;
    };

    struct EnvelopeSettings
    {
        float attack = 0.0f, decay = 0.0f, sustainDb = 0.0f, release = 0.0f;   // seconds, dB
        float kill = 0.05f;
        float leadIn = 0.0f;
        bool holdPedal = false;
        int curve = -1;                     // -1 keeps the zone's curve
    };

    struct StartPlan
    {
        double startPosition = 0.0;         // frames
        float startMarker = 1.0f;
        EnvelopeSettings envelope;
    };

    StartPlan planVoiceStart (const StartInputs& in) noexcept;

    //==============================================================================
    // Playing-voice updates.
    struct ReleaseUpdate
    {
        float release = 0.0f, kill = 0.0f;
        float leadIn = -1.0f;               // < 0 leaves the lead-in
        int curve = -1;                     // < 0 leaves the curve
    };
    // Setting 1: a new release time in milliseconds; b chooses the curve (6:
    // the start-time lead-in with curve 1). False when nothing changes.
    bool planReleaseUpdate (float valueMs, int b, float startTimeMs, ReleaseUpdate& out) noexcept;

    struct HoldPedalRelease
    {
        float coefficient = 0.0f;
        uint64_t length = 1;
    };
    // Setting 2: the release of a voice whose hold pedal follows the toggle.
    HoldPedalRelease holdPedalRelease (bool pedalOn, float releaseSeconds, double rate) noexcept;

    //==============================================================================
    // Microphone mix of a block whose two channels carry the same signal.
    // mode 1 or doubling: both channels x "M-Mic 1 Vol"; mode 0: mid-side
    // widening, the side signal taken from channel 1 after `filterSide`
    // (block, in place) and delayed sample by sample through `delaySide`.
    template <typename NextMicOne, typename NextMicTwo, typename FilterSide, typename DelaySide>
    void mixMicrophones (float* left, float* right, int n, int mode, bool doubling, NextMicOne&& micOne,
                         NextMicTwo&& micTwo, FilterSide&& filterSide, DelaySide&& delaySide)
    {
        if (doubling || mode == 1)
        {
            for (int i = 0; i < n; ++i)
                left[i] *= micOne();
            for (int i = 0; i < n; ++i)
                right[i] *= micOne();
            return;
        }
        if (mode != 0)
            return;

        filterSide (right, n);
        for (int i = 0; i < n; ++i)
        {
            const float m1 = micOne();
            const float m2 = micOne();
            const float w = micTwo();
            const float side = delaySide (m2 * right[i] * w * 0.5f);
            const float direct = left[i];
            left[i] = m1 * direct - side;
            right[i] = side + m1 * direct;
        }
    }

    //==============================================================================
    // Voices that began their release and still sound. Fixed capacity: the
    // list never allocates on the audio thread. Voice needs a `fading` flag
    // and fadeOutAndRelease().
    template <typename Voice, int Capacity = 1024>
    class ReleasedVoices
    {
    public:
        static constexpr int fadeThreshold = 250;

        void add (Voice* voice) noexcept
        {
            if (voice == nullptr || contains (voice))
                return;
            if (count >= fadeThreshold)
                for (int i = 0; i < count; ++i)
                    if (! voices[(size_t) i]->fading)
                    {
                        voices[(size_t) i]->fadeOutAndRelease();
                        break;
                    }
            if (count < Capacity)
                voices[(size_t) count++] = voice;
        }

        void remove (Voice* voice) noexcept
        {
            for (int i = 0; i < count; ++i)
                if (voices[(size_t) i] == voice)
                {
                    for (int j = i + 1; j < count; ++j)
                        voices[(size_t) (j - 1)] = voices[(size_t) j];
                    --count;
                    return;
                }
        }

        bool contains (const Voice* voice) const noexcept
        {
            for (int i = 0; i < count; ++i)
                if (voices[(size_t) i] == voice)
                    return true;
            return false;
        }

        void clear() noexcept { count = 0; }
        int size() const noexcept { return count; }

    private:
        std::array<Voice*, Capacity> voices {};
        int count = 0;
    };

    //==============================================================================
    // Attack-point files: "attack-<database>.dat" in the instrument folder,
    // one line per zone, "group-note-layer-cycle|frames" with layer and
    // cycle counted from 1. Loading thread.
    struct AttackPoint
    {
        juce::String group;
        int note = 0, layer = 0, cycle = 0;  // layer and cycle from 0
        uint32_t frames = 0;
    };

    // False when the line does not have the form.
    bool parseAttackPoint (const juce::String& line, AttackPoint& out);

    // The file of a database, or an empty File when the folder is unusable
    // or the name would leave it.
    juce::File attackPointFile (const juce::File& instrumentFolder, const juce::String& databaseName);

    // Applies every line through apply (returning false when its zone does
    // not exist). Empty lines are skipped; the first malformed line or
    // missing zone ends the reading with false, keeping what was applied.
    template <typename Apply>
    bool applyAttackPoints (const juce::String& text, Apply&& apply)
    {
        for (const auto& raw : juce::StringArray::fromLines (text))
        {
            const auto line = raw.trim();
            if (line.isEmpty())
                continue;
            AttackPoint point;
            if (! parseAttackPoint (line, point) || ! apply (point))
                return false;
        }
        return true;
    }
}
