#include "core/ZUNOConfiguratorRules.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ZUNORules;

TEST (ConfiguratorGains, GroupGainTable)
{
    const GainInputs values { 0.3f, 0.4f, 0.8f, 0.9f };    // fret, release, fx, stroke
    constexpr float startGain = 0.7f;

    struct Case { int group; bool fingerstyle; float expected; };
    // gainRuleFor picks a rule from the group, and groupGain turns it into a factor. Groups 45 and
    // 50 multiply release by start gain, 0.4 * 0.7 = 0.28, while 43 takes the release volume
    // alone. Groups 51 and 53 double the fx volume to 1.6. Fingerstyle halves the stroke volume
    // from 0.9 to 0.45. Numbers without a rule, among them 0, 94 and -1, give a factor of 1
    // instead of failing.
    const Case cases[] = {
        { 6, false, 0.3f },                                                   // fret noise
        { 7, false, 0.7f }, { 12, false, 0.7f }, { 31, false, 0.7f },         // legato notes
        { 54, false, 0.7f }, { 69, false, 0.7f }, { 85, false, 0.7f },        // slides
        { 45, false, 0.4f * 0.7f }, { 50, false, 0.4f * 0.7f },               // fret-release noise
        { 43, false, 0.4f }, { 44, false, 0.8f }, { 52, false, 0.8f }, { 60, false, 0.8f },
        { 61, false, 0.8f }, { 68, false, 0.8f }, { 92, false, 0.8f }, { 93, false, 0.8f },
        { 51, false, 1.6f }, { 53, false, 1.6f },
        { 77, false, 0.9f }, { 77, true, 0.45f }, { 75, true, 0.45f }, { 79, false, 0.9f },   // stroke noises
        { 86, false, 1.0f }, { 13, false, 1.0f }, { 25, true, 1.0f }, { 62, false, 1.0f },
        { 0, false, 1.0f }, { 94, false, 1.0f }, { -1, false, 1.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (groupGain (gainRuleFor (c.group, c.fingerstyle), values, startGain), c.expected)
            << "group " << c.group << (c.fingerstyle ? " fingerstyle" : "");

    // A legato note whose start gain was never set is not inverted.
    EXPECT_FLOAT_EQ (groupGain (gainRuleFor (7, false), values, -1.0f), 1.0f);
}

TEST (ConfiguratorGains, PickAttackDivisorGlidesOnlyAfterTheAttack)
{
    // 3 ms at 44.1 kHz is 132.3 samples, so the coefficient is exp (-2.2 / 132.3), about 0.9835.
    const float f = pickAttackGlideCoefficient (44100.0);
    EXPECT_NEAR (f, std::exp (-2.2f / (44100.0f * 0.003f)), 1.0e-7f);

    // With an attack length of 0 there is nothing to wait for: the target 2 is returned at once,
    // whatever the state. The unique_ptr only supplies a float that a reference can bind to.
    EXPECT_FLOAT_EQ (pickAttackDivisor (*std::make_unique<float> (1.5f), 0, 0, 2.0f, f), 2.0f);

    // The state holds at 1.5 while the elapsed count is below the attack length of 100. At exactly
    // 100 the first step is taken: 0.9835 * 1.5 + 0.0165 * 2, about 1.508. Each call moves the
    // state, so calling twice for one frame would make the glide too fast.
    float state = 1.5f;
    EXPECT_FLOAT_EQ (pickAttackDivisor (state, 100, 99, 2.0f, f), 1.5f);
    EXPECT_FLOAT_EQ (state, 1.5f);
    const float after = pickAttackDivisor (state, 100, 100, 2.0f, f);
    EXPECT_FLOAT_EQ (after, f * 1.5f + (1.0f - f) * 2.0f);
    for (int i = 0; i < 44100; ++i)
        pickAttackDivisor (state, 100, 101 + i, 2.0f, f);
    EXPECT_NEAR (state, 2.0f, 1.0e-4f);

    // Humanised start: r = 10 is the plain ratio, the ends are clamped to 1..3.
    EXPECT_FLOAT_EQ (initialPickAttackDivisor (13, 2.0f, 1.0f, 10), 1.0f);
    // Ratio 2 over the upper limit 3 gives the 2 / 3 expected at r = 20, and 2 over the lower
    // limit 1 gives the 2 expected at r = 0. Group 7 takes the same arguments as group 86 here yet
    // gives 1, so the group has a say as well.
    EXPECT_FLOAT_EQ (initialPickAttackDivisor (86, 2.0f, 1.0f, 20), 2.0f / 3.0f);
    EXPECT_FLOAT_EQ (initialPickAttackDivisor (25, 2.0f, 2.0f, 0), 2.0f);
    EXPECT_FLOAT_EQ (initialPickAttackDivisor (7, 2.0f, 1.0f, 20), 1.0f);
}

namespace
{
    // One row: a name for the trace, the inputs, then the expected plan, with the start in
    // samples, times in seconds and sustain in decibels.
    struct StartCase
    {
        const char* name;
        StartInputs in;
        double start;
        float marker;
        float attack, decay, sustain, release, leadIn;
        bool holdPedal;
        int curve;
    };

    // Shared starting point for the rows. Parameter times go in as milliseconds and come out as
    // seconds, 800 as 0.8. cueStart and relPos differ, so the planned position tells which of the
    // two was used.
    StartInputs inputs (int group, float startMs, bool fingerstyle = false)
    {
        StartInputs in;
        in.group = group;
        in.fingerstyle = fingerstyle;
        in.rate = 44100.0;
        in.startTimeMs = startMs;
        in.attackMs = 3.0f;
        in.decayMs = 800.0f;
        in.sustainDb = -6.0f;
        in.releaseMs = 120.0f;
        in.cueStart = 5000;
        in.relPos = 7000;
        return in;
    }

    template <typename Fn>
    StartInputs with (StartInputs in, Fn&& change)
    {
        change (in);
        return in;
    }
}

TEST (ConfiguratorVoiceStart, StartPositionsAndEnvelopesByGroup)
{
    // Legato notes start from a fixed 40 ms point, 1764 samples at this rate. If the start time is
    // under 35 ms, the shortfall becomes a lead-in: at 20 ms that is 15 ms or 661.5 samples, so
    // the voice starts at 1102.5. At 35 or 40 ms there is no lead-in. A sustain instead starts at
    // its own start time, rounded to a whole sample.
    const double R = 44100.0;
    // Fingerstyle legato counts from cueStart: 5000 - 661.5 = 4338.5. With cueStart at 100 the
    // result would be negative, so the lead-in is dropped and the voice starts at 100. Marker -2
    // sends a fingerstyle slide to relPos, but a slide out still uses cueStart.
    const StartCase cases[] = {
        { "sustain at 35 ms", inputs (86, 35), std::round (R * 0.035), 1, 0.003f, 0.8f, -6, 0.12f, 0, false, -1 },
        { "sustain at 0 ms", inputs (86, 0), 0, 1, 0.003f, 0.8f, -6, 0.12f, 0, false, -1 },
        { "legato at 20 ms", inputs (7, 20), R * 0.04 - R * 0.015, 1, 0.003f, 0.8f, -6, 0.12f, 0.015f, false, 4 },
        { "legato at 40 ms", inputs (33, 40), R * 0.04, 1, 0.003f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "legato with attack override", with (inputs (7, 35), [] (auto& i) { i.attackOverride = 30; }),
          R * 0.04, 1, 0.03f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "fret-release noise", inputs (46, 20), 0, 1, 0.005f, 0.5f, 0, 10, 0, false, -1 },
        { "stroke noise", inputs (77, 20), std::round (R * 0.02), 1, 0.005f, 0.5f, 0, 10, 0, false, -1 },
        { "fret noise", inputs (6, 20), 0, 1, 0.005f, 0.5f, 0, 10, 0, false, -1 },
        { "legato slide", inputs (56, 20), 0, 1, 0.005f, 0.8f, -6, 0.12f, 0, false, -1 },
        { "slide out", inputs (70, 20), 0, 1, 0.005f, 0.8f, -6, 0.12f, 0, false, -1 },
        { "slide in", inputs (63, 20), std::round (R * 0.02), 1, 0.003f, 0.8f, -6, 0.12f, 0, false, -1 },
        { "short parameter times are floored",
          with (inputs (86, 35), [] (auto& i) { i.attackMs = 0; i.decayMs = 1; i.releaseMs = 0; }),
          std::round (R * 0.035), 1, 0.001f, 0.02f, -6, 0.001f, 0, false, -1 },
        // Fingerstyle legato notes and slides start at their recorded points.
        { "fingerstyle legato at 20 ms", inputs (8, 20, true), 5000 - R * 0.015, -1, 0.003f, 0.8f, -6, 0.12f, 0.015f,
          false, 4 },
        { "fingerstyle legato near its start", with (inputs (8, 20, true), [] (auto& i) { i.cueStart = 100; }),
          100, -1, 0.003f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "fingerstyle slide keeps -2", with (inputs (55, 35, true), [] (auto& i) { i.startMarker = -2; }),
          7000, -2, 0.003f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "fingerstyle slide", inputs (81, 35, true), 5000, -1, 0.003f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "fingerstyle slide out ignores -2", with (inputs (70, 35, true), [] (auto& i) { i.startMarker = -2; }),
          5000, -1, 0.003f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "fingerstyle release noise", inputs (47, 35, true), 5000, -1, 0.003f, 0.8f, -6, 0.12f, 0, false, 4 },
        { "fingerstyle sustain", inputs (86, 35, true), std::round (R * 0.035), 1, 0.003f, 0.8f, -6, 0.12f, 0, false,
          -1 },
        // Hold pedal: not for release noises nor single groups.
        { "hold pedal on a sustain", with (inputs (86, 35), [] (auto& i) { i.holdPedal = true; }),
          std::round (R * 0.035), 1, 0.003f, 0.8f, -6, 0.12f, 0, true, -1 },
        { "hold pedal on a release noise", with (inputs (46, 35), [] (auto& i) { i.holdPedal = true; }),
          0, 1, 0.005f, 0.5f, 0, 10, 0, false, -1 },
        { "hold pedal on a stroke noise", with (inputs (77, 35), [] (auto& i) { i.holdPedal = true; }),
          std::round (R * 0.035), 1, 0.005f, 0.5f, 0, 10, 0, false, -1 },
        // Strummed notes.
        { "strum, mute envelope",
          with (inputs (86, 35), [] (auto& i) { i.strummed = true; i.strumEnvelopeSwitch = true; i.strumMuteDepth = 300; }),
          std::round (R * 0.035), 1, 0.003f, 0.3f, -40, 0.05f, 0, false, -1 },
        { "strum, body response",
          with (inputs (86, 35), [] (auto& i) { i.strummed = true; i.strumBodyResponse = 4; }),
          std::round (R * 0.035), 1, 0.003f, 0.8f, -6, 4.0f, 0, false, -1 },
        { "strum held (state 2)",
          with (inputs (86, 35), [] (auto& i) { i.strummed = true; i.strumHoldState = 2; i.strumBodyResponse = 4; }),
          std::round (R * 0.035), 1, 0.003f, 0.8f, -6, 0.12f, 0, false, -1 },
        { "strummed stroke noise", with (inputs (77, 35), [] (auto& i) { i.strummed = true; }),
          std::round (R * 0.035), 1, 0.005f, 0.5f, 0, 10, 0, false, -1 },
        { "extra attack", with (inputs (86, 35), [] (auto& i) { i.extraAttack = 0.01f; }),
          std::round (R * 0.035), 1, 0.013f, 0.8f, -6, 0.12f, 0, false, -1 },
    };

    // Noise rows expect a fixed envelope that ignores the parameter times, even when strummed.
    // Other times have floors: attack 0 becomes 1 ms, decay 1 becomes 20 ms, release 0 becomes 1
    // ms. A strum with the mute envelope takes its decay from the depth, 300 giving 0.3 s; body
    // response sets the release unless the hold state is 2.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto plan = planVoiceStart (c.in);
        EXPECT_NEAR (plan.startPosition, c.start, 1.0e-6);
        EXPECT_EQ (plan.startMarker, c.marker);
        EXPECT_NEAR (plan.envelope.attack, c.attack, 1.0e-6f);
        EXPECT_NEAR (plan.envelope.decay, c.decay, 1.0e-6f);
        EXPECT_NEAR (plan.envelope.sustainDb, c.sustain, 1.0e-6f);
        EXPECT_NEAR (plan.envelope.release, c.release, 1.0e-6f);
        EXPECT_NEAR (plan.envelope.leadIn, c.leadIn, 1.0e-6f);
        // The kill time is 50 ms in every row, whatever the group or strum state.
        EXPECT_FLOAT_EQ (plan.envelope.kill, 0.05f);
        EXPECT_EQ (plan.envelope.holdPedal, c.holdPedal);
        EXPECT_EQ (plan.envelope.curve, c.curve);
    }
}

TEST (ConfiguratorVoiceUpdates, ReleaseAndHoldPedal)
{
    ReleaseUpdate update;
    // Neither a release time nor a curve is given, so there is nothing to change and the caller is
    // told so.
    EXPECT_FALSE (planReleaseUpdate (-1.0f, -1, 35.0f, update));

    // A new release time also becomes the kill time. Without a curve the lead-in comes back
    // negative, which cannot be a real length.
    ASSERT_TRUE (planReleaseUpdate (250.0f, -1, 35.0f, update));
    EXPECT_FLOAT_EQ (update.release, 0.25f);
    EXPECT_FLOAT_EQ (update.kill, 0.25f);
    EXPECT_LT (update.leadIn, 0.0f);
    EXPECT_EQ (update.curve, -1);

    // A release of 0 is raised to 1 ms, the same floor as at voice start, and 20 ms leaves the
    // same 15 ms lead-in. The update object is reused, so these values show that the call
    // overwrites what the previous one left.
    ASSERT_TRUE (planReleaseUpdate (0.0f, 6, 20.0f, update));
    EXPECT_FLOAT_EQ (update.release, 0.001f);
    EXPECT_FLOAT_EQ (update.leadIn, 0.015f);
    EXPECT_EQ (update.curve, 1);

    ASSERT_TRUE (planReleaseUpdate (10.0f, 3, 20.0f, update));
    EXPECT_EQ (update.curve, 3);

    // While the pedal is down the voice's own release of 0.1 s is set aside for 90 s, or 3969000
    // samples. Letting go brings back 0.1 s, or 4410 samples.
    const auto on = holdPedalRelease (true, 0.1f, 44100.0);
    EXPECT_FLOAT_EQ (on.coefficient, (float) (1.0 - std::exp (-1.0 / (44100.0 * 90.0))));
    EXPECT_EQ (on.length, (uint64_t) (44100 * 90));

    const auto off = holdPedalRelease (false, 0.1f, 44100.0);
    EXPECT_FLOAT_EQ (off.coefficient, (float) (1.0 - std::exp (-1.0 / (0.1 * 44100.0))));
    EXPECT_EQ (off.length, 4410u);

    // A release of zero still gets a length of one sample, and the coefficient 1 finishes the fall
    // in a single step.
    const auto instant = holdPedalRelease (false, 0.0f, 44100.0);
    EXPECT_EQ (instant.length, 1u);
    EXPECT_FLOAT_EQ (instant.coefficient, 1.0f);
}

TEST (ConfiguratorMicrophones, ModesOfTheMix)
{
    constexpr int n = 64;
    std::vector<float> signal (n);
    for (int i = 0; i < n; ++i)
        signal[(size_t) i] = std::sin ((float) i * 0.3f);

    // Starts from fresh copies of the signal on each run and returns how many samples the filter
    // was given. The filter changes nothing, so the expected sums stay simple.
    const auto run = [&] (int mode, bool doubling, float micOne, float micTwo, std::vector<float>& left,
                          std::vector<float>& right)
    {
        left = signal;
        right = signal;
        std::vector<float> delay (7, 0.0f);
        size_t pos = 0;
        int filtered = 0;
        ZUNORules::mixMicrophones (left.data(), right.data(), n, mode, doubling, [&] { return micOne; },
                                   [&] { return micTwo; }, [&] (float*, int count) { filtered += count; },
                                   [&] (float x)
                                   {
                                       // Reads the slot before overwriting it, which makes the
                                       // seven-slot ring a delay of exactly seven samples.
                                       const float out = delay[pos];
                                       delay[pos] = x;
                                       pos = (pos + 1) % delay.size();
                                       return out;
                                   });
        return filtered;
    };

    std::vector<float> left, right;

    // Widening with the second microphone silent leaves a centred pair.
    EXPECT_EQ (run (0, false, 0.6f, 0.0f, left, right), n);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_FLOAT_EQ (left[(size_t) i], right[(size_t) i]);
        EXPECT_FLOAT_EQ (left[(size_t) i], 0.6f * signal[(size_t) i]);
    }

    // With it, the side signal (delayed by the line) pushes the channels apart.
    run (0, false, 0.6f, 1.0f, left, right);
    // The first seven outputs of the line are still its initial zeros, so the comparison starts at
    // 7. The side is half the delayed signal, taken from the left and added to the right; summing
    // both channels cancels it.
    for (int i = 7; i < n; ++i)
    {
        const float side = 0.6f * signal[(size_t) (i - 7)] * 0.5f;
        EXPECT_NEAR (left[(size_t) i], 0.6f * signal[(size_t) i] - side, 1.0e-6f);
        EXPECT_NEAR (right[(size_t) i], 0.6f * signal[(size_t) i] + side, 1.0e-6f);
    }

    // Mode 1, or doubling in modes 0 and 7, applies only the first microphone's gain. The filter
    // count of 0 shows that the widening path is not entered, even though the second microphone is
    // fully up.
    for (const auto& [mode, doubling] : { std::pair { 1, false }, std::pair { 0, true }, std::pair { 7, true } })
    {
        EXPECT_EQ (run (mode, doubling, 0.5f, 1.0f, left, right), 0);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_FLOAT_EQ (left[(size_t) i], 0.5f * signal[(size_t) i]);
            EXPECT_FLOAT_EQ (right[(size_t) i], 0.5f * signal[(size_t) i]);
        }
    }

    // Mode 2 leaves the buffers alone, gain included, so exact equality is expected.
    run (2, false, 0.5f, 1.0f, left, right);
    EXPECT_EQ (left, signal);
    EXPECT_EQ (right, signal);
}

namespace
{
    // The list needs only a fading flag and a way to start the fade. Counting the calls reveals a
    // voice that is told to fade twice.
    struct FakeVoice
    {
        bool fading = false;
        int fades = 0;
        void fadeOutAndRelease() { fading = true; ++fades; }
    };
}

TEST (ConfiguratorReleasedVoices, TheOldestNonFadingVoiceFadesPast250)
{
    std::vector<FakeVoice> voices (260);
    ReleasedVoices<FakeVoice> list;

    for (int i = 0; i < 250; ++i)
        list.add (&voices[(size_t) i]);
    // If a duplicate were counted, the list would reach 251 here and fade a voice too early.
    list.add (&voices[5]);    // already listed: ignored
    EXPECT_EQ (list.size(), 250);
    for (auto& v : voices)
        EXPECT_EQ (v.fades, 0);

    voices[0].fading = true;  // already fading: skipped
    // The 251st entry goes over the limit. Voice 0 is older but already on its way out, so voice 1
    // is the one to fade.
    list.add (&voices[250]);
    // Fading does not take a voice off the list: the size stays 251 until remove is called.
    EXPECT_EQ (list.size(), 251);
    EXPECT_EQ (voices[0].fades, 0);
    EXPECT_EQ (voices[1].fades, 1);
    EXPECT_EQ (voices[2].fades, 0);

    list.remove (&voices[1]);
    EXPECT_FALSE (list.contains (&voices[1]));
    EXPECT_EQ (list.size(), 250);

    list.clear();
    EXPECT_EQ (list.size(), 0);
}

TEST (ConfiguratorAttackPoints, LinesApplyUntilTheFirstBadOne)
{
    std::vector<AttackPoint> applied;
    // Records the point before judging it, so a refused point still appears in the list.
    const auto collect = [&] (const AttackPoint& p)
    {
        applied.push_back (p);
        return p.group != "Missing";
    };

    // A final line break is not a malformed line.
    EXPECT_TRUE (applyAttackPoints ("Sus1-40-1-1|120\r\nPM3-52-2-3|80\n", collect));
    ASSERT_EQ (applied.size(), 2u);
    // Layer and cycle count from 1 in the text and from 0 in the point: "PM3-52-2-3|80" gives
    // layer 1, cycle 2 and 80 frames.
    EXPECT_EQ (applied[0].group, "Sus1");
    EXPECT_EQ (applied[0].note, 40);
    EXPECT_EQ (applied[0].layer, 0);
    EXPECT_EQ (applied[0].cycle, 0);
    EXPECT_EQ (applied[0].frames, 120u);
    EXPECT_EQ (applied[1].layer, 1);
    EXPECT_EQ (applied[1].cycle, 2);

    applied.clear();
    // The refused second line ends the reading. The first stays applied, with no rollback, and the
    // third is not reached.
    EXPECT_FALSE (applyAttackPoints ("Sus1-40-1-1|120\nMissing-41-1-1|5\nSus1-42-1-1|9\n", collect));
    EXPECT_EQ (applied.size(), 2u);

    applied.clear();
    EXPECT_TRUE (applyAttackPoints ("", collect));
    EXPECT_TRUE (applied.empty());

    // Covers missing and extra fields, text where a number belongs, an empty group name, a
    // negative frame count and a number too large for 32 bits. Since "-" separates the fields, a
    // group name cannot contain one.
    const char* const malformed[] = {
        "Sus1-40-1|5", "Sus1-40-1-1", "Sus1-40-1-1|", "Sus1-40-1-1|x", "Sus1-a-1-1|5", "Sus1-40-1-1|5|6",
        "-40-1-1|5", "Sus1-40-1-1|-5", "Sus1-40-1-1-2|5", "Sus1-40-1-99999999999|5",
    };
    for (const char* line : malformed)
    {
        AttackPoint point;
        EXPECT_FALSE (parseAttackPoint (line, point)) << line;
        applied.clear();
        // The bad line sits between two good ones: a size of 1 shows that the line before it was
        // applied and the line after it was not.
        EXPECT_FALSE (applyAttackPoints (juce::String ("Sus1-40-1-1|1\n") + line + "\nSus1-41-1-1|1", collect)) << line;
        EXPECT_EQ (applied.size(), 1u) << line;
    }
}

TEST (ConfiguratorAttackPoints, FileNamesStayInTheInstrumentFolder)
{
    const juce::File folder ("/data/instrument");
    EXPECT_EQ (attackPointFile (folder, "ZUNONk"), folder.getChildFile ("attack-ZUNONk.dat"));
    // Both kinds of slash and the colon are refused on every platform, not just where they
    // separate paths. The answer is an empty File, which callers must check before opening.
    for (const char* name : { "", "..", "../ZUNONk", "a/b", "a\\b", "C:x" })
        EXPECT_EQ (attackPointFile (folder, name), juce::File()) << name;
    EXPECT_EQ (attackPointFile (juce::File(), "ZUNONk"), juce::File());
}
