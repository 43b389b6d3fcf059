/*
 * Plays keys, controllers and generated commands into the guitar control module and checks
 * strings, frets, groups, held notes and scheduled noises. Two tables cover single notes: one
 * sends played keys through the engine, the other passes commands straight to post-processing. The
 * remaining tests mostly play sequences, where the state left by earlier keys, such as a latched
 * articulation, the hand position or a note held on a string, decides what the next key does. Many
 * expected groups are written as a base minus the string number, so 91 - 2 is the sustain group of
 * string 2.
 */
#include "tests/engine/ControlModuleFixture.h"

#include <algorithm>

namespace
{
    constexpr int capoParam = 15, strumParam = 18, chordModeParam = 28, accentParam = 4;
    constexpr int openFirstParam = 312, playModeParam = 314, autoLegatoParam = 315, switchParam = 325;

    bool hasExecuted (const std::vector<RecordingCtrlModule::Record>& records, int type, int note)
    {
        // The note compared is that of the recording, before any transpose, so a transposed
        // command has to be looked up by its recording's note and not by its pitch.
        return std::any_of (records.begin(), records.end(), [&] (const RecordingCtrlModule::Record& r) {
            return r.command.type == type && r.command.note == note;
        });
    }
}

// One played note after some set-up: the command the engine receives.
struct PlayedCase
{
    const char* name;
    int capo, logicSwitch, position;
    int articulationKey; // 0 = none
    int forceKey;        // 0 = none
    int note, velocity;
    int accentMode;
    // Expected results. A row whose type is not start is checked for the type alone, and its other
    // values stay 0.
    int type, string, fret, group, soundingNote, transpose;
};

class PlayedNoteTable : public ControlModuleTest, public ::testing::WithParamInterface<PlayedCase> {};

TEST_P (PlayedNoteTable, GivesStringFretAndGroup)
{
    const auto& c = GetParam();
    // The capo and the switch are set before the position, because they decide the lowest and the
    // highest position the module accepts.
    set (capoParam, (float) c.capo);
    set (switchParam, (float) c.logicSwitch);
    set (accentParam, (float) c.accentMode);
    module->setCapoPosition (c.position);
    if (c.articulationKey != 0)
        on (c.articulationKey, 100);
    // The force key comes right before the note, since it chooses the string for the note that
    // follows.
    if (c.forceKey != 0)
        on (c.forceKey, 100);

    const auto command = on (c.note, c.velocity);

    EXPECT_EQ (command.type, c.type);
    if (c.type != KSVoiceCommand::start)
        return;
    EXPECT_EQ (command.string, c.string);
    EXPECT_EQ (command.fret, c.fret);
    EXPECT_EQ (command.group, c.group);
    // The recording's note plus the transpose is the pitch that sounds, 40 + 1 = 41 in the row of
    // the transposed harmonic.
    EXPECT_EQ (command.note + command.transpose, c.soundingNote);
    EXPECT_EQ (command.transpose, c.transpose);
    EXPECT_EQ (command.velocity, c.velocity);
}

// Some rows traced: with capo 2, key 40 lands on fret 2 and sounds 42. Key 69 goes to string 5 at
// fret 5 (64 + 5), in group 91 - 5 = 86. Force key 36 picks string 5, whose open note 64 lies
// above key 60, so no note starts. Key 87 would need fret 23 on that string and is refused as
// well.
INSTANTIATE_TEST_SUITE_P (
    Parts, PlayedNoteTable,
    ::testing::Values (
        // name, capo, switch, position, art key, force key, note, velocity, accent, type, string, fret, group, pitch, transpose
        PlayedCase { "LowE", 0, 1, 0, 0, 0, 40, 100, 0, 0, 0, 0, 91, 40, 0 },
        PlayedCase { "CapoTwoPositionTwo", 2, 1, 2, 0, 0, 40, 100, 0, 0, 0, 2, 91, 42, 0 },
        PlayedCase { "HighestStringFirst", 0, 1, 0, 0, 0, 69, 90, 0, 0, 5, 5, 86, 69, 0 },
        PlayedCase { "SwitchZeroStartOffsets", 0, 0, 0, 0, 0, 52, 90, 0, 0, 2, 2, 89, 52, 0 },
        PlayedCase { "AccentPop", 0, 1, 0, 0, 0, 40, 127, 1, 0, 0, 0, 24, 40, 0 },
        PlayedCase { "AccentArtificialHarmonic", 0, 1, 0, 0, 0, 45, 127, 0, 0, 1, 0, 41, 45, 0 },
        PlayedCase { "PopKey", 0, 1, 0, 23, 0, 50, 90, 0, 0, 2, 0, 22, 50, 0 },
        PlayedCase { "PalmMuteKey", 0, 1, 0, 26, 0, 55, 90, 0, 0, 3, 0, 27, 55, 0 },
        PlayedCase { "NaturalHarmonic64", 0, 1, 0, 25, 0, 64, 90, 0, 0, 5, 12, 13, 64, 0 },
        PlayedCase { "NaturalHarmonicTransposed", 0, 1, 0, 25, 0, 41, 90, 0, 0, 0, 12, 18, 41, 1 },
        PlayedCase { "SlideKeyFretOneSustain", 0, 1, 0, 27, 36, 65, 90, 0, 0, 5, 1, 86, 65, 0 },
        PlayedCase { "SlideKeyFretTwoSlideIn", 0, 1, 0, 27, 36, 66, 90, 0, 0, 5, 2, 62, 66, 0 },
        PlayedCase { "SlideGuitarKey", 0, 1, 0, 30, 33, 57, 90, 0, 0, 2, 7, 3, 57, 0 },
        PlayedCase { "ForcedStringTooLow", 0, 1, 0, 0, 36, 60, 90, 0, 30, 0, 0, 0, 0, 0 },
        PlayedCase { "AboveTopFret", 0, 1, 0, 0, 0, 87, 90, 0, 30, 0, 0, 0, 0, 0 }),
    [] (const ::testing::TestParamInfo<PlayedCase>& info) { return std::string (info.param.name); });

TEST_F (ControlModuleTest, CapoPositionLimitsAndZoneMoves)
{
    set (switchParam, 0.0f);
    // A position of 25 is cut to the highest one allowed, 10 or 18 depending on the switch, and
    // further down a position of 1 is raised to the capo at 3.
    module->setCapoPosition (25);
    EXPECT_EQ (module->getCapoPosition(), 10);
    set (switchParam, 1.0f);
    module->setCapoPosition (25);
    EXPECT_EQ (module->getCapoPosition(), 18);
    set (capoParam, 3.0f);
    module->setCapoPosition (1);
    EXPECT_EQ (module->getCapoPosition(), 3);

    set (capoParam, 0.0f);
    set (switchParam, 0.0f);
    module->setCapoPosition (0);
    // Key 76 is fret 12 on string 5 and still within reach from position 0. Key 77 needs fret 13
    // and pulls the hand up by one.
    const auto at76 = on (76);
    EXPECT_EQ (at76.string, 5);
    EXPECT_EQ (at76.fret, 12);
    EXPECT_EQ (module->getCapoPosition(), 0);
    off (76);
    on (77);
    EXPECT_EQ (module->getCapoPosition(), 1);
}

TEST_F (ControlModuleTest, OpenStringFirstIgnoresPosition)
{
    // Key 64 is the open note of string 5. With the value 1 it is played there even from position
    // 7; with -1 it moves to string 3 at fret 9, since 55 + 9 = 64.
    set (openFirstParam, 1.0f);
    module->setCapoPosition (7);
    const auto c = on (64);
    EXPECT_EQ (c.string, 5);
    EXPECT_EQ (c.fret, 0);

    set (openFirstParam, -1.0f);
    off (64);
    const auto fretted = on (64);
    EXPECT_EQ (fretted.string, 3);
    EXPECT_EQ (fretted.fret, 9);
}

TEST_F (ControlModuleTest, AutoLegatoHammerOnEndsFirstNote)
{
    set (autoLegatoParam, 1.0f);
    // Key 33 forces string 2 and is pressed again before each note, so the notes meet on one
    // string and can form a legato.
    on (33);
    const auto first = on (55);
    ASSERT_EQ (first.string, 2);
    ASSERT_EQ (first.fret, 5);

    on (33);
    const auto second = on (57);
    EXPECT_EQ (second.string, 2);
    EXPECT_EQ (second.fret, 7);
    EXPECT_EQ (second.group, 10);
    // The first note ends with stopString and not with a normal release, and it leaves the held
    // list although its key is still down.
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::stopString, 55));
    ASSERT_EQ (module->getHeldNotes().size(), 1u);
    EXPECT_EQ (module->getHeldNotes()[0].note, 57);

    // Legato slide mode from key 99 at a high velocity.
    on (99, 100);
    EXPECT_EQ ((int) get (autoLegatoParam), 2);
    on (33);
    // No key is released in between, so each note is joined to the one before it: from 57 up to
    // 59, back down to 57, and at last to 55. The direction decides the group.
    EXPECT_EQ (on (59).group, 85 - 2);
    on (33);
    EXPECT_EQ (on (57).group, 59 - 2) << "sliding down";

    set (autoLegatoParam, 1.0f);
    on (33);
    EXPECT_EQ (on (55).group, 36 - 2) << "pulling off";
}

TEST_F (ControlModuleTest, PlayModesKeyboardAndSolo)
{
    // In mode 1 the second note on string 2 neither stops nor releases the first, so both stay
    // held.
    set (playModeParam, 1.0f);
    on (33);
    on (55);
    on (33);
    on (57);
    EXPECT_EQ (module->getHeldNotes().size(), 2u);
    EXPECT_FALSE (hasExecuted (module->executed, KSVoiceCommand::stopString, 55));
    EXPECT_FALSE (hasExecuted (module->executed, KSVoiceCommand::release, 55));
    off (55);
    off (57);

    // In mode 2 a new note releases the held one, although 40 and 64 are on different strings.
    set (playModeParam, 2.0f);
    module->executed.clear();
    on (40);
    on (64);
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::release, 40));
    ASSERT_EQ (module->getHeldNotes().size(), 1u);
    EXPECT_EQ (module->getHeldNotes()[0].note, 64);
}

TEST_F (ControlModuleTest, ReleaseEndsTheHeldNoteAndSchedulesReleaseNoise)
{
    // With -1 the release takes its velocity from the key-up, which is how the 50 below reaches
    // the noise.
    set (423, -1.0f);
    on (33);
    on (57);
    module->executed.clear();
    off (57, 50);
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::release, 57));
    EXPECT_TRUE (module->getHeldNotes().empty());
    EXPECT_TRUE (module->getStringStack (2).empty());

    // The fret-release noise of string 2 follows 10 ms later.
    const auto& noise = module->releaseNoiseDelays[2].command;
    EXPECT_EQ (noise.type, KSVoiceCommand::start);
    EXPECT_EQ (noise.group, 50 - 2);
    EXPECT_EQ (noise.velocity, 50);
    // The noise already carries its final group, so the flag keeps post-processing from working it
    // out again.
    EXPECT_EQ (noise.skipPostProcessing, 1);
    // 10 ms is 441 samples: the clock is still there after 438 and gone after 444.
    render (438);
    EXPECT_EQ (engine.clockCount(), 1);
    render (6);
    EXPECT_EQ (engine.clockCount(), 0);

    // A note starting on the string takes the pending noise away.
    on (33);
    on (57);
    off (57, 50);
    // Only a little over 2 ms pass here, so the count of zero below cannot come from the delay
    // simply running out.
    render (100);
    on (33);
    on (59);
    render (1);
    EXPECT_EQ (engine.clockCount(), 0);
}

TEST_F (ControlModuleTest, ArticulationKeyCombination)
{
    struct Step
    {
        bool press;
        int key;
        int articulation;
    };
    // The articulation latches, so releasing a key changes nothing, and each step builds on those
    // before it. Keys 26 and 24 give 98 and 96 alone, and 99 when one is pressed while the other
    // is held, in either order. Key 23 does not combine in this way: 24 gives 96 although 23 is
    // still down.
    const Step steps[] = { { true, 26, 98 },  { true, 24, 99 },  { false, 24, 99 }, { false, 26, 99 },
                           { true, 24, 96 },  { true, 26, 99 },  { false, 26, 99 }, { false, 24, 99 },
                           { true, 26, 98 },  { false, 26, 98 }, { true, 23, 95 },  { true, 24, 96 } };
    for (const auto& s : steps)
    {
        if (s.press)
            on (s.key);
        else
            off (s.key);
        EXPECT_EQ (module->getArticulation(), s.articulation) << (s.press ? "press " : "release ") << s.key;
    }
}

TEST_F (ControlModuleTest, SlideKeyWithoutHeldNotesSelectsSlideIn)
{
    // With nothing held, the slide key picks the slide-in articulation and lifts the hand to
    // position 2. With notes held, it acts on those notes, as the next test shows.
    on (27);
    EXPECT_EQ (module->getArticulation(), 100);
    EXPECT_EQ (module->getCapoPosition(), 2);
}

TEST_F (ControlModuleTest, SlideKeyMakesHeldNotesSlideOut)
{
    set (423, -1.0f); // release velocity from the key, not the note
    on (33);
    on (55); // string 2 fret 5, G: a natural note
    on (32);
    on (51); // string 1 fret 6, D#: a sharp
    on (35);
    on (60); // string 4 fret 1: too low to slide out
    module->executed.clear();

    on (27, 90);

    // The articulation is 96 and not the slide-in value 100, because the key was used up by the
    // held notes.
    EXPECT_EQ (module->getArticulation(), 96);
    std::vector<KSVoiceCommand> starts;
    for (const auto& r : module->executed)
        if (r.command.type == KSVoiceCommand::start)
            starts.push_back (r.command);
    ASSERT_EQ (starts.size(), 2u);
    EXPECT_EQ (starts[0].group, 74 - 2);
    EXPECT_EQ (starts[0].note, 55);
    EXPECT_EQ (starts[0].transpose, 0);
    EXPECT_EQ (starts[0].velocity, 90);
    EXPECT_EQ (starts[1].group, 74 - 1);
    // The sharp 51 borrows the recording one semitone lower: 50 + 1 = 51.
    EXPECT_EQ (starts[1].note, 50);
    EXPECT_EQ (starts[1].transpose, 1);
    // The note at fret 1 is cut off, so two of the three stay held until their own keys go up. The
    // string stacks are emptied for all of them.
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::stopString, 60));
    EXPECT_EQ (module->getHeldNotes().size(), 2u);
    for (int s = 0; s < 6; ++s)
        EXPECT_TRUE (module->getStringStack (s).empty());

    // Releasing one of two slide-out notes plays no slide-out end; the last one does.
    module->executed.clear();
    off (55);
    EXPECT_FALSE (hasExecuted (module->executed, KSVoiceCommand::start, 0));
    // The last key-up starts the end sound in group 6 with its own release velocity, 40.
    off (51, 40);
    const bool end = std::any_of (module->executed.begin(), module->executed.end(), [] (const auto& r) {
        return r.command.type == KSVoiceCommand::start && r.command.group == 6 && r.command.velocity == 40;
    });
    EXPECT_TRUE (end);
}

TEST_F (ControlModuleTest, CapoForceKey)
{
    on (37);
    EXPECT_TRUE (module->isCapoForcePending());
    // A key that is too high is swallowed and the request stays pending, so another key can still
    // be chosen. 58 is the last one accepted here, 18 above the low open note 40, which matches
    // the highest position with the switch on.
    EXPECT_EQ (on (59).type, KSVoiceCommand::none); // above 58 with the switch on
    EXPECT_TRUE (module->isCapoForcePending());

    // The new position is the distance from the low open note, 45 - 40 = 5. The key plays no
    // pitched note but a sound from group 53, at its own velocity.
    const auto move = on (45, 70);
    EXPECT_FALSE (module->isCapoForcePending());
    EXPECT_EQ (module->getCapoPosition(), 5);
    EXPECT_EQ (move.type, KSVoiceCommand::start);
    EXPECT_EQ (move.group, 53);
    EXPECT_EQ (move.velocity, 70);

    set (switchParam, 0.0f);
    on (37);
    // With the switch off the highest position is 10, so key 51, which asks for 51 - 40 = 11, is
    // refused.
    EXPECT_EQ (on (51).type, KSVoiceCommand::none);
    EXPECT_TRUE (module->isCapoForcePending());
}

TEST_F (ControlModuleTest, EffectKeysAndScratchAlternationLeavePositionFollowAlone)
{
    struct Key
    {
        int key, group;
    };
    // Key 89 is listed three times because its group alternates between 53 and 51, so the order of
    // these rows matters.
    const Key keys[] = { { 89, 53 }, { 89, 51 }, { 89, 53 }, { 90, 68 }, { 93, 75 }, { 96, 79 },
                         { 100, 44 }, { 101, 52 }, { 102, 60 }, { 103, 61 }, { 91, 43 }, { 92, 77 } };
    for (const auto& k : keys)
    {
        const auto c = on (k.key, 77);
        EXPECT_EQ (c.type, KSVoiceCommand::start) << k.key;
        EXPECT_EQ (c.group, k.group) << k.key;
        EXPECT_EQ (c.note, 0);
        EXPECT_EQ (c.fadeable, 0);
        off (k.key);
    }

    // After any number of scratches the hand still follows the frets.
    module->setCapoPosition (0);
    const auto high = on (33);
    (void) high;
    // Fret 20 comes from 50 + 20 = 70. It is out of reach from position 0, so the hand has to move
    // up.
    const auto c = on (70); // string 2 fret 20
    EXPECT_EQ (c.fret, 20);
    EXPECT_GT (module->getCapoPosition(), 0);
}

TEST_F (ControlModuleTest, PickScrapeEndsWithItsKey)
{
    // The scrape lasts as long as its key is down: the key-up gives a release that names the same
    // group and note 0.
    on (101);
    const auto end = off (101);
    EXPECT_EQ (end.type, KSVoiceCommand::release);
    EXPECT_EQ (end.group, 52);
    EXPECT_EQ (end.note, 0);
}

TEST_F (ControlModuleTest, ToggleKeysSetTheirParameters)
{
    // The velocity picks the value: 100 switches on and 20 switches off. For key 99 the choice is
    // between auto legato 2 and 1.
    on (104, 100);
    EXPECT_TRUE (list->isOn (openFirstParam));
    on (104, 20);
    EXPECT_FALSE (list->isOn (openFirstParam));
    on (107, 20);
    EXPECT_EQ ((int) get (switchParam), 0);
    on (107, 100);
    EXPECT_EQ ((int) get (switchParam), 1);
    on (99, 20);
    EXPECT_EQ ((int) get (autoLegatoParam), 1);
    on (97, 100);
    EXPECT_TRUE (list->isOn (strumParam));
    on (97, 10);
    EXPECT_FALSE (list->isOn (strumParam));
}

TEST_F (ControlModuleTest, StrumModePatternAndChordKeys)
{
    // Prepared: the SEQ toggle shows the sequencer that now runs.
    list->prepared = 1;
    set (strumParam, 1.0f);
    // In strum mode key 60 starts a pattern instead of a note. Parameter 411 holds the pattern
    // number, and 413 is on only while the key is down.
    on (60);
    EXPECT_EQ ((int) get (411), 0);
    EXPECT_TRUE (list->isOn (413));
    off (60);
    EXPECT_FALSE (list->isOn (413));

    on (66);
    EXPECT_EQ ((int) get (411), 3);
    off (66);

    // Detect mode: one high chord key names the treble only.
    set (chordModeParam, 1.0f);
    on (50, 40);
    // The treble is pitch class 2, from 50 mod 12. The 12 in the next line lies outside the
    // classes 0 to 11, so it names no bass note.
    EXPECT_EQ ((int) get (408), 2);
    EXPECT_EQ ((int) get (407), 12);
    off (50);

    // A soft chord key changes the chord silently; a hard one fades and scratches.
    module->generated.clear();
    // Both lists are cleared so that the checks below cover just the chord keys that follow.
    module->translated.clear();
    on (40, 40);
    off (40);
    const auto fades = [this] {
        return std::count_if (module->generated.begin(), module->generated.end(),
                              [] (const auto& r) { return r.command.type == KSVoiceCommand::fadeOutAll; });
    };
    EXPECT_EQ (fades(), 0);
    on (41, 100);
    EXPECT_EQ (fades(), 1);
    // Either group is accepted, since these are the two that scratch key 89 alternates between.
    const bool scratch = std::any_of (module->translated.begin(), module->translated.end(), [] (const auto& r) {
        return r.command.type == KSVoiceCommand::start && (r.command.group == 51 || r.command.group == 53);
    });
    EXPECT_TRUE (scratch);
}

TEST_F (ControlModuleTest, ChordDetectionFromSeveralKeys)
{
    set (strumParam, 1.0f);
    set (chordModeParam, 1.0f);
    on (40, 40); // E
    on (44, 40); // G#
    on (47, 40); // B: E major
    // E is pitch class 4, from 40 mod 12, and it has to show in the parameter as well as in the
    // detected chord.
    EXPECT_EQ ((int) get (356), 4);
    EXPECT_EQ ((int) get (381), module->getDetectedChord().type);
    EXPECT_EQ (module->getDetectedChord().root, 4);

    // The single-string keys play the chord's frets as strum notes.
    const int fret = module->getDetectedChord().frets[5];
    // A negative fret would mean that the chord leaves this string out, and key 71 would then have
    // nothing to play.
    ASSERT_GE (fret, 0);
    module->generated.clear();
    // Key 71 plays string 5. Its command comes in through post-processing, so it is read from the
    // generated list, with the chord's fret as it was sent.
    on (71, 90);
    ASSERT_EQ (module->generated.size(), 1u);
    const auto& c = module->generated[0].command;
    EXPECT_EQ (c.type, KSVoiceCommand::start);
    EXPECT_EQ (c.string, 5);
    EXPECT_EQ (c.fret, fret);
    EXPECT_EQ (c.velocity, 90);
    EXPECT_EQ (c.strumFlag1, 1);
    EXPECT_EQ (c.strumFlag2, 1);
    off (71);
    EXPECT_EQ (module->generated.back().command.type, KSVoiceCommand::release);
    EXPECT_TRUE (module->getHeldNotes().empty());
}

TEST_F (ControlModuleTest, PlayModeThreeAddsTheFifth)
{
    set (playModeParam, 3.0f);
    set (switchParam, 0.0f);
    module->setCapoPosition (0);

    // Key 52 is string 2 at fret 2. The fifth is 52 + 7 = 59, which lies on the next string at
    // fret 4 (55 + 4).
    const auto c = on (52);
    EXPECT_EQ (c.string, 2);
    EXPECT_EQ (c.fret, 2);
    EXPECT_EQ (lastGenerated.type, KSVoiceCommand::start);
    EXPECT_EQ (lastGenerated.string, 3);
    EXPECT_EQ (lastGenerated.fret, 4);
    EXPECT_EQ (lastGenerated.note, 59);

    module->executed.clear();
    // One key-up has to end both notes, because the added one has no key of its own.
    off (52);
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::release, 52));
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::release, 59));
    EXPECT_TRUE (module->getHeldNotes().empty());

    // Mode 4 at the top string falls back to the octave below.
    set (playModeParam, 4.0f);
    // Key 36 puts 76 on string 5, which leaves no higher string for a second note. The octave
    // below is 76 - 12 = 64, played on string 3.
    on (36);
    on (76); // string 5 fret 12
    EXPECT_EQ (lastGenerated.string, 3);
    EXPECT_EQ (lastGenerated.note, 64);
}

TEST_F (ControlModuleTest, StrumHoldController)
{
    // What a middle value such as 60 does depends on the state: it keeps state 1, but after the 0
    // has led back to state 0 it leads to state 3.
    controller_ (118, 100);
    EXPECT_EQ (module->getStrumHoldState(), 1);
    controller_ (118, 60);
    EXPECT_EQ (module->getStrumHoldState(), 1);
    controller_ (118, 0);
    EXPECT_EQ (module->getStrumHoldState(), 0);
    controller_ (118, 60);
    EXPECT_EQ (module->getStrumHoldState(), 3);

    // The state also marks ordinary played notes: in state 3 the first and third strum flags are
    // set and the second is not.
    const auto c = on (40);
    EXPECT_EQ (c.strumFlag1, 1);
    EXPECT_EQ (c.strumFlag2, 0);
    EXPECT_EQ (c.strumFlag3, 1);
}

struct GeneratedCase
{
    const char* name;
    int articulationKey;
    int capo;
    int string, fret;
    int type, outString, outFret, outGroup, outNote, outTranspose;
};

class GeneratedTable : public ControlModuleTest, public ::testing::WithParamInterface<GeneratedCase> {};

TEST_P (GeneratedTable, PostProcessing)
{
    const auto& c = GetParam();
    set (capoParam, (float) c.capo);
    if (c.articulationKey != 0)
        on (c.articulationKey);

    // The command goes directly to post-processing, which rewrites it in place, so no engine
    // dispatch and no held note are involved.
    KSVoiceCommand command;
    command.type = KSVoiceCommand::start;
    command.string = c.string;
    command.fret = c.fret;
    command.velocity = 90;
    module->postProcessCommand (command);

    EXPECT_EQ (command.type, c.type);
    if (c.type != KSVoiceCommand::start)
        return;
    EXPECT_EQ (command.string, c.outString);
    EXPECT_EQ (command.fret, c.outFret);
    EXPECT_EQ (command.group, c.outGroup);
    EXPECT_EQ (command.note, c.outNote);
    EXPECT_EQ (command.transpose, c.outTranspose);
}

// Generated frets count from the capo: fret 5 with capo 2 becomes 7, and the note is 50 + 7 = 57.
// For a harmonic the fret stays and the capo turns into a transpose of 2. The harmonic at fret 3
// of string 0 moves to fret 12 of string 4, in group 18 - 4 = 14, while fret 4 gives no note. Fret
// 21 with capo 3 would be 24 and is refused.
INSTANTIATE_TEST_SUITE_P (
    Parts, GeneratedTable,
    ::testing::Values (
        GeneratedCase { "CapoAdded", 0, 2, 2, 5, 0, 2, 7, 89, 57, 0 },
        GeneratedCase { "PalmMute", 26, 0, 0, 3, 0, 0, 3, 30, 43, 0 },
        GeneratedCase { "HarmonicTwelve", 25, 0, 0, 12, 0, 0, 12, 18, 40, 0 },
        GeneratedCase { "HarmonicThirdFretMoves", 25, 0, 0, 3, 0, 4, 12, 14, 59, 0 },
        GeneratedCase { "HarmonicWithCapo", 25, 2, 3, 7, 0, 3, 7, 15, 62, 2 },
        GeneratedCase { "HarmonicOffNode", 25, 0, 0, 4, 30, 0, 0, 0, 0, 0 },
        GeneratedCase { "AboveTopFret", 0, 3, 5, 21, 30, 0, 0, 0, 0, 0 }),
    [] (const ::testing::TestParamInfo<GeneratedCase>& info) { return std::string (info.param.name); });

TEST_F (ControlModuleTest, GeneratedReleaseFindsTheHeldNote)
{
    set (423, -1.0f);
    set (capoParam, 2.0f);
    KSVoiceCommand start;
    start.type = KSVoiceCommand::start;
    start.string = 2;
    start.fret = 5;
    start.velocity = 90;
    engine.dispatchCommand (start);
    ASSERT_EQ (module->getHeldNotes().size(), 1u);

    module->executed.clear();
    KSVoiceCommand release;
    release.type = KSVoiceCommand::release;
    release.string = 2;
    release.fret = 5;
    release.velocity = 30;
    // The release names fret 5 without the capo, just as the start did. Post-processing finds the
    // held note 57 (50 + 5 + 2), executes its release, and turns the incoming command into none so
    // that it is not carried out a second time.
    module->postProcessCommand (release);
    EXPECT_EQ (release.type, KSVoiceCommand::none);
    ASSERT_EQ (module->executed.size(), 1u);
    EXPECT_EQ (module->executed[0].command.type, KSVoiceCommand::release);
    EXPECT_EQ (module->executed[0].command.note, 57);
    EXPECT_EQ (module->executed[0].command.velocity, 30);
    EXPECT_TRUE (module->getHeldNotes().empty());
}

TEST_F (ControlModuleTest, ReleaseAllForgetsEverythingAndRestoresSlideArticulation)
{
    on (25);
    on (64); // a played harmonic is held as generated
    on (24);
    on (40);
    on (33);
    on (57);
    // The harmonic on 64 sits in the generated list alone, so only 40 and 57 count as held notes.
    ASSERT_EQ (module->getHeldGenerated().size(), 1u);
    ASSERT_EQ (module->getHeldNotes().size(), 2u);

    KSVoiceCommand all;
    all.type = KSVoiceCommand::releaseAll;
    module->postProcessCommand (all);
    EXPECT_TRUE (module->getHeldNotes().empty());
    EXPECT_TRUE (module->getHeldGenerated().empty());
    EXPECT_TRUE (module->getStringStack (2).empty());

    // The slide key can select slide-in here only because no note is held any more; otherwise it
    // would act on the held notes.
    on (27);
    EXPECT_EQ (module->getArticulation(), 100);
    // A fade-out takes the slide-in articulation back to 96, the value that key 24 selects.
    all.type = KSVoiceCommand::fadeOutAll;
    module->postProcessCommand (all);
    EXPECT_EQ (module->getArticulation(), 96);
}

TEST_F (ControlModuleTest, FretNoiseFollowsTheLastGeneratedRelease)
{
    set (13, 1.0f); // fret sound
    set (423, -1.0f);
    KSVoiceCommand start;
    start.type = KSVoiceCommand::start;
    start.string = 4;
    start.fret = 3;
    start.velocity = 90;
    engine.dispatchCommand (start);

    KSVoiceCommand release = start;
    release.type = KSVoiceCommand::release;
    release.velocity = 60;
    engine.dispatchCommand (release);

    EXPECT_EQ (module->fretNoiseDelay.command.type, KSVoiceCommand::release);
    EXPECT_EQ (module->fretNoiseDelay.command.skipPostProcessing, 1);
    EXPECT_EQ (module->releaseNoiseDelays[4].command.group, 50 - 4);
    EXPECT_EQ (module->releaseNoiseDelays[4].command.velocity, 60);
    render (1);
    // Two clocks run, one for the fret noise and one for the release noise of string 4. Both have
    // ended after a little more than 50 ms.
    EXPECT_EQ (engine.clockCount(), 2);
    render (44100 * 50 / 1000 + 2);
    EXPECT_EQ (engine.clockCount(), 0);
}

TEST_F (ControlModuleTest, StopAllPlayersForgetsHeldKeysAtTheNextEvent)
{
    on (26);
    module->stopAllPlayers(); // as from another thread: only a request
    // The request is carried out before this key is handled, so key 26 no longer counts as held.
    // Otherwise 26 and 24 together would give 99.
    on (24);
    EXPECT_EQ (module->getArticulation(), 96);
}

TEST_F (ControlModuleTest, CapoChangeRequestMovesTheHandAtTheNextBlock)
{
    module->setCapoPosition (4);
    // The dispatcher of the capo row leaves the request.
    set (capoParam, 2.0f);
    EXPECT_EQ (module->getCapoPosition(), 4);
    // The render picks up the request and shifts the hand by the change of the capo: 4 + 2 = 6.
    render (16);
    EXPECT_EQ (module->getCapoPosition(), 6);
}

TEST_F (ControlModuleTest, AudioThreadPathsDoNotAllocate)
{
    soundRealVoices();
    set (playModeParam, 3.0f);
    // Warm-up: anything lazily built by the engine on first use.
    on (40);
    off (40);

    int mostVoices = 0;
    // Everything inside has to stay free of allocation. That is why renderReserved is used and not
    // render, which creates a buffer on each call, and why the recorders stop at their reserved
    // size.
    const auto heapCalls = enginetest::heapCallsOnAudioThread ([&]
    {
        for (int round = 0; round < 4; ++round)
        {
            // Play mode 3 is still on, so these keys drive the path for added notes as well.
            for (int key = 40; key < 80; key += 3)
                on (key, 60 + round);
            on (26);
            on (24);
            off (24);
            off (26);
            on (98);
            off (98);
            on (89);
            controller_ (118, 100);
            controller_ (118, 0);
            for (int key = 40; key < 80; key += 3)
                off (key);
            on (28);
            on (33);
            on (55);
            on (33);
            on (60);
            off (55);
            off (60);
            on (24);
            renderReserved (512);
            mostVoices = std::max (mostVoices, engine.activeVoiceCount.load());
        }
    });
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (mostVoices, 4) << "the paths ran with real voices sounding";
}

TEST_F (ControlModuleTest, LegatoKeyReleaseFallsBackToTheNoteBelow)
{
    on (29); // hammer-on/pull-off key
    on (33);
    on (55); // string 2 fret 5 starts the shape
    // Waits past the 45 ms in which a new note would still join the shape instead of moving it.
    render (44100 * 50 / 1000);

    on (33);
    EXPECT_EQ (on (57).type, KSVoiceCommand::none); // the shape moves instead
    ASSERT_EQ (module->getHeldNotes().size(), 1u);
    // The held entry is replaced and not added to: key 55 is still down, but the list has just 57,
    // now as a hammer-on in group 12 - 2.
    EXPECT_EQ (module->getHeldNotes()[0].group, 12 - 2);
    EXPECT_EQ (module->getHeldNotes()[0].note, 57);

    module->executed.clear();
    // Because key 55 is still down, the string is stopped and started again at 55 as a pull-off,
    // in group 36 - 2, instead of being released.
    off (57, 70);
    EXPECT_FALSE (hasExecuted (module->executed, KSVoiceCommand::release, 57));
    EXPECT_TRUE (hasExecuted (module->executed, KSVoiceCommand::stopString, 57));
    const auto back = std::find_if (module->executed.begin(), module->executed.end(), [] (const auto& r) {
        return r.command.type == KSVoiceCommand::start;
    });
    // The iterator is read below, so a missing start has to end the test here.
    ASSERT_NE (back, module->executed.end());
    EXPECT_EQ (back->command.note, 55);
    EXPECT_EQ (back->command.group, 36 - 2);
    EXPECT_EQ (back->command.string, 2);
}

TEST_F (ControlModuleTest, DetunedStringKeepsPitchAndMovesTheSample)
{
    set (306, -2.0f); // low string down to D
    struct Case
    {
        int key, fret, note, transpose;
    };
    // Frets below 2 keep their sample and are transposed down; fret 2 borrows fret 1 a semitone
    // down; higher frets use the sample two frets lower.
    const Case cases[] = { { 38, 0, 40, -2 }, { 39, 1, 41, -2 }, { 40, 1, 41, -1 }, { 41, 1, 41, 0 }, { 43, 3, 43, 0 } };
    // The expected fret is that of the borrowed recording and not of the finger: on a string tuned
    // down to 38, key 41 is fingered at fret 3 but uses the recording of fret 1, whose note 40 + 1
    // = 41 needs no transpose.
    for (const auto& c : cases)
    {
        // The string is forced anew for each key, since other strings could also play some of
        // them.
        on (36 - 5); // force the low string
        const auto command = on (c.key);
        EXPECT_EQ (command.string, 0) << c.key;
        EXPECT_EQ (command.fret, c.fret) << c.key;
        EXPECT_EQ (command.note, c.note) << c.key;
        EXPECT_EQ (command.transpose, c.transpose) << c.key;
        EXPECT_EQ (command.note + command.transpose, c.key);
        off (c.key);
    }
}

TEST_F (ControlModuleTest, StopAllClocksEndsSlidesAndHeldNotes)
{
    on (33);
    on (55);
    auto& smoother = module->slideSmoothers[2];
    // Speed velocity 31 gives steps of about 112 ms, so the 64 samples rendered next, less than 2
    // ms, leave the slide unfinished.
    smoother.setup (engine, 5, 12, 90, 31, 2, 55);
    engine.addClock (&smoother, KSSlideSmoother::period, 1.0, &module->msPerSample, 0.0, true, false);
    render (64);
    ASSERT_EQ (engine.clockCount(), 1);

    // Stopping ends more than the slide: the note held on string 2 is forgotten as well, although
    // its key was not released.
    engine.stopAllClocks();
    render (1);
    EXPECT_EQ (engine.clockCount(), 0);
    EXPECT_TRUE (smoother.isIdle());
    EXPECT_TRUE (module->getHeldNotes().empty());
}

TEST_F (ControlModuleTest, MidiLearnAssignsThenDrivesTheParameter)
{
    list->extraControllerAssignment = playModeParam;
    controller_ (20, 127);
    // The table index is the controller number plus 4, so controller 20 uses entry 24.
    EXPECT_EQ (list->controllerMap[24], playModeParam);
    // The value -1 means that no parameter is waiting for a controller, so the next message drives
    // the parameter instead of learning again.
    EXPECT_EQ (list->extraControllerAssignment, -1);
    EXPECT_EQ ((int) get (playModeParam), 0); // learning changes nothing

    controller_ (20, 127);
    // The controller range is spread over the modes, with 127 giving mode 4 and 0 giving mode 0.
    EXPECT_EQ ((int) get (playModeParam), 4);
    EXPECT_TRUE (processor.lastMarkModified);

    // The same message from the player and not from the host still sets the parameter, but without
    // marking the state as modified.
    auto fromPlayer = event (0xB0, 20, 0);
    fromPlayer.source = KSEngineEvent::fromPlayer;
    play (fromPlayer);
    EXPECT_EQ ((int) get (playModeParam), 0);
    EXPECT_FALSE (processor.lastMarkModified);

    // Controllers 6 and 98..101 never reach the table; 118 and 119 are the module's own.
    list->controllerMap[10] = playModeParam;
    list->controllerMap[122] = playModeParam;
    // Entries 10 and 122 belong to controllers 6 and 118 by the offset of 4. Both were assigned
    // just above, so an unchanged play mode shows that the table was not used for them.
    controller_ (6, 127);
    controller_ (118, 127);
    EXPECT_EQ ((int) get (playModeParam), 0);
}
