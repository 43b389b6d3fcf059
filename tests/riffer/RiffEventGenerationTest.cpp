/*
 * Builds small riffs by hand and compares the MIDI events made from them with expected ticks and
 * note numbers. The builder helpers put notes or strum blocks into a TestRiffer's riff,
 * buildToneList turns that riff into an event list and collects controller events in a separate
 * vector, and the query helpers flatten the list through listedEvents to look notes up. Tests that
 * need a riff create a new TestRiffer for each case, so no notes carry over. The last two tests
 * cover the tempo and time signature bytes and the track list.
 */
#include "RifferPlayerFixture.h"

#include <algorithm>

namespace
{
    using namespace KSRiffGeneratorJobs;

    std::shared_ptr<KSRiffToneNote> toneNote (TestRiffer& r, int string, int fret, int begin, int end, int articulation,
                                              int legatoType = 0)
    {
        auto n = r.makeToneNoteOnString (r, begin, 100, string, fret);
        n->end = end;
        n->articulation = articulation;
        n->legatoType = legatoType;
        // The MIDI is rebuilt only once end, articulation and legato type have their final values,
        // so that it matches them when the note joins the riff.
        n->rebuildMidi();
        r.riff.addNote (n);
        return n;
    }

    std::shared_ptr<KSRiffStrumBlock> strum (TestRiffer& r, int type, int begin, int strumTime = 100)
    {
        auto b = r.makeStrumBlock (r, type, strumTime, 90, 0, 0, 0, begin);
        r.riff.addStrumBlock (b);
        return b;
    }

    // Keeps list order and repeats, so a caller can check a cycle as well as a count. Note-ons
    // with velocity 0 are included here, unlike in noteOnTick.
    std::vector<int> noteOnsIn (const NoteHolderList& list, int low, int high)
    {
        std::vector<int> notes;
        for (const auto& e : listedEvents (list))
            if (e.status == 0x90 && e.data1 >= low && e.data1 <= high)
                notes.push_back (e.data1);
        return notes;
    }

    // Takes the list by value, so the caller's events stay as they are. Clearing data2 lets an
    // expected table pin ticks, statuses and notes without fixing velocities.
    std::vector<ListedEvent> withoutVelocities (std::vector<ListedEvent> v)
    {
        for (auto& e : v)
            e.data2 = 0;
        return v;
    }

    // Gives the first match in list order, or -1 if the note never sounds. The legato test relies
    // on -1 to tell that a key was not sent.
    int noteOnTick (const NoteHolderList& list, int note)
    {
        for (const auto& e : listedEvents (list))
            if (e.status == 0x90 && e.data1 == note && e.data2 > 0)
                return e.tick;
        return -1;
    }

    // Looks only for status 0x80, so a note ended by a note-on with velocity 0 would give -1.
    int noteOffTick (const NoteHolderList& list, int note)
    {
        for (const auto& e : listedEvents (list))
            if (e.status == 0x80 && e.data1 == note)
                return e.tick;
        return -1;
    }
}

TEST (RiffToneList, SingleNoteAtZeroGetsArticulationThenStringKeyThenNote)
{
    TestRiffer r;
    toneNote (r, 2, 5, 0, 480, 0); // MIDI 55 on string 2, string key 33
    std::vector<SequenceEvent> cc;
    const auto list = buildToneList (r.riff, cc);

    // At tick 0 there is no room ahead of the note, so its two keys take ticks 0 and 1 and the
    // note moves to 2. The keys last 30 ticks, and the note ends two ticks before 480.
    const std::vector<ListedEvent> expected {
        { 0, 0x90, 24, 0, -1 }, { 1, 0x90, 33, 0, -1 }, { 2, 0x90, 55, 0, 2 },
        { 30, 0x80, 24, 0, -1 }, { 31, 0x80, 33, 0, -1 }, { 478, 0x80, 55, 0, 2 },
    };
    EXPECT_EQ (withoutVelocities (listedEvents (list)), expected);
    EXPECT_TRUE (cc.empty());
}

TEST (RiffToneList, SimultaneousNotesOnThreeStringsAreSpacedThreeTicks)
{
    TestRiffer r;
    // All three begin at 0, but each needs a tick for its articulation key, its string key and
    // itself: 0-1-2, then 3-4-5, then 6-7-8. The articulations differ, so no key drops out as a
    // repeat.
    toneNote (r, 0, 3, 0, 960, 0); // 43
    toneNote (r, 2, 2, 0, 960, 3); // 52
    toneNote (r, 4, 1, 0, 960, 4); // 60
    std::vector<SequenceEvent> cc;
    const auto list = buildToneList (r.riff, cc);

    EXPECT_EQ (noteOnTick (list, 43), 2);
    EXPECT_EQ (noteOnTick (list, 52), 5);
    EXPECT_EQ (noteOnTick (list, 60), 8);
    // Each note's keys directly precede it: articulation, then string.
    EXPECT_EQ (noteOnTick (list, 26), 3);
    EXPECT_EQ (noteOnTick (list, 33), 4);
    EXPECT_EQ (noteOnTick (list, 27), 6);
    EXPECT_EQ (noteOnTick (list, 35), 7);
}

TEST (RiffToneList, MuteOneBlocksCycleFourNoises)
{
    TestRiffer r;
    for (int i = 0; i < 5; ++i)
        strum (r, KSRiffStrumBlock::mute1, i * 480);
    std::vector<SequenceEvent> cc;
    const auto list = buildToneList (r.riff, cc);

    // Five blocks against four noises force a wrap, so the fifth is 93 again. Note 91 accompanies
    // each block and is not part of the cycle.
    EXPECT_EQ (noteOnsIn (list, 93, 96), (std::vector<int> { 93, 94, 95, 96, 93 }));
    EXPECT_EQ (noteOnsIn (list, 91, 91).size(), 5u);
    EXPECT_EQ (noteOnTick (list, 91), 1);
    EXPECT_EQ (noteOffTick (list, 91), 31);
    EXPECT_EQ (noteOnTick (list, 93), 3);
    // No tone notes: no controller-118 marks.
    EXPECT_TRUE (cc.empty());
}

TEST (RiffToneList, UpStrokesAlternateNoiseNotesAndDownStrokesFollow)
{
    TestRiffer r;
    // Strokes of type 0 step through 93, 95 and back to 93. Strokes of type 1 take the note just
    // above the latest of these, 94 or 96, however often they repeat.
    const int types[] = { 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1 };
    for (int i = 0; i < 12; ++i)
        strum (r, types[i], i * 480);
    strum (r, 0, 12 * 480, 300); // slow strokes make no noise
    std::vector<SequenceEvent> cc;
    const auto list = buildToneList (r.riff, cc);

    EXPECT_EQ (noteOnsIn (list, 93, 96), (std::vector<int> { 93, 94, 94, 94, 94, 95, 96, 96, 96, 96, 93, 94 }));
}

TEST (RiffToneList, LegatoPartnerNeedsThreeTicksOfOverlap)
{
    struct Case
    {
        int secondBegin;
        bool legatoKeySent;
    };
    // The first note ends at 480. A partner at 478 overlaps it by 2 ticks and key 28 stays out;
    // one at 477 overlaps it by 3 and the key is sent.
    for (const auto c : { Case { 478, false }, Case { 477, true } })
    {
        TestRiffer r;
        toneNote (r, 1, 2, 0, 480, 0, 1);
        toneNote (r, 1, 4, c.secondBegin, 960, 0);
        std::vector<SequenceEvent> cc;
        const auto list = buildToneList (r.riff, cc);
        EXPECT_EQ (noteOnTick (list, 28) >= 0, c.legatoKeySent) << c.secondBegin;
    }
}

TEST (RiffToneList, ShortNotesKeepTheirEnd)
{
    struct Case
    {
        int length, off;
    };
    // An end normally moves two ticks earlier: 1440 becomes 1438 and 963 becomes 961. With length
    // 2 that would land on the note-on, so 962 stays. With length -60 the end lies before the
    // start, and the note-off goes one tick after the note-on.
    for (const auto c : { Case { 2, 962 }, Case { 3, 961 }, Case { 480, 1438 }, Case { -60, 961 } })
    {
        TestRiffer r;
        toneNote (r, 3, 0, 960, 960 + c.length, 0);
        std::vector<SequenceEvent> cc;
        const auto list = buildToneList (r.riff, cc);
        EXPECT_EQ (noteOnTick (list, 55), 960);
        // Never before its note-on, so no voice is left hanging.
        EXPECT_EQ (noteOffTick (list, 55), c.off) << c.length;
    }
}

TEST (RiffToneList, RepeatedArticulationKeyIsSentAgainOnlyAfterALegatoMark)
{
    // Both notes use articulation 0, so one key 24 serves them even though their strings differ.
    // The mark from 240 to 300 lies between them and makes the key necessary again.
    for (const bool withLegatoMark : { false, true })
    {
        TestRiffer r;
        toneNote (r, 0, 5, 0, 480, 0);
        toneNote (r, 1, 5, 480, 960, 0);
        if (withLegatoMark)
            r.riff.addNote (r.makeLegatoNote (0, 100, 240, 300));
        std::vector<SequenceEvent> cc;
        const auto list = buildToneList (r.riff, cc);
        EXPECT_EQ (noteOnsIn (list, 24, 24).size(), withLegatoMark ? 2u : 1u);
    }
}

TEST (RiffToneList, StrumCopiesStartTwoTicksLaterWithTheirMarks)
{
    TestRiffer r;
    auto b = strum (r, KSRiffStrumBlock::down, 1920, 400);
    const auto notes = b->getNotes();
    // Stops the test if the block is too small, since front() on an empty list is undefined.
    ASSERT_GE (notes.size(), 3u);
    std::vector<SequenceEvent> cc;
    const auto list = buildToneList (r.riff, cc);

    const int first = notes.front()->getNoteNumber();
    // The check is a lower bound on the note's own begin, not a fixed tick, because the stroke may
    // spread the notes.
    EXPECT_GE (noteOnTick (list, first), notes.front()->begin + 2);
    // Controller 118: 100 before the first sounding note, 0 after the last.
    ASSERT_EQ (cc.size(), 2u);
    EXPECT_EQ (listed (cc[0].message, -1).data1, 118);
    EXPECT_EQ (listed (cc[0].message, -1).data2, 100);
    EXPECT_EQ (listed (cc[1].message, -1).data2, 0);
    EXPECT_EQ (listed (cc[0].message, -1).tick, noteOnTick (list, first) - 1);
}

TEST (RiffMetaEvents, TempoAndTimeSignatureBytes)
{
    struct Case
    {
        float tempo;
        int denominator;
        int micros;
    };
    // A quarter at 120 lasts 500000 microseconds, 0x07A120, and the result scales with denominator
    // / 4. Tempo 1 would need 60000000, more than three bytes hold, so it is capped at 0xFFFFFF. A
    // zero tempo or denominator falls back to 500000.
    for (const auto c : { Case { 120.0f, 4, 0x07A120 }, Case { 120.0f, 8, 1000000 }, Case { 120.0f, 2, 250000 },
                          Case { 1.0f, 4, 0xFFFFFF }, Case { 0.0f, 4, 500000 }, Case { 120.0f, 0, 500000 } })
    {
        const auto m = makeTempoEvent (c.tempo, c.denominator);
        ASSERT_EQ (m.getRawDataSize(), 6);
        const auto* d = m.getRawData();
        EXPECT_EQ (d[0], 0xFF);
        EXPECT_EQ (d[1], 0x51);
        EXPECT_EQ (d[2], 0x03);
        EXPECT_EQ ((d[3] << 16) | (d[4] << 8) | d[5], c.micros) << c.tempo << " " << c.denominator;
    }

    const auto ts = makeTimeSignatureEvent (7, 8);
    // The denominator is stored as a power of two, so 8 becomes 3.
    const std::vector<uint8_t> expected { 0xFF, 0x58, 0x04, 0x07, 0x03, 0x01, 0x60 };
    EXPECT_EQ (std::vector<uint8_t> (ts.getRawData(), ts.getRawData() + ts.getRawDataSize()), expected);
}

TEST (RiffTrackLists, MutedNotesAreLeftOut)
{
    TestRiffer r;
    auto a = r.makeFXNote (90, 2, 0, 240);
    a->rebuildMidi();
    auto b = r.makeFXNote (90, 3, 480, 720);
    b->rebuildMidi();
    // The note has its MIDI before it is muted, so its absence from the list comes from the flag
    // and not from missing events.
    b->muted = true;
    r.riff.addNote (a);
    r.riff.addNote (b);
    const auto list = buildTrackList (r.riff, RiffLimits::fxTrack);
    const std::vector<ListedEvent> expected { { 0, 0x90, 91, 90, -1 }, { 240, 0x80, 91, 90, -1 } };
    EXPECT_EQ (listedEvents (list), expected);
    // The note-off must point at the very note-on object in this list, not at an equal copy.
    EXPECT_EQ (list[1]->noteOnPartner, list[0].get());
}
