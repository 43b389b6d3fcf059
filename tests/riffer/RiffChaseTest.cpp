/*
 * Checks what is prepared when playback starts in the middle of a riff: the keys of the next note
 * or strum, and the lane values in force at that tick. The riff is first built into a snapshot,
 * and RiffChaseLists::prepare() then fills its lists from the snapshot for a start tick and an
 * end. One list object serves several prepare() calls in a row, so each call has to replace what
 * the last one left.
 */
#include "RifferPlayerFixture.h"

#include "riffer/KSRiffChase.h"

namespace
{
    std::shared_ptr<KSRiffToneNote> note (TestRiffer& r, int string, int fret, int begin, int articulation = 0)
    {
        auto n = r.makeToneNoteOnString (r, begin, 100, string, fret);
        n->end = begin + 240;
        n->articulation = articulation;
        n->rebuildMidi();
        r.riff.addNote (n);
        return n;
    }

    // The list holds pairs: a note-on (0x90) at each even index and its note-off (0x80) right
    // after it. The key is read from the note-on.
    std::vector<int> chasedKeys (const RiffChaseLists& c)
    {
        std::vector<int> keys;
        for (int i = 0; i < c.numNotes; i += 2)
        {
            EXPECT_EQ (c.notes[(size_t) i].message.getRawData()[0], 0x90);
            EXPECT_EQ (c.notes[(size_t) i + 1].message.getRawData()[0], 0x80);
            keys.push_back (c.notes[(size_t) i].message.getRawData()[1]);
        }
        return keys;
    }

    constexpr int length = 16 * 1920;
}

TEST (RiffChase, KeysOfTheNextNoteAcrossTracksAndStrums)
{
    TestRiffer r;
    // The second key is 31 plus the string index: string 2 gives 33 here, and string 0 gives 31
    // for the note at 1440.
    note (r, 2, 5, 960, 3);             // row 17: keys 26, 33
    auto muted = note (r, 4, 0, 1200);  // row 21, first in its row but muted ...
    muted->muted = true;
    note (r, 4, 0, 1300);               // ... so the row is left out, not searched further
    note (r, 0, 7, 1440, 4);            // row 9: keys 27, 31
    auto up = r.makeStrumBlock (r, KSRiffStrumBlock::up, 100, 90, 0, 0, 0, 2400);
    r.riff.addStrumBlock (up);
    const auto snapshot = RiffChaseSnapshot::build (r.riff);

    RiffChaseLists chase;
    struct Case
    {
        int tick;
        std::vector<int> keys;
    };
    const auto leading = up->getLeadingNote();
    ASSERT_NE (leading, nullptr);
    const std::vector<int> strumKeys { KSRiffToneNote::articulationKey (leading->articulation), 31 + leading->stringIndex };
    // A start at 960 still finds the note beginning there, while 961 has passed it and goes on to
    // 1440. A start at 0 has nothing to chase and leaves the list's tick at -1.
    for (const auto& c : { Case { 0, {} }, Case { 480, { 26, 33 } }, Case { 960, { 26, 33 } }, Case { 961, { 27, 31 } },
                           Case { 1441, strumKeys }, Case { 5000, {} } })
    {
        chase.prepare (*snapshot, c.tick, length);
        EXPECT_EQ (chasedKeys (chase), c.keys) << c.tick;
        EXPECT_EQ (chase.tick, c.tick > 0 ? c.tick : -1);
    }

    // Notes whose note-on lies past the riff's end are not chased; the next stroke is.
    chase.prepare (*snapshot, 480, 900);
    EXPECT_EQ (chasedKeys (chase), strumKeys);
}

TEST (RiffChase, LaneValuesMatchTheLaneItself)
{
    TestRiffer r;
    auto& bend = *r.riff.getController (0);
    auto& cc = *r.riff.getController (8);
    bend.insertPoint (r.makeControlPoint (0, 480, 40.0f, ControlPoint::curve));
    bend.insertPoint (r.makeControlPoint (0, 1440, -70.0f, ControlPoint::curve));
    bend.insertPoint (r.makeControlPoint (0, 1920, 0.0f, ControlPoint::stair));
    cc.insertPoint (r.makeControlPoint (8, 0, 100.0f, ControlPoint::stair));
    cc.insertPoint (r.makeControlPoint (8, 960, 20.0f, ControlPoint::curve));
    cc.insertPoint (r.makeControlPoint (8, 2000, 127.0f, ControlPoint::curve));
    const auto snapshot = RiffChaseSnapshot::build (r.riff);
    ASSERT_EQ (snapshot->lanes.size(), 2u);

    for (const auto& lane : snapshot->lanes)
    {
        const auto& source = *r.riff.getController (lane.laneIndex);
        // The ticks lie before, on and just after the points, inside the curved stretches and past
        // the last point, where an off-by-one in the choice of segment would show.
        for (int t : { 1, 100, 479, 480, 481, 700, 960, 1000, 1439, 1440, 1700, 1920, 1999, 2000, 2001, 9000 })
            EXPECT_EQ (RiffChaseLists::laneValueAt (*snapshot, lane, t), source.getMidiValueAt (t)) << lane.laneIndex << " @ " << t;
    }

    RiffChaseLists chase;
    // The controller lane has a point of its own at 960 that sends its value there, so chasing it
    // too would send it twice.
    chase.prepare (*snapshot, 960, length); // on the controller's point: only the bend is chased
    ASSERT_EQ (chase.numControllers, 1);
    const auto expected = bend.makeMessage (bend.getMidiValueAt (960), 1);
    EXPECT_EQ (chase.controllers[0].message.getRawData()[0], expected.getRawData()[0]);
    EXPECT_EQ (chase.controllers[0].message.getRawData()[1], expected.getRawData()[1]);
    EXPECT_EQ (chase.controllers[0].message.getRawData()[2], expected.getRawData()[2]);

    chase.prepare (*snapshot, 1000, length);
    ASSERT_EQ (chase.numControllers, 2);
    EXPECT_EQ (chase.controllers[1].message.getRawData()[0], 0xB0);
    EXPECT_EQ (chase.controllers[1].message.getRawData()[1], cc.controllerNumber);
}
