// What one beat sends to the engine: keys, starts, releases, strums, and the
// effect modules with their timing.

#include "tests/tab/TabTestSupport.h"

#include <gtest/gtest.h>

using tabtest::Rig;
using tabtest::SongBuilder;

namespace
{
    // Matches the rig's default increment of 1/128 quarter. BendFollowsItsCurve sets an increment
    // of its own, so this constant does not hold there.
    constexpr int samplesPerQuarter = 128;

    // Plays the song from its start for `quarters` quarters (loop off).
    void playFor (Rig& rig, std::unique_ptr<KSTabSong> song, double quarters)
    {
        rig.load (std::move (song));
        rig.play();
        // The sample count comes from the increment at the time of the call, so a test that
        // changes the increment must do so first. The cast drops the fraction: 1.1 quarters at
        // 1/128 give 140 samples, not 140.8.
        rig.render ((int) (quarters / rig.increment));
    }

    // Both ends of the range count, and the keys keep the order of keysOn(), so callers can
    // compare the sequence as well as the set.
    std::vector<int> keysBetween (const Rig& rig, int lo, int hi)
    {
        std::vector<int> out;
        for (int k : rig.keysOn())
            if (k >= lo && k <= hi)
                out.push_back (k);
        return out;
    }
}

// Three quarters with one dead note each step through keys 93, 94 and 95 and start no string. The
// render of 448 samples runs past the third beat's end at 384, so a fourth key after the end would
// show up too.
TEST (TabBeats, DeadNoteBeatsCycleTheirKeys)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    for (int i = 0; i < 3; ++i)
    {
        b.beat (4, { { 2, 0 } });
        b.note().effect.isDeadNote = true;
        b.note().velocity = 90;
        // Has to follow the last edit to the beat's notes. The pool test at the end builds its
        // notes by hand and calls applyNoteToBeat() at the same point instead.
        b.summarise();
    }
    playFor (rig, b.build(), 3.5);
    EXPECT_EQ (keysBetween (rig, 89, 103), (std::vector<int> { 93, 94, 95 }));
    EXPECT_TRUE (rig.starts().empty());
}

// The three beats are an untied note, a tied note and a beat without notes. A tap is a note-on
// followed by a note-off of key 24, and the string may start on the same sample as that note-off
// but not before it.
TEST (TabBeats, EveryUntiedBeatWithNotesTapsKey24First)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    b.beat (4, { { 1, 3 } });
    b.beat (4, { { 1, 3 } });
    b.note().isTied = true;
    b.summarise();
    b.beat (4);
    // These 192 samples already include the tied beat at sample 128.
    playFor (rig, b.build(), 1.5);
    const auto notes = rig.recorder.notes();
    ASSERT_GE (notes.size(), 2u);
    EXPECT_EQ (notes[0].note, 24);
    EXPECT_TRUE (notes[0].on);
    EXPECT_EQ (notes[1].note, 24);
    EXPECT_FALSE (notes[1].on);
    const auto firstStart = rig.starts().front();
    EXPECT_GE (firstStart.sample, notes[1].sample);

    // Carries the render from sample 192 to 320, past the noteless beat at 256, so the two counts
    // below cover the whole song.
    rig.render (samplesPerQuarter); // the tied beat: no key 24, no start, no release
    EXPECT_EQ (keysBetween (rig, 24, 24).size(), 1u);
    EXPECT_EQ (rig.starts().size(), 1u);
}

// Direction 2 is expected to send message 2 and to strike engine string 0 first; direction 1 sends
// message 3 and begins at string 5. The strum time depends on the host's tempo as well as the
// stroke value, so the tempo is set before the song plays.
TEST (TabBeats, StrokesDriveTheStrummer)
{
    struct Case
    {
        int direction, strokeValue;
        double bpm;
        float strumTime;
        int message;
    };
    const Case cases[] = {
        { 2, 16, 120.0, 125.875f, 2 }, { 1, 64, 120.0, 12.988f, 3 },
        { 2, 0, 120.0, 12.988f, 2 },   // no stroke value: the fastest
        { 1, 4, 30.0, 1000.0f, 3 },    // slower than the knob reaches: its end
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.strokeValue);
        Rig rig;
        rig.host.bpm = c.bpm;
        SongBuilder b;
        b.measure();
        auto& beat = b.beat (4, { { 1, 0 }, { 2, 1 }, { 6, 3 } });
        beat.effect.strokeDirection = c.direction;
        beat.effect.strokeValue = c.strokeValue;
        b.beat (2);
        playFor (rig, b.build(), 1.0);

        EXPECT_NEAR (rig.host.writesOf (KSTabPlayer::strumTimeParam).back().value, c.strumTime, 1.0e-3f);
        // Reads the first write rather than the last, because stopping the player writes 0 to this
        // same parameter.
        EXPECT_EQ (rig.host.writesOf (KSTabPlayer::strumToggleParam).front().value, 1.0f);
        EXPECT_EQ (rig.host.values[KSTabPlayer::detectedChordTypeParam], 41.0f);
        EXPECT_EQ (rig.host.messageCount (c.message), 1);
        KSChord chord;
        ASSERT_TRUE (rig.strummer.copyCurrentChord (chord));
        // Song strings count from 1, engine strings from 0 in the opposite direction, so song
        // string n sits at index 6 - n: string 6, fret 3 lands at index 0 and string 2, fret 1 at
        // index 4. A string without a note holds -1, which keeps it apart from the open string's 0
        // at index 5.
        EXPECT_EQ (std::vector<int> (chord.frets, chord.frets + 6), (std::vector<int> { 3, -1, -1, -1, 1, 0 }));
        ASSERT_EQ (rig.strummer.numStrikes(), 3);
        EXPECT_EQ (rig.strummer.strikeAt (0).string, c.direction == 2 ? 0 : 5);
        EXPECT_EQ (rig.starts().size(), 3u); // struck by the strummer's clock, which the beat added
    }
}

// The velocities 60 and 101 average 80.5, expected as 80. The beat comes down to a single key: the
// strummer stays idle, and message 2, which this direction sends for sounding notes, is absent.
TEST (TabBeats, AnAllDeadStrokeSendsKey77WithTheAverageVelocity)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    auto& beat = b.beat (4, { { 1, 0 }, { 2, 0 } });
    beat.effect.strokeDirection = 2;
    beat.effect.strokeValue = 16;
    b.note (0).effect.isDeadNote = true;
    b.note (0).velocity = 60;
    b.note (1).effect.isDeadNote = true;
    b.note (1).velocity = 101;
    b.summarise();
    playFor (rig, b.build(), 0.5);
    const auto notes = rig.recorder.notes();
    const auto key = std::find_if (notes.begin(), notes.end(), [] (const auto& n) { return n.note == 77; });
    ASSERT_NE (key, notes.end());
    EXPECT_EQ (key->velocity, 80);
    EXPECT_FALSE (rig.strummer.isActive());
    EXPECT_EQ (rig.host.messageCount (2), 0);
}

// The base note is string 3, fret 5, and starts at velocity 100 unless an effect alters it. Palm
// mute gives 100 / 2 = 50. With an accent added the result is 126, so the halving is not applied
// on top of the accent.
TEST (TabBeats, PalmMuteAccentsAndHarmonics)
{
    struct Case
    {
        const char* name;
        std::function<void (SongBuilder&)> make;
        int capo;
        std::vector<int> velocities; // of the starts, in order
        // Tells the harmonics apart: the natural one at fret 12 sounds without key 23, while the
        // one with a capo and the artificial one tap it. Fret 4 without a capo gives neither the
        // key nor a start.
        bool tapsKey23;
    };
    const Case cases[] = {
        { "palm mute halves", [] (SongBuilder& b) { b.note().effect.palmMute = true; }, 0, { 50 }, false },
        { "accent wins over palm mute", [] (SongBuilder& b) { b.note().effect.palmMute = true; b.note().effect.isAccented = true; }, 0, { 126 }, false },
        { "natural harmonic at 12", [] (SongBuilder& b) { b.note().fret = 12; b.note().effect.hasHarmonic = true; }, 0, { 100 }, false },
        { "natural harmonic at 4 is dropped", [] (SongBuilder& b) { b.note().fret = 4; b.note().effect.hasHarmonic = true; }, 0, {}, false },
        { "natural harmonic with a capo", [] (SongBuilder& b) { b.note().fret = 4; b.note().effect.hasHarmonic = true; }, 2, { 100 }, true },
        { "artificial harmonic", [] (SongBuilder& b) { b.note().effect.hasHarmonic = true; b.note().effect.harmonicType = 1; }, 0, { 100 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        SongBuilder b;
        b.track().capo = c.capo;
        b.measure();
        b.beat (4, { { 3, 5 } });
        // Edits the note already laid down, so a row that names no fret keeps fret 5. It has to
        // run before summarise().
        c.make (b);
        b.summarise();
        playFor (rig, b.build(), 0.5);
        std::vector<int> velocities;
        for (const auto& s : rig.starts())
            velocities.push_back (s.cmd.velocity);
        EXPECT_EQ (velocities, c.velocities);
        EXPECT_EQ (! keysBetween (rig, 23, 23).empty(), c.tapsKey23);
    }
}

TEST (TabBeats, ANoteWithoutAFretIsSkipped)
{
    // A file may store no fret (-1) for a note; with a capo, -1 + capo would name a real fret.
    Rig rig;
    SongBuilder b;
    b.track().capo = 2;
    b.measure();
    b.beat (4, { { 1, -1 }, { 2, 5 } });
    // Let-ring and grace could each leave a trace of the skipped note: a start for the grace, or a
    // held string that the next note on string 1 would have to stop.
    b.note (0).effect.letRing = true;
    b.note (0).effect.hasGrace = true;
    b.summarise();
    b.beat (4, { { 1, 3 } });
    b.beat (4);
    playFor (rig, b.build(), 2.5);

    std::vector<std::pair<int, int>> started;
    for (const auto& e : rig.starts())
        started.emplace_back (e.cmd.string, e.cmd.fret);
    // Started frets include the capo: string 2, fret 5 becomes engine string 4, fret 5 + 2 = 7,
    // and string 1, fret 3 becomes engine string 5, fret 5.
    EXPECT_EQ (started, (std::vector<std::pair<int, int>> { { 4, 7 }, { 5, 5 } }));
    EXPECT_TRUE (rig.commandsOf (KSVoiceCommand::stopString).empty());
    // Fret 1 is what -1 + 2 would give, so a release naming it on engine string 5 could come only
    // from the skipped note.
    for (const auto& e : rig.commandsOf (KSVoiceCommand::release))
        EXPECT_FALSE (e.cmd.string == 5 && e.cmd.fret == 1);
}

TEST (TabBeats, LetRingHoldsUntilTheNextNoteOnItsString)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    b.beat (4, { { 5, 2 } });
    b.note().effect.letRing = true;
    b.beat (4, { { 1, 0 } });
    b.beat (4, { { 2, 1 } });
    b.beat (4, { { 5, 3 } });
    // Ends at sample 448, before the last note's own end at 512. The counter below looks at the
    // string alone, so a longer render would add that note's ordinary release and break the
    // expected zero.
    playFor (rig, b.build(), 3.5);

    const auto releasesOfString1 = [&rig]
    {
        int n = 0;
        for (const auto& e : rig.commandsOf (KSVoiceCommand::release))
            n += e.cmd.string == 1 ? 1 : 0;
        return n;
    };
    EXPECT_EQ (releasesOfString1(), 0);
    // The held note ends through stopString instead of a release. The command names the old fret 2
    // and comes at sample 384, where fret 3 takes over the string; the beats between, on other
    // strings, leave it ringing.
    const auto stops = rig.commandsOf (KSVoiceCommand::stopString);
    ASSERT_EQ (stops.size(), 1u);
    EXPECT_EQ (stops[0].cmd.string, 1);
    EXPECT_EQ (stops[0].cmd.fret, 2);
    EXPECT_EQ (stops[0].sample, 3 * samplesPerQuarter);
}

// Strings 0 and 7 would map to engine strings 6 and -1, and frets 30, 40 and 255 lie above the
// limit of 22 checked below. A bad fret in an effect costs the effect but not the note that
// carries it.
TEST (TabBeats, StringsAndFretsOutsideTheInstrumentAreSkipped)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    auto& beat = b.beat (4, { { 0, 1 }, { 7, 1 }, { 1, 30 }, { 2, 2 } });
    (void) beat;
    // Index 3 is the fourth note, the one in this beat with a valid string and fret.
    b.note (3).effect.hasTrill = true;
    b.note (3).effect.trillFret = 40;
    b.note (3).effect.trillDuration.value = 16;
    b.summarise();
    b.beat (4, { { 3, 2 } });
    b.note().effect.hasGrace = true;
    b.note().effect.graceFret = 255;
    playFor (rig, b.build(), 1.5);
    // These checks would also pass on an empty list, so the two lookups after the loop demand that
    // the valid notes did sound.
    for (const auto& s : rig.starts())
    {
        EXPECT_GE (s.cmd.string, 0);
        EXPECT_LE (s.cmd.string, 5);
        EXPECT_LE (s.cmd.fret, 22);
    }
    const auto started = [&rig] (int string, int fret)
    {
        for (const auto& s : rig.starts())
            if (s.cmd.string == string && s.cmd.fret == fret)
                return true;
        return false;
    };
    EXPECT_TRUE (started (4, 2)); // the trilled note
    EXPECT_TRUE (started (3, 2)); // the graced note, without its grace
}

//==============================================================================
// Effect modules. A quarter lasts 4096 samples here so the bend's 1200 steps
// each get their own sample.
TEST (TabModules, BendFollowsItsCurve)
{
    Rig rig;
    // Must come before playFor(), which then renders 1.5 * 4096 = 6144 samples. One bend step
    // lasts about 3.4 samples here; at 1/128 it would last about 0.1, and many steps would fall on
    // one sample.
    rig.increment = 1.0 / 4096.0;
    SongBuilder b;
    b.measure();
    b.beat (4, { { 1, 5 } });
    b.note().effect.hasBend = true;
    b.note().effect.bendPoints = { { 0, 0, false }, { 1200, 4, false } };
    b.summarise();
    b.beat (4);
    playFor (rig, b.build(), 1.5);

    std::vector<float> bends;
    for (const auto& w : rig.host.writesOf (KSTabPlayer::pitchBendParam))
        bends.push_back (w.value);
    // Centre at the beat, the curve every 8th step, then its last point.
    // While playing, the bend range is at its maximum of 12 semitones, so a
    // quarter tone moves the wheel by 1/24. Written every 8th of 1200 steps.
    const double quarterTone = 1.0 / 24.0;
    ASSERT_GE (bends.size(), 140u);
    // Index i holds step 8 (i + 1), so index 0 is step 8 and index 74 is step 600. The curve runs
    // from log 1 to log 5, which at step 600 gives the square root of 5 less 1, about 1.236
    // quarter tones or 0.0515 on the wheel.
    EXPECT_NEAR (bends[0], (std::exp (std::log (5.0) * 8.0 / 1200.0) - 1.0) * quarterTone, 1.0e-6);
    // Step 600 lies halfway along the curve, which is straight in log (value + 1).
    EXPECT_NEAR (bends[74], (std::exp (std::log (5.0) / 2.0) - 1.0) * quarterTone, 1.0e-5);
    // Leaves out the final write, the return to 0, which would break the rising order.
    EXPECT_TRUE (std::is_sorted (bends.begin(), bends.end() - 1));
    // The next beat ends the bend just short of its last point and centres the wheel again.
    EXPECT_GT (bends[bends.size() - 2], 0.98 * 4.0 * quarterTone);
    EXPECT_EQ (bends.back(), 0.0f);
    EXPECT_EQ (rig.player.runningModuleCount(), 0);

    // The last point itself: its value, and the module is done.
    KSTabBendModule module;
    module.player = &rig.player;
    module.valueScale = 0.25f;
    // The module gets a pointer to this array, so the array has to outlive the calls below and
    // pointCount must match its length.
    const KSTabBendPoint points[] = { { 0, 0, false }, { 1200, 4, false } };
    module.note.points = points;
    module.note.pointCount = 2;
    module.offset = 1.0;
    // One step short of the end: with an offset of 1 the trigger lands on the last point at 1200,
    // whose value 4 times the scale 0.25 gives the 1.0 expected below. A true result means the
    // module is done.
    module.triggerCount = 1199.0;
    EXPECT_TRUE (module.onTrigger());
    EXPECT_EQ (rig.host.values[KSTabPlayer::pitchBendParam], 1.0f);
    module.note.pointCount = 0;
    EXPECT_TRUE (module.onTrigger()); // no points: done at once
}

TEST (TabModules, TrillAlternatesWithItsGroups)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    b.beat (4, { { 1, 5 } });
    b.note().effect.hasTrill = true;
    b.note().effect.trillFret = 7;
    b.note().effect.trillDuration.value = 16;
    b.summarise();
    b.beat (4, { { 2, 0 } });
    // 140 samples reach just past the next beat at 128; its note on string 2 is filtered out
    // below.
    playFor (rig, b.build(), 1.1);

    std::vector<std::tuple<int64_t, int, int>> starts;
    for (const auto& s : rig.starts())
        if (s.cmd.string == 5)
            starts.emplace_back (s.sample, s.cmd.fret, s.cmd.group);
    // A sixteenth is 128 / 4 = 32 samples, so the starts fall at 0, 32, 64 and 96. The first
    // carries no group (-1), the moves up to fret 7 carry 1 + 6 and the move back to fret 5
    // carries 1 + 30.
    const int q = samplesPerQuarter / 4;
    const std::vector<std::tuple<int64_t, int, int>> expected = {
        { 0, 5, -1 }, { q, 7, 1 + 6 }, { 2 * q, 5, 1 + 30 }, { 3 * q, 7, 1 + 6 }
    };
    EXPECT_EQ (starts, expected);
    // The next beat ends the trill, releasing its upper fret.
    const auto releases = rig.commandsOf (KSVoiceCommand::release);
    ASSERT_FALSE (releases.empty());
    EXPECT_EQ (releases.front().cmd.fret, 7);
    EXPECT_EQ (rig.player.runningModuleCount(), 0);
}

TEST (TabModules, TremoloPickingPlaysTheAccentTable)
{
    Rig rig;
    SongBuilder b;
    b.measure();
    b.beat (1, { { 2, 3 } });
    b.note().effect.hasTremoloPicking = true;
    b.note().effect.tremoloPickingDuration.value = 32;
    b.summarise();
    // A thirty-second is 128 / 8 = 16 samples. The 281 samples rendered hold starts from 0 to 272
    // = 17 * 16, hence 18 velocities, the first being the note's own 100.
    playFor (rig, b.build(), 2.2);
    std::vector<int> velocities;
    for (const auto& s : rig.starts())
        velocities.push_back (s.cmd.velocity);
    const std::vector<int> expected = { 100, 60, 50, 40, 50, 30, 20, 10, 20, 50, 40, 50, 60, 70, 80, 90, 80, 60 };
    EXPECT_EQ (velocities, expected);
}

TEST (TabModules, StaccatoGraceAndSlidesKeepTheirTiming)
{
    struct Case
    {
        const char* name;
        // Receives the note on string 3, fret 10. A dead grace starts no string: key 93 sounds for
        // it, and the main note follows at sample 8.
        std::function<void (KSTabNote&)> effect;
        std::vector<std::tuple<int64_t, int, int, int>> commands; // sample, type, fret, group
        std::vector<int> keys;
    };
    const int64_t sixtyFourth = samplesPerQuarter / 16;
    const Case cases[] = {
        { "staccato", [] (KSTabNote& n) { n.effect.staccato = true; },
          { { 0, 0, 10, -1 }, { sixtyFourth, 1, 10, -1 } }, {} },
        { "grace of code 3", [] (KSTabNote& n) { n.effect.hasGrace = true; n.effect.graceFret = 8; n.effect.graceDuration = 3; },
          { { 0, 0, 8, -1 }, { samplesPerQuarter / 4, 0, 10, 3 + 6 } }, {} },
        { "dead grace", [] (KSTabNote& n) { n.effect.hasGrace = true; n.effect.graceIsDead = true; },
          { { samplesPerQuarter / 16, 0, 10, 3 + 6 } }, { 93 } },
        { "slide in from above", [] (KSTabNote& n) { n.fret = 20; n.effect.hasSlide = true; n.effect.slideType = 5; },
          { { 0, 0, 22, -1 }, { 13, 0, 20, 3 + 53 } }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        SongBuilder b;
        b.measure();
        b.beat (4, { { 3, 10 } });
        c.effect (b.note());
        b.summarise();
        // These 64 samples end before the beat does at 128, so an ordinary release cannot mix with
        // the staccato's release at sample 8.
        playFor (rig, b.build(), 0.5);
        std::vector<std::tuple<int64_t, int, int, int>> commands;
        for (const auto& e : rig.recorder.only (strumtest::Entry::command))
            if (e.cmd.type == KSVoiceCommand::start || e.cmd.type == KSVoiceCommand::release)
                commands.emplace_back (e.sample, e.cmd.type, e.cmd.fret, e.cmd.group);
        EXPECT_EQ (commands, c.commands);
        EXPECT_EQ (keysBetween (rig, 89, 96), c.keys);
    }
}

TEST (TabModules, AFullPoolSkipsEffects)
{
    Rig rig;
    rig.host.values[KSTabPlayer::loopParam] = 1.0f;
    SongBuilder b;
    b.measure();
    for (int beat = 0; beat < 4; ++beat)
    {
        auto& bt = b.beat (4, { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 } });
        bt.effect.hasTremoloBar = true;
        bt.effect.tremoloBarPoints = { { 0, 0, false }, { 1200, -4, false } };
        for (auto& n : bt.voices[0].notes)
        {
            n.tieContinues = true; // modules of tied-on notes outlive their beat
            tabtest::addModuleEffects (n);
            n.effect.hasBend = true;
            n.effect.bendPoints = { { 0, 0, false }, { 600, 2, false } };
            // Comes after the effects are set, so that the beat takes them in.
            applyNoteToBeat (n, bt);
        }
    }
    rig.load (b.build());
    rig.play();
    // Five quarters of a four-quarter song pass the wrap at sample 512, so modules also pile up
    // across the loop, and the player is still active at the end.
    rig.render (5 * samplesPerQuarter);
    EXPECT_LE (rig.player.runningModuleCount(), KSTabPlayer::maxModules);
    // Shows that the pool did overflow; without this, the upper bound above would also hold for a
    // song too light to fill it.
    EXPECT_GT (rig.player.skippedModuleCount(), 0);
    EXPECT_TRUE (rig.player.isActive());
}
