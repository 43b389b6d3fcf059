/*
 * Decides gains, start positions, envelopes and release times from a voice's group number and
 * plain input values, without touching the engine. gainRuleFor picks a source that groupGain
 * applies, and planVoiceStart uses the same group helpers to choose position and envelope.
 * initialPickAttackDivisor gives the state that pickAttackDivisor then moves. The last two
 * functions read an attack-point line and locate its file.
 */
#include "core/ZUNOConfiguratorRules.h"

namespace ZUNORules
{
    namespace
    {
        bool within (int g, int low, int high) noexcept { return g >= low && g <= high; }

        bool isLegatoNote (int g) noexcept { return within (g, 7, 12) || within (g, 31, 36); }
        bool isSlide (int g) noexcept { return within (g, 54, 59) || within (g, 69, 74) || within (g, 80, 85); }
        bool isReleaseNoise (int g) noexcept { return within (g, 45, 50); }

        // "M-Start Time" at or above this plays every sample from its natural start.
        constexpr float referenceStartMs = 35.0f;
        // Legato notes skip this much of their recording's pick.
        constexpr double legatoSkipSeconds = 0.04;

        // The floor keeps an envelope stage from having zero length: 0 ms with floor 0.001 gives
        // 0.001 s.
        float seconds (float ms, float floor) noexcept { return std::max (ms / 1000.0f, floor); }
        float leadInFor (float startTimeMs) noexcept
        {
            // Matches the extra recording heard when a legato note starts earlier: 25 ms gives
            // 0.01 s, 35 ms and above give none.
            return startTimeMs < referenceStartMs ? (referenceStartMs - startTimeMs) / 1000.0f : 0.0f;
        }

        float chosenAttack (const StartInputs& in) noexcept
        {
            return seconds (in.attackOverride >= 0.0f ? in.attackOverride : in.attackMs, 0.001f);
        }

        void setPlayedEnvelope (EnvelopeSettings& e, const StartInputs& in, float attack) noexcept
        {
            e.attack = attack;
            e.decay = seconds (in.decayMs, 0.02f);
            e.sustainDb = in.sustainDb;
            e.release = seconds (in.releaseMs, 0.001f);
        }
    }

    // These are exactly the groups whose gain in gainRuleFor comes from fret, fx or stroke noise
    // and ignores the start gain, so a change here usually concerns that function too.
    bool isSingleGroup (int g) noexcept
    {
        return g == 6 || g == 43 || g == 44 || within (g, 51, 53) || g == 60 || g == 61 || g == 68 || within (g, 75, 79)
               || g == 92 || g == 93;
    }

    GainRule gainRuleFor (int g, bool fingerstyle) noexcept
    {
        if (g == 6)
            return { GainSource::fretNoise, 1.0f };
        if (isLegatoNote (g) || isSlide (g))
            return { GainSource::startGain, 1.0f };
        if (isReleaseNoise (g))
            return { GainSource::releaseNoise, 1.0f };
        if (g == 43)
            return { GainSource::fxNoise, 0.5f };
        if (g == 44 || g == 52 || g == 60 || g == 61 || g == 68 || g == 92 || g == 93)
            return { GainSource::fxNoise, 1.0f };
        if (g == 51 || g == 53)
            return { GainSource::fxNoise, 2.0f };
        if (within (g, 75, 79))
            return { GainSource::strokeNoise, fingerstyle ? 0.5f : 1.0f };
        return {};
    }

    float groupGain (const GainRule& rule, const GainInputs& values, float voiceStartGain) noexcept
    {
        // A note whose producer left the start gain unset (negative) plays
        // at unity rather than with inverted polarity.
        const float startGain = voiceStartGain >= 0.0f ? voiceStartGain : 1.0f;
        switch (rule.source)
        {
            case GainSource::fretNoise:    return values.fretNoise * rule.factor;
            case GainSource::startGain:    return startGain * rule.factor;
            case GainSource::releaseNoise: return values.releaseNoise * startGain * rule.factor;
            case GainSource::fxNoise:      return values.fxNoise * rule.factor;
            case GainSource::strokeNoise:  return values.strokeNoise * rule.factor;
            case GainSource::unity:        break;
        }
        return rule.factor;
    }

    // After 3 ms about 11 percent of the gap is left, as exp(-2.2) is 0.11; at 44100 Hz the
    // coefficient is 0.9835. Without a positive rate, 0 makes the divisor jump straight to its
    // target.
    float pickAttackGlideCoefficient (double engineRate) noexcept
    {
        return engineRate > 0.0 ? (float) std::exp (-2.2 / (engineRate * 0.003)) : 0.0f;
    }

    // Holds the starting value through the attack, then glides towards ratio: from 0.8 towards 2
    // with coefficient 0.9835, the first step gives 0.8198. With no attack length, ratio applies
    // from the first frame.
    float pickAttackDivisor (float& state, uint32_t attackLength, int64_t framesPlayed, float ratio,
                             float glideCoefficient) noexcept
    {
        if (attackLength == 0)
            return ratio > 0.0f ? ratio : 1.0f;
        if (framesPlayed >= (int64_t) attackLength)
            state = glideCoefficient * state + (1.0f - glideCoefficient) * ratio;
        return state > 0.0f ? state : 1.0f;
    }

    // Ratio 2, humanise 0.5 and r 20 give a spread of 2.5 and a divisor of 0.8, so a louder
    // attack. The neutral r 10 gives exactly 1 while ratio lies within 1 to 3.
    float initialPickAttackDivisor (int g, float ratio, float humanise, int r) noexcept
    {
        if (! (within (g, 13, 18) || within (g, 25, 30) || within (g, 86, 91)))
            return 1.0f;
        const float spread = juce::jlimit (1.0f, 3.0f, ratio + (float) (r - 10) * humanise / 10.0f);
        return ratio / spread;
    }

    StartPlan planVoiceStart (const StartInputs& in) noexcept
    {
        StartPlan plan;
        plan.startMarker = in.startMarker;
        auto& e = plan.envelope;
        const int g = in.group;
        const double rate = in.rate;
        const float t = in.startTimeMs;

        const bool cueStarted = in.fingerstyle && (isLegatoNote (g) || isReleaseNoise (g) || isSlide (g));
        if (cueStarted)
        {
            // The fingerstyle recordings carry their own start points.
            const bool keepsRelPos = (within (g, 54, 59) || within (g, 80, 85)) && in.startMarker == -2.0f;
            plan.startMarker = keepsRelPos ? -2.0f : -1.0f;
            plan.startPosition = (double) (keepsRelPos ? in.relPos : in.cueStart);

            if (isLegatoNote (g) && ! keepsRelPos && t < referenceStartMs)
            {
                const double earlier = (referenceStartMs - t) / 1000.0 * rate;
                // Starts earlier only if the recording reaches back that far. At 44100 Hz and 25
                // ms that is 441 frames: cueStart 1000 becomes 559, while cueStart 300 stays 300
                // without this lead-in.
                if ((double) in.cueStart - earlier >= 0.0)
                {
                    plan.startPosition = (double) in.cueStart - earlier;
                    e.leadIn = leadInFor (t);
                }
            }
            setPlayedEnvelope (e, in, chosenAttack (in));
            e.curve = 4;
        }
        else
        {
            // At 44100 Hz and 25 ms a legato note starts at 1764 - 441 = 1323, and a group in
            // neither list at 1103. The 40 ms skip exceeds the 35 ms reference, so a legato start
            // stays positive for t from 0 up.
            if (g == 6 || within (g, 43, 61) || within (g, 69, 74) || within (g, 80, 85) || g == 92 || g == 93)
                plan.startPosition = 0.0;
            else if (isLegatoNote (g))
                plan.startPosition = rate * legatoSkipSeconds
                                     - (t < referenceStartMs ? (referenceStartMs - t) / 1000.0 * rate : 0.0);
            else
                plan.startPosition = std::round (rate * t / 1000.0);

            if (isLegatoNote (g))
            {
                setPlayedEnvelope (e, in, chosenAttack (in));
                e.leadIn = leadInFor (t);
                e.curve = 4;
            }
            else if (isSingleGroup (g) || within (g, 43, 53))
            {
                e.attack = 0.005f;
                e.decay = 0.5f;
                e.sustainDb = 0.0f;
                e.release = 10.0f;
            }
            else if (isSlide (g))
            {
                setPlayedEnvelope (e, in, 0.005f);
            }
            else
            {
                setPlayedEnvelope (e, in, seconds (in.attackMs, 0.001f));
            }
        }

        e.kill = 0.05f;
        e.holdPedal = ! isReleaseNoise (g) && ! isSingleGroup (g) && in.holdPedal;

        // Comes after the played envelope because it overwrites parts of it; a strumHoldState of 2
        // keeps the played values. With the switch on, a mute depth of 150 gives a decay of 0.15
        // s, and 20 or less gives 0.02 s.
        if (in.strummed && ! isSingleGroup (g) && in.strumHoldState != 2)
        {
            if (in.strumEnvelopeSwitch)
            {
                e.sustainDb = -40.0f;
                e.release = 0.05f;
                e.decay = std::max (in.strumMuteDepth * 0.001f, 0.02f);
            }
            else
            {
                e.release = std::max (in.strumBodyResponse, 0.001f);
            }
        }

        e.attack += in.extraAttack;
        return plan;
    }

    bool planReleaseUpdate (float valueMs, int b, float startTimeMs, ReleaseUpdate& out) noexcept
    {
        // Written as a negated test so that NaN is refused along with negative values; out is then
        // untouched.
        if (! (valueMs >= 0.0f))
            return false;
        out.release = out.kill = seconds (valueMs, 0.001f);
        out.leadIn = -1.0f;
        out.curve = -1;
        // Code 6 is not passed on as a curve: it asks for a fresh lead-in and curve 1. A negative
        // b leaves -1, which updateVoice takes as keeping the present curve.
        if (b == 6)
        {
            out.leadIn = leadInFor (startTimeMs);
            out.curve = 1;
        }
        else if (b >= 0)
        {
            out.curve = b;
        }
        return true;
    }

    HoldPedalRelease holdPedalRelease (bool pedalOn, float releaseSeconds, double rate) noexcept
    {
        HoldPedalRelease r;
        // At 44100 Hz the pedal gives 3,969,000 frames, while a 0.5 s release gives 22050. Zero
        // frames take the branch that ends the note in one step, avoiding a division by zero.
        const double time = pedalOn ? 90.0 : (double) releaseSeconds;
        const double frames = time * rate;
        if (frames > 0.0)
        {
            r.coefficient = (float) (1.0 - std::exp (-1.0 / frames));
            r.length = (uint64_t) std::max (1.0, frames);
        }
        else
        {
            r.coefficient = 1.0f;
            r.length = 1;
        }
        return r;
    }

    bool parseAttackPoint (const juce::String& line, AttackPoint& out)
    {
        // Nine digits at most keep the value inside a 32-bit int.
        const auto isInteger = [] (const juce::String& s)
        {
            const auto digits = s.startsWithChar ('-') ? s.substring (1) : s;
            return digits.isNotEmpty() && digits.length() <= 9 && digits.containsOnly ("0123456789");
        };

        // A-60-2-1|1200 gives group A, note 60, layer 1, cycle 0 and 1200 frames, as the file
        // counts layers and cycles from one. out is written only after every field has passed.
        juce::StringArray halves;
        halves.addTokens (line, "|", {});
        if (halves.size() != 2)
            return false;

        juce::StringArray fields;
        fields.addTokens (halves[0], "-", {});
        // A minus sign splits like the separator, so a negative number makes a fifth field and the
        // line is refused.
        if (fields.size() != 4 || fields[0].isEmpty())
            return false;
        for (int i = 1; i < 4; ++i)
            if (! isInteger (fields[i].trim()))
                return false;

        const auto frames = halves[1].trim();
        if (! isInteger (frames) || frames.startsWithChar ('-'))
            return false;

        out.group = fields[0];
        out.note = fields[1].trim().getIntValue();
        out.layer = fields[2].trim().getIntValue() - 1;
        out.cycle = fields[3].trim().getIntValue() - 1;
        out.frames = (uint32_t) frames.getLargeIntValue();
        return true;
    }

    juce::File attackPointFile (const juce::File& instrumentFolder, const juce::String& databaseName)
    {
        if (instrumentFolder == juce::File() || databaseName.isEmpty() || databaseName == "." || databaseName == ".."
            || databaseName.containsAnyOf ("/\\:"))
            return {};
        const auto file = instrumentFolder.getChildFile ("attack-" + databaseName + ".dat");
        // Compares the resolved parent, so the result is either directly inside the folder or
        // empty.
        return file.getParentDirectory() == instrumentFolder ? file : juce::File();
    }
}
