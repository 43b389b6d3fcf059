/*
 * Drives the edit manager and its undo history on a real riffer and checks the document after each
 * edit, undo and redo. A test builds an EditRig, opens a transaction, makes edits that record
 * their actions in it, and then walks the history back and forth. Whole documents are compared as
 * text from snapshot(), single rules through the fields of the elements. The seeded random test
 * mixes the edits with one another, and the tests after it pin down one rule each with small
 * numbers. The transaction has to be opened before the edit, since edits join whatever transaction
 * is current.
 */
#include "engine/KSInstrument.h"
#include "riffer/KSRiffEditManager.h"
#include "riffer/KSRiffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <random>
#include <thread>

namespace
{
// A riffer with the guitar's fret ranges whose generator thread never runs:
// requests only set flags, so edits and undo are deterministic here.
class EditRiffer final : public KSRiffer
{
public:
    using KSRiffer::KSRiffer;
    // Shuts down while the overrides below are still in force; once the base destructor runs,
    // virtual calls no longer reach this class.
    ~EditRiffer() override { shutDown(); }

    int getMaxFret (int s, bool wide) const override
    {
        if (wide)
            return 51;
        // The highest string is limited by pitch, not by fret count: MIDI 88 is the top, so an
        // open note of 64 allows 24 frets and one of 67 only 21. The tuning test relies on this
        // limit moving with the open note.
        return s == 5 ? 88 - getOpenStringNote (5) : 22;
    }

    bool isPlayable (int s, int fret, bool wide) const override
    {
        // The cast turns a negative string into a huge number, so the single comparison rejects -1
        // as well as 6.
        if ((unsigned) s > 5u)
            return false;
        if (wide)
            return fret >= 2 && fret <= 45;
        if (s > 0 || ! lowStringReachesDown)
            return fret >= 0 && fret <= getMaxFret (s, false);
        // The lowest string may go below its open note, down to MIDI 38: with an open note of 40
        // the lowest fret is -2.
        return fret >= 38 - getOpenStringNote (0) && fret <= getMaxFret (0, false);
    }

    // A test clears this to make MIDI 38 unplayable on the whole instrument, so that a search for
    // a string has to come back with nothing.
    bool lowStringReachesDown = true;
};

struct EditRig
{
    EditRig()
    {
        // Strum times are in real time while block lengths are in ticks, so the lengths some tests
        // expect depend on a known tempo.
        riffer.setTempo (120.0f, true);
        edit.setRangeCallback ([this] (int b, int e) { ranges.push_back ({ b, e }); });
    }
    // The body runs before the members are destroyed, so the riff lets go of its elements while
    // the riffer and its manager are still whole.
    ~EditRig() { riffer.getRiff().clear(); }

    // Makes a note without putting it in the riff. The end is written straight into the field, so
    // rebuildMidi() has to follow it.
    std::shared_ptr<KSRiffToneNote> tone (int string, int fret, int begin, int end, int velocity = 100)
    {
        auto n = riffer.makeToneNoteOnString (riffer, begin, velocity, string, fret);
        n->end = end;
        n->rebuildMidi();
        return n;
    }

    // Added through the manager, in a transaction of its own.
    std::shared_ptr<KSRiffToneNote> addTone (int string, int fret, int begin, int end, int velocity = 100)
    {
        auto n = tone (string, fret, begin, end, velocity);
        // With true a new transaction is started even if the last one has the same name. With
        // false an equal name continues the last one, which is what a drag uses.
        edit.beginTransaction ("Add Note", true);
        edit.addNote (n);
        return n;
    }

    KSRiff& riff() { return riffer.getRiff(); }

    // The order of these members matters: the riffer is built on the engine, and edit is a
    // reference taken from the finished riffer. They are destroyed the other way round, so the
    // engine outlives the riffer.
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    EditRiffer riffer { engine };
    KSRiffEditManager& edit = *riffer.getEditManager();
    std::vector<RiffTickRange> ranges;
};

// Everything a user can see of the document, independent of the order of
// elements that share a tick.
std::string snapshot (KSRiff& riff)
{
    std::vector<std::string> parts;
    juce::String header;
    // The riff's name and its saved flag are not part of the text. A test that cares for them has
    // to check them separately.
    header << "tempo " << riff.tempo << " ts " << riff.timeSigNumerator << "/" << riff.timeSigDenominator << " measures "
           << riff.measures << " key " << riff.key;
    parts.push_back (header.toStdString());

    for (int t = 0; t < RiffLimits::numTracks; ++t)
    {
        std::vector<std::string> notes;
        for (const auto& n : riff.getTrack (t).notes)
        {
            juce::String s;
            s << "track " << t << ": " << n->elementType << " " << n->begin << "-" << n->end << " row " << n->pitchRow << " string "
              << n->stringIndex << " vel " << n->velocity << " mute " << (int) n->muted;
            for (int id : { 6, 7, 8, 9, 10, 11 })
                s << " p" << id << "=" << n->propertyValue (id);
            notes.push_back (s.toStdString());
        }
        // Notes are sorted inside their own track only, so a note filed in the wrong track still
        // makes the text differ.
        std::sort (notes.begin(), notes.end());
        parts.insert (parts.end(), notes.begin(), notes.end());
    }

    std::vector<std::string> blocks;
    for (const auto& b : riff.getStrumBlocks())
    {
        juce::String s;
        s << "strum " << b->begin << "-" << b->end << " vel " << b->velocity << " type " << b->strumType << " time " << b->strumTime
          << " bounds " << b->lowerBound << "," << b->upperBound << " mute " << (int) b->muted << " notes " << b->getNumNotes() << " frets";
        for (int f : b->chord.frets)
            s << " " << f;
        blocks.push_back (s.toStdString());
    }
    for (const auto& c : riff.chordBlocks)
    {
        juce::String s;
        s << "chord " << c->begin << "-" << c->end << " type " << c->chordType << " root " << c->chord.root;
        blocks.push_back (s.toStdString());
    }
    std::sort (blocks.begin(), blocks.end());
    parts.insert (parts.end(), blocks.begin(), blocks.end());

    // Points are listed in the order the lane holds them and never sorted here: when two share a
    // tick, their order decides the value sent. A tick smaller than the one before it marks the
    // line as UNSORTED, which the random test searches for.
    for (int lane = 0; lane < riff.controllers.size(); ++lane)
    {
        int previous = std::numeric_limits<int>::min();
        for (const auto& p : riff.controllers[lane]->getPoints())
        {
            juce::String s;
            s << "lane " << lane << ": " << p->tick << " " << p->value << " curve " << p->curveType;
            if (p->tick < previous)
                s << " UNSORTED";
            previous = p->tick;
            parts.push_back (s.toStdString());
        }
    }

    // The velocity index is written out by begin and velocity, not by address, so the texts of two
    // rigs with different note objects can be compared. The size line shows an entry that is
    // missing or stands there twice.
    std::vector<std::string> index;
    for (const auto* e : riff.velocityLane.elements)
        index.push_back (juce::String (e->begin).toStdString() + "/" + juce::String (e->velocity).toStdString());
    std::sort (index.begin(), index.end());
    parts.push_back ("velocity index " + juce::String ((int) index.size()).toStdString());
    parts.insert (parts.end(), index.begin(), index.end());

    std::string out;
    for (const auto& p : parts)
        out += p + "\n";
    return out;
}

// ASSERT_TRUE returns from this helper, so an undo that fails while canUndo() still says yes ends
// the loop instead of repeating it for ever.
void undoAll (KSRiffEditManager& m)
{
    while (m.canUndo())
        ASSERT_TRUE (m.undo());
}

void redoAll (KSRiffEditManager& m)
{
    while (m.canRedo())
        ASSERT_TRUE (m.redo());
}
} // namespace

//==============================================================================
// The riffer's own tempo, meter and length against the document's.
static std::string rifferHeaderMismatch (EditRig& rig)
{
    // Returns an empty string when the two agree; otherwise it collects each difference, so one
    // failure message shows them together.
    auto& riff = rig.riff();
    auto& riffer = rig.riffer;
    std::string out;
    if (riffer.getTempo() != riff.tempo)
        out += "tempo " + std::to_string (riffer.getTempo()) + " != " + std::to_string (riff.tempo) + "; ";
    if (riffer.getNumerator() != riff.timeSigNumerator || riffer.getTimeSigDenominator() != riff.timeSigDenominator)
        out += "meter " + std::to_string (riffer.getNumerator()) + "/" + std::to_string (riffer.getTimeSigDenominator()) + " != "
               + std::to_string (riff.timeSigNumerator) + "/" + std::to_string (riff.timeSigDenominator) + "; ";
    // Multiplying before dividing keeps meters such as 7/8 exact: one bar is 7 * 1920 / 8 = 1680
    // ticks, and two bars of 3/4 are 2 * 3 * 1920 / 4 = 2880.
    const int length = riff.measures * riff.timeSigNumerator * RiffLimits::ticksPerWhole / riff.timeSigDenominator;
    if (riffer.getLengthInTicks() != length)
        out += "length " + std::to_string (riffer.getLengthInTicks()) + " != " + std::to_string (length) + "; ";
    return out;
}

// Every kind of edit, New and the riffer settings among them. After every
// transaction, undo and redo the document is the one recorded at that point
// of the history, and the riffer's tempo, meter and length are the riff's.
TEST (RiffEditHistory, SeededRandomEditsUndoToTheStartAndRedoToTheEnd)
{
    for (const unsigned seed : { 1u, 7u, 42u, 3u, 11u, 19u, 23u, 64u, 99u, 123u, 2024u, 31337u })
    {
        EditRig rig;
        auto& m = rig.edit;
        // A seed repeats the same edits with one compiler and standard library. Another may
        // differ, since neither the order in which arguments are evaluated nor the distribution's
        // algorithm is fixed by the language. Adding or removing a draw also changes everything
        // that follows it.
        std::mt19937 rng (seed);
        const auto pick = [&] (int lo, int hi) { return std::uniform_int_distribution<int> (lo, hi) (rng); };

        // A starting document that the history does not know of.
        for (int i = 0; i < 6; ++i)
        {
            auto n = rig.tone (i % 6, pick (0, 12), i * 480, i * 480 + 360);
            rig.riff().addNote (n);
        }
        // The notes went into the riff behind the manager's back, so the velocity index has to be
        // rebuilt by hand, and the history is then started afresh with this document as its saved
        // position.
        rig.riff().velocityLane.rebuildIndex (rig.riff());
        m.clearHistoryAfterLoad();
        const auto start = snapshot (rig.riff());

        // Gives null for an empty riff, which ops 25 and 33 produce; the cases that use the note
        // test for it.
        const auto anyNote = [&]() -> RiffNotePtr {
            auto all = rig.riff().collectAllNotes();
            return all.empty() ? nullptr : all[(size_t) pick (0, (int) all.size() - 1)];
        };
        const auto someNotes = [&]() {
            auto all = rig.riff().collectAllNotes();
            // Shuffled before the cut, so an edit gets up to four notes in no particular order.
            // From an empty riff the list is empty, and the group edits have to cope with that
            // too.
            std::shuffle (all.begin(), all.end(), rng);
            all.resize (std::min<size_t> (all.size(), (size_t) pick (1, 4)));
            return all;
        };

        // The document at each position of the history, as last seen there.
        std::map<int, std::string> atPosition { { m.getCurrentTransactionIndex(), start } };
        ASSERT_EQ (rifferHeaderMismatch (rig), "");

        for (int step = 0; step < 400; ++step)
        {
            // Same-name transactions let consecutive steps merge, as in a drag.
            const int op = pick (0, 33);
            // On average one step in four forces a new transaction; the others may continue the
            // last one when the same op comes up twice running.
            m.beginTransaction ("op " + juce::String (op), pick (0, 3) == 0);
            auto note = anyNote();
            switch (op)
            {
                case 0: rig.edit.addNote (rig.tone (pick (0, 5), pick (0, 15), pick (0, 40) * 120, 0)); break;
                case 1: if (note) m.deleteNote (note); break;
                case 2: if (note) m.moveNoteX (note, pick (-2, 4) * 60); break;
                case 3: if (note) m.setNoteEnd (note, note->begin + pick (1, 8) * 60); break;
                case 4: if (note) m.setNoteVelocity (note, pick (1, 127)); break;
                case 5: m.moveNotesPitch (someNotes(), { -1 }, pick (-5, 5), pick (0, 2) * 120); break;
                case 6: m.moveNotesToString (someNotes(), pick (-2, 2), pick (0, 1) * 60); break;
                case 7: m.shiftNotesVelocity (someNotes(), pick (-30, 30)); break;
                case 8: m.toggleNotesMuted (someNotes()); break;
                case 9:
                {
                    auto b = rig.riffer.makeStrumBlock (rig.riffer, pick (0, 3), 30, 90, 0, 0, 0, pick (0, 30) * 240);
                    b->setEnd (b->begin + 480);
                    m.addStrumBlock (b);
                    break;
                }
                case 10:
                    if (! rig.riff().getStrumBlocks().empty())
                        m.moveStrumBlocks ({ rig.riff().getStrumBlocks().front() }, pick (0, 4) * 120, pick (0, 1) == 1);
                    break;
                case 11:
                    if (! rig.riff().getStrumBlocks().empty())
                        m.setStrumBlockProperty (rig.riff().getStrumBlocks().back(), pick (12, 23), pick (0, 6));
                    break;
                case 12:
                {
                    const int lane = pick (1, 3);
                    m.addCCPoint (lane, rig.riffer.makeControlPoint (lane, pick (0, 60) * 60, (float) pick (0, 127), 1));
                    break;
                }
                case 13:
                {
                    auto* lane = rig.riff().getController (pick (1, 3));
                    if (lane != nullptr && lane->getNumPoints() > 0)
                        m.setCCPointsTick (lane->controllerId, { lane->getPoints().front() }, pick (-4, 4) * 100);
                    break;
                }
                case 14:
                {
                    auto c = rig.riffer.makeChordBlock (pick (0, 8), pick (0, 11), -1, RiffTickRange::make (0, 960));
                    m.placeChordBlock (c, pick (0, 16) * 480);
                    break;
                }
                case 15: m.quantizeNotes (someNotes(), 120, pick (0, 1) == 1); break;
                case 16: m.glueNotes (someNotes()); break;
                case 17: m.splitNotes (someNotes(), pick (1, 60) * 120); break;
                case 18: m.deoverlapAll(); break;
                case 19: m.timeStretch (pick (0, 1) == 0 ? 3 : 2, pick (0, 1) == 0 ? 2 : 3); break;
                case 20: m.humanizeNotePositions (someNotes(), pick (1, 60)); break;
                case 21:
                    // Callers ask for a string and fret that sound the note's pitch.
                    if (note && note->isToneNote())
                    {
                        const int s = pick (0, 5);
                        const int fret = note->getPitch() - rig.riffer.getOpenStringNote (s);
                        if (rig.riffer.isPlayable (s, fret, false))
                            m.forceNotesStringAndFret ({ note }, { s }, { fret }, false);
                    }
                    break;
                case 22:
                {
                    auto* lane = rig.riff().getController (pick (1, 3));
                    if (lane != nullptr && lane->getNumPoints() > 0)
                        m.quantizeCCPoints (lane->getPoints());
                    break;
                }
                case 23: m.setStrumBlocksEnumProperty (rig.riff().getStrumBlocks(), StrumProperty::strumType, pick (0, 3)); break;
                case 24: m.setStrumBlocksValueProperty (rig.riff().getStrumBlocks(), pick (0, 1) == 0 ? 15 : 17, (float) pick (-20, 20)); break;
                // The casts give both arms of the conditional the type void, whatever the two
                // functions return.
                case 25: pick (0, 1) == 0 ? (void) m.clearRiff() : (void) m.newRiff ([] {}); break;
                case 26: m.changeKey (pick (0, 23), [&rig] (int k) { rig.riff().setKey (k); }); break;
                case 27: pick (0, 1) == 0 ? (void) m.roundAllNoteOffs() : (void) m.roundAllNoteOns(); break;
                case 28:
                    if (! rig.riff().chordBlocks.empty())
                        m.moveChordBlock (rig.riff().chordBlocks.front(), pick (-2, 2) * 240);
                    break;
                case 29: if (note) m.setNotePitchRow (note, pick (0, 50)); break;
                // The riffer keeps a tempo of its own beside the riff's, so undoing this has to
                // bring back both. The same goes for the meter and the length in the next two
                // cases, and the header check after each step looks for it.
                case 30: m.changeTempo (pick (40, 240), [&rig] (float t) { rig.riffer.setTempo (t, true); }); break;
                case 31:
                {
                    static constexpr int meters[][2] = { { 4, 4 }, { 3, 4 }, { 6, 8 }, { 7, 8 }, { 5, 4 } };
                    const auto& meter = meters[pick (0, 4)];
                    m.changeTimeSignature (meter[0], meter[1], [&rig] (int n, int d) { rig.riffer.setTimeSignature (n, d, true); });
                    break;
                }
                case 32: m.changeMeasures (pick (1, 24), [&rig] (int n) { rig.riffer.setMeasureCount (n); }); break;
                case 33: m.newRiff ([] {}); break;
                default: break;
            }
            ASSERT_EQ (rifferHeaderMismatch (rig), "") << "seed " << seed << " step " << step << " op " << op;
            // A step that merged changes the document without moving to a new position, so the
            // entry is overwritten and the last state seen there counts. No undo happens during
            // the 400 steps, so earlier entries stay as they are.
            atPosition[m.getCurrentTransactionIndex()] = snapshot (rig.riff());
        }
        // Walks the history one transaction at a time, checking each position.
        const auto checkedStep = [&] (bool isUndo) {
            ASSERT_TRUE (isUndo ? m.undo() : m.redo());
            ASSERT_EQ (rifferHeaderMismatch (rig), "") << "seed " << seed << (isUndo ? " undo to " : " redo to ")
                                                       << m.getCurrentTransactionIndex();
            const auto known = atPosition.find (m.getCurrentTransactionIndex());
            // A position without an entry is walked through but not compared; the header check
            // above still applies to it.
            if (known != atPosition.end())
            {
                ASSERT_EQ (snapshot (rig.riff()), known->second) << "seed " << seed << " at " << m.getCurrentTransactionIndex();
            }
        };
        while (m.canUndo())
            checkedStep (true);
        while (m.canRedo())
            checkedStep (false);
        // The history is walked again without looks at the positions in between. An action that
        // spoils its own stored state on the first undo or redo shows up only in such a later
        // round.
        redoAll (m);
        undoAll (m);
        redoAll (m);
        const auto end = snapshot (rig.riff());
        // Guards against an empty success: if the edits had changed nothing, the comparisons below
        // would hold trivially.
        ASSERT_NE (start, end);
        EXPECT_EQ (end.find ("UNSORTED"), std::string::npos) << end;

        undoAll (m);
        EXPECT_EQ (snapshot (rig.riff()), start) << "seed " << seed;
        // The history began at a saved position, so undoing to the start has to raise the flag
        // again.
        EXPECT_TRUE (rig.riff().saved);
        redoAll (m);
        EXPECT_EQ (snapshot (rig.riff()), end) << "seed " << seed;
        undoAll (m);
        EXPECT_EQ (snapshot (rig.riff()), start) << "seed " << seed;
    }
}

TEST (RiffEditHistory, TenStepDragMergesIntoOneNewActionThatUndoesAndRedoes)
{
    EditRig rig;
    auto n = rig.addTone (2, 3, 480, 960);
    rig.edit.beginTransaction ("Move Note", false);
    for (int i = 0; i < 10; ++i)
    {
        rig.edit.beginTransaction ("Move Note", false);
        rig.edit.moveNoteX (n, 10);
    }
    // Two transactions: the one that added the note and a single one for the eleven openings and
    // ten moves of the drag.
    EXPECT_EQ (rig.edit.getNumTransactions(), 2);
    const auto actions = rig.edit.getUndoManager().getActions (1);
    ASSERT_EQ (actions.size(), 1u);
    const auto* merged = dynamic_cast<const NoteMoveXAction*> (actions.front());
    ASSERT_NE (merged, nullptr);
    // The range covers the note before and after the whole drag: 480 to 960 moved by 10 * 10 ticks
    // becomes 580 to 1060, and together that is 480 to 1060.
    EXPECT_EQ (merged->affectedRange, (RiffTickRange { 480, 1060 }));

    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (n->begin, 480);
    EXPECT_EQ (n->end, 960);
    ASSERT_TRUE (rig.edit.redo());
    EXPECT_EQ (n->begin, 580);
    EXPECT_EQ (n->end, 1060);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (n->begin, 480);
}

TEST (RiffEditHistory, VelocityStepsInOneTransactionLeaveOneAction)
{
    EditRig rig;
    auto n = rig.addTone (1, 5, 0, 480, 60);
    rig.edit.beginTransaction ("Velocity", true);
    rig.edit.setNoteVelocity (n, 70);
    rig.edit.setNoteVelocity (n, 80);
    EXPECT_EQ (rig.edit.getUndoManager().getActions (1).size(), 1u);
    EXPECT_EQ (n->velocity, 80);

    // Lowered by hand, so that the true seen afterwards can only come from the undo. A velocity
    // change can alter the order of the index, so undo has to ask for a new sort just as the edit
    // does.
    rig.riff().velocityLane.needsSort = false;
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (n->velocity, 60);
    EXPECT_TRUE (rig.riff().velocityLane.needsSort);
}

TEST (RiffEditHistory, EdgesOfOneNoteAndDifferentNotesStaySeparateActions)
{
    EditRig rig;
    auto a = rig.addTone (1, 5, 0, 480);
    auto b = rig.addTone (3, 5, 0, 480);
    rig.edit.beginTransaction ("Edges", true);
    rig.edit.setNoteBegin (a, 120);
    rig.edit.setNoteEnd (a, 600);
    rig.edit.moveNoteX (a, 10);
    rig.edit.moveNoteX (b, 10);
    // Actions merge only when they are the same kind of edit on the same note. Begin, end and move
    // of a are three kinds, and the move of b concerns another note, which makes four.
    EXPECT_EQ (rig.edit.getUndoManager().getActions (2).size(), 4u);
}

TEST (RiffEditHistory, UndoMergesTouchingRangesAndReportsSeparateOnes)
{
    struct Case
    {
        RiffTickRange first, second;
        std::vector<RiffTickRange> expected;
    };
    // Ranges that only touch at 100 become one, as do overlapping ones; a gap from 100 to 300
    // keeps two separate reports.
    const Case cases[] = {
        { { 0, 100 }, { 100, 200 }, { { 0, 200 } } },
        { { 0, 100 }, { 300, 400 }, { { 0, 100 }, { 300, 400 } } },
        { { 0, 150 }, { 100, 200 }, { { 0, 200 } } },
    };
    for (const auto& c : cases)
    {
        EditRig rig;
        auto a = rig.addTone (1, 5, c.first.begin, c.first.end);
        auto b = rig.addTone (3, 5, c.second.begin, c.second.end);
        rig.edit.beginTransaction ("Mute", true);
        rig.edit.toggleNotesMuted ({ a, b });
        // Dropped here so that the list holds only what the undo reports, not the ranges of the
        // adds and the muting.
        rig.ranges.clear();
        ASSERT_TRUE (rig.edit.undo());
        EXPECT_EQ (rig.ranges, c.expected);
    }
}

TEST (RiffEditHistory, LaneAndChordUndoReportsNoRangeButUpdatesSavedState)
{
    EditRig rig;
    auto point = rig.riffer.makeControlPoint (2, 480, 64.0f, 1);
    rig.edit.beginTransaction ("Add Point", true);
    rig.edit.addCCPoint (2, point);
    rig.edit.addChordBlock (rig.riffer.makeChordBlock (0, 0, -1, RiffTickRange::make (0, 480)));
    EXPECT_FALSE (rig.riff().saved);
    rig.ranges.clear();
    ASSERT_TRUE (rig.edit.undo());
    // Lane points and chord blocks report no range, so the saved flag can't be updated as a side
    // effect of such a report. It has to be brought up to date by the undo itself.
    EXPECT_TRUE (rig.ranges.empty());
    EXPECT_TRUE (rig.riff().saved);
    EXPECT_EQ (rig.riff().getController (2)->getNumPoints(), 0);
    EXPECT_TRUE (rig.riff().chordBlocks.empty());
}

TEST (RiffEditHistory, FreshManagerAndTransactionNaming)
{
    EditRig rig;
    EXPECT_FALSE (rig.edit.canUndo());
    EXPECT_FALSE (rig.edit.undo());
    EXPECT_EQ (rig.edit.getCurrentTransactionIndex(), 0);

    auto n = rig.addTone (1, 5, 0, 480);
    rig.edit.beginTransaction ("Move Note", true);
    rig.edit.moveNoteX (n, 10);
    rig.edit.beginTransaction ("Move Note", true);
    rig.edit.moveNoteX (n, 10);
    EXPECT_EQ (rig.edit.getNumTransactions(), 3);
    EXPECT_EQ (rig.edit.getTransactionName (2), "Move Note");

    // After an undo the same name does not reopen: the step starts the
    // unnamed transaction the history opened.
    ASSERT_TRUE (rig.edit.undo());
    rig.edit.beginTransaction ("Move Note", false);
    rig.edit.moveNoteX (n, 10);
    // Still three: the undone second move was discarded when the new step came, and the unnamed
    // transaction took its place.
    EXPECT_EQ (rig.edit.getNumTransactions(), 3);
    EXPECT_EQ (rig.edit.getTransactionName (2), "");
}

TEST (RiffEditHistory, SavedOnlyAtThePositionOfTheSave)
{
    EditRig rig;
    int unsavedCalls = 0;
    rig.riff().onUnsaved = [&] { ++unsavedCalls; };
    std::vector<RiffNotePtr> notes;
    for (int i = 0; i < 5; ++i)
        notes.push_back (rig.addTone (i, 3, i * 480, i * 480 + 240));
    EXPECT_FALSE (rig.riff().saved);

    rig.riff().setSaved (true, true); // what the file writer does after a save
    ASSERT_TRUE (rig.edit.undo());
    // The save happened at position 5, so position 4 already counts as unsaved, and so does the
    // empty start. Only redoing all five adds returns to the state in the file.
    EXPECT_FALSE (rig.riff().saved);
    undoAll (rig.edit);
    EXPECT_FALSE (rig.riff().saved) << "the file holds the five notes, not the empty riff";
    redoAll (rig.edit);
    EXPECT_TRUE (rig.riff().saved);

    // A step that joins the saved transaction leaves no saved position behind.
    rig.edit.beginTransaction ("Add Note", true);
    auto extra = rig.addTone (0, 7, 5000, 5100);
    rig.riff().setSaved (true, true);
    // The move joins the transaction that was current at the save. The position keeps its number
    // but no longer stands for the saved content, so neither undo nor redo may raise the flag.
    rig.edit.beginTransaction ("Add Note", false);
    rig.edit.moveNoteX (extra, 10);
    EXPECT_FALSE (rig.riff().saved);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_FALSE (rig.riff().saved);
    ASSERT_TRUE (rig.edit.redo());
    EXPECT_FALSE (rig.riff().saved);

    // A load starts a fresh history at a saved position.
    rig.edit.clearHistoryAfterLoad();
    // Works out the flag anew from the position in the history, which the clearing has just made
    // the saved one.
    rig.edit.updateModifiedState();
    EXPECT_TRUE (rig.riff().saved);
    EXPECT_GT (unsavedCalls, 0);
}

//==============================================================================
TEST (RiffEditNotes, RoundAllNoteEnds)
{
    EditRig rig;
    auto a = rig.addTone (0, 5, 0, 3);
    auto b = rig.addTone (1, 5, 4, 6);
    auto c = rig.addTone (2, 5, 7, 8);
    auto d = rig.addTone (3, 5, 6, 7);
    rig.edit.beginTransaction ("Round Note Ends", true);
    rig.edit.roundAllNoteOffs();
    // Ends go to the nearest multiple of 5: 3 and 6 both become 5, and 8 becomes 10. The 7 of note
    // d would become 5, which lies before its begin of 6, so the note is deleted rather than left
    // with a negative length.
    EXPECT_EQ (a->end, 5);
    EXPECT_EQ (b->end, 5);
    EXPECT_EQ (c->end, 10);
    EXPECT_EQ (rig.riff().getTrack (RiffLimits::firstStringTrack + 3).notes.size(), 0u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (a->end, 3);
    EXPECT_EQ (rig.riff().getTrack (RiffLimits::firstStringTrack + 3).notes.size(), 1u);
    // Undo brings the note back with its own end, not with the rounded one that led to its
    // deletion.
    EXPECT_EQ (d->end, 7);
}

TEST (RiffEditNotes, FixVelocityLevels)
{
    // The pairs are the two edges of each band: 1 to 31 gives 30, 32 to 63 gives 60, 64 to 95
    // gives 80, 96 to 125 gives 100, and the last two give 127. Zero stays zero.
    const std::pair<int, int> table[] = { { 0, 0 }, { 1, 30 }, { 31, 30 }, { 32, 60 }, { 63, 60 }, { 64, 80 },
                                          { 95, 80 }, { 96, 100 }, { 125, 100 }, { 126, 127 }, { 127, 127 } };
    EditRig rig;
    std::vector<std::pair<RiffNotePtr, int>> notes;
    int i = 0;
    for (const auto& [in, out] : table)
    {
        EXPECT_EQ (KSRiffEditManager::fixVelocity (in), out) << in;
        // Six strings to a tick and 480 ticks to the next group, so no two notes meet on one
        // string.
        auto n = rig.addTone (i % 6, 3, (i / 6) * 480, (i / 6) * 480 + 240, 100);
        // Written into the field after the add, so that the edit sees exactly the value from the
        // table.
        n->velocity = in;
        notes.emplace_back (n, out);
        ++i;
    }
    rig.edit.beginTransaction ("Fix Velocities", true);
    rig.edit.fixAllVelocities();
    for (const auto& [n, out] : notes)
        EXPECT_EQ (n->velocity, out);
}

TEST (RiffEditNotes, QuantizeEndsKeepMoreThanHalfAStep)
{
    EditRig rig;
    auto a = rig.addTone (0, 5, 0, 250);
    auto b = rig.addTone (1, 5, 100, 130);
    rig.edit.beginTransaction ("Quantize", true);
    rig.edit.quantizeNotes ({ a, b }, 120, false);
    // 250 is nearest to 240. For b, 130 is nearest to 120, which would leave it at most 20 ticks
    // long, less than half a step of 60, so its end goes on to 240.
    EXPECT_EQ (a->end, 240);
    EXPECT_EQ (b->end, 240);

    auto c = rig.addTone (2, 5, 70, 300);
    rig.edit.beginTransaction ("Quantize", true);
    rig.edit.quantizeNotes ({ c }, 120, true);
    // With true the note moves as a whole: 70 goes to 120, and the end follows by the same 50
    // ticks to 350, off the grid, so the length of 230 is kept.
    EXPECT_EQ (c->begin, 120);
    EXPECT_EQ (c->end, 350);
}

namespace
{
    // The exact order of every track and of the velocity index, and each tone
    // note's links, as positions in `all` (strum blocks as -1).
    std::string orderOf (KSRiff& riff, const std::vector<RiffNotePtr>& all, bool withLinks)
    {
        // Positions instead of addresses make the text of one rig comparable with that of another.
        // A link that is null gives -1 as well.
        const auto indexOf = [&all] (const KSRiffElementBase* e) {
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].get() == e)
                    return (int) i;
            return -1;
        };
        std::string out;
        for (int t = 0; t < RiffLimits::numTracks; ++t)
        {
            const auto& notes = riff.getTrack (t).notes;
            if (notes.empty())
                continue;
            out += "track " + std::to_string (t) + ":";
            for (const auto& n : notes)
                out += " " + std::to_string (indexOf (n.get()));
            out += "\n";
        }
        out += "velocity:";
        for (const auto* e : riff.velocityLane.elements)
            out += " " + std::to_string (indexOf (e));
        out += "\nlinks:";
        for (const auto& n : all)
            if (auto* tone = withLinks ? dynamic_cast<KSRiffToneNote*> (n.get()) : nullptr)
                out += " " + std::to_string (indexOf (tone->previousOverlapping)) + "<" + std::to_string (indexOf (tone->nextOverlapping));
        return out + "\n";
    }

    // Notes that begin together on strings (ordered there by pitch row) and on
    // pitch rows, with equal and different velocities, tied notes that overlap, and
    // an FX and a legato note, every string of the riff linked.
    std::vector<RiffNotePtr> buildCrowdedRiff (EditRig& rig)
    {
        std::vector<RiffNotePtr> all;
        const auto add = [&] (RiffNotePtr n) {
            rig.edit.addNote (n);
            all.push_back (n);
        };
        rig.edit.beginTransaction ("Build", true);
        for (int i = 0; i < 48; ++i)
        {
            // Four notes begin on each tick, on strings 0, 1, 2 and then the first of them again,
            // so one string holds two. Lengths of 300 to 330 ticks run past the next group 240
            // ticks on, which gives the overlaps.
            const int begin = (i / 4) * 240;
            auto n = rig.tone (i % 3, (i * 5) % 9, begin, begin + 300 + 10 * (i % 4), i % 2 == 0 ? 100 : 90 + i % 5);
            n->legatoType = i % 3 == 0 ? 1 : 0;
            add (n);
        }
        // Two equal notes on one string at one tick, as a file may hold them.
        add (rig.tone (4, 2, 960, 1000, 70));
        add (rig.tone (4, 2, 960, 1100, 70));
        add (rig.riffer.makeFXNote (100, 3, 480, 600));
        add (rig.riffer.makeLegatoNote (1, 80, 480, 700));
        rig.riff().rebuildAllStrings ({ 0, rig.riffer.getLengthInTicks() });
        return all;
    }
} // namespace

// A group deletion applies one delete per note at once: every track and the
// velocity index end as the primitives of one delete after the other leave
// them (the links too), after the deletion, its undo and its redo.
TEST (RiffEditNotes, GroupDeletionEndsAsOneDeleteAfterTheOther)
{
    // Both rigs get the same riff. In group the notes are deleted through the manager; in one the
    // riff's own primitives are applied note by note, and their result is the reference.
    EditRig one, group;
    const auto a = buildCrowdedRiff (one);
    const auto b = buildCrowdedRiff (group);
    ASSERT_EQ (orderOf (one.riff(), a, true), orderOf (group.riff(), b, true));

    struct Case
    {
        const char* name;
        std::function<bool (size_t)> picked;
    };
    // Indexes 0 to 47 are the notes from the loop, four to a tick; 48 and 49 are the two equal
    // notes, 50 is the FX note and 51 the legato note. So i / 4 == 2 picks the four notes at tick
    // 480.
    const Case cases[]{
        { "every other", [] (size_t i) { return i % 2 == 0; } },
        { "one tick's notes", [] (size_t i) { return i / 4 == 2 || i >= 48; } },
        { "the first of two equal notes", [] (size_t i) { return i == 48 || i < 4; } },
        { "all", [] (size_t) { return true; } },
    };
    // What each delete action does, note by note.
    auto& riff = one.riff();
    const auto removeEach = [&riff] (const std::vector<RiffNotePtr>& notes) {
        for (const auto& n : notes)
        {
            riff.removeNote (n);
            riff.velocityLane.removeElement (n.get());
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<RiffNotePtr> pickedA, pickedB;
        for (size_t i = 0; i < a.size(); ++i)
            if (c.picked (i))
            {
                pickedA.push_back (a[i]);
                pickedB.push_back (b[i]);
            }
        group.ranges.clear();
        group.edit.beginTransaction ("Delete Notes", true);
        const auto got = group.edit.deleteNotes (pickedB);
        removeEach (pickedA);
        // Undo repairs links over its range, the primitives do not: links are
        // compared before the first undo.
        const bool links = &c == &cases[0];
        EXPECT_EQ (orderOf (group.riff(), b, links), orderOf (riff, a, links));
        // The lists change in one go, yet there is still one report per deleted note, in the order
        // of the selection.
        ASSERT_EQ (group.ranges.size(), pickedB.size());
        auto expected = RiffTickRange::none();
        for (size_t i = 0; i < pickedB.size(); ++i)
            if (pickedB[i]->isToneNote())
                expected.unite (group.ranges[i]);
        EXPECT_EQ (got.begin, expected.begin);
        EXPECT_EQ (got.end, expected.end);
        // The current index counts the transactions in force, so the last one carried out is one
        // below it.
        EXPECT_EQ (group.edit.getTransactionName (group.edit.getCurrentTransactionIndex() - 1), "Delete Notes");

        // Undo adds the notes back last first, redo deletes them again.
        ASSERT_TRUE (group.edit.undo());
        for (auto it = pickedA.rbegin(); it != pickedA.rend(); ++it)
        {
            riff.addNote (*it);
            riff.velocityLane.insertElement (it->get());
        }
        EXPECT_EQ (orderOf (group.riff(), b, false), orderOf (riff, a, false));
        ASSERT_TRUE (group.edit.redo());
        removeEach (pickedA);
        EXPECT_EQ (orderOf (group.riff(), b, false), orderOf (riff, a, false));
        // Besides checking a second undo, this puts the notes back in both riffs, so the next case
        // starts from the full riff again.
        ASSERT_TRUE (group.edit.undo());
        for (auto it = pickedA.rbegin(); it != pickedA.rend(); ++it)
        {
            riff.addNote (*it);
            riff.velocityLane.insertElement (it->get());
        }
        EXPECT_EQ (orderOf (group.riff(), b, false), orderOf (riff, a, false));
        EXPECT_EQ (snapshot (group.riff()), snapshot (riff));
    }
}

// Moving a note's begin leaves its pitch row as a stable sort of the row would.
TEST (RiffEditNotes, BeginMovesKeepThePitchRowInStableOrder)
{
    EditRig rig;
    // Five notes on one pitch row (MIDI 45: string 0 fret 5, string 1 open), two
    // of them beginning together.
    auto n0 = rig.addTone (0, 5, 0, 100);
    auto n1 = rig.addTone (1, 0, 240, 300);
    auto n2 = rig.addTone (0, 5, 240, 400);
    auto n3 = rig.addTone (1, 0, 480, 500);
    auto n4 = rig.addTone (0, 5, 720, 800);
    // Tracks for pitch rows start at MIDI 38, so pitch 45 is track 7.
    auto& row = rig.riff().getTrack (45 - 38);
    ASSERT_EQ (row.notes.size(), 5u);
    // Each move meets notes already at its target or passes some. Moving n4 from 720 to 240 puts
    // it behind n1 and n2, which were there first; moving n0 from 0 to 240 leaves it ahead of
    // them.
    const std::pair<RiffNotePtr, int> moves[]{ { n4, 240 }, { n0, 240 }, { n3, 0 }, { n1, 960 }, { n2, 480 } };
    for (const auto& [note, target] : moves)
    {
        // The copy holds the same notes, so it sees their new begins after the move while it still
        // has the old order. Sorting it stably gives the order the row must have.
        auto expected = row.notes;
        rig.edit.beginTransaction ("Quantize", true);
        rig.edit.moveNoteX (note, target - note->begin);
        std::stable_sort (expected.begin(), expected.end(),
                          [] (const RiffNotePtr& x, const RiffNotePtr& y) { return x->begin < y->begin; });
        EXPECT_EQ (row.notes, expected) << target;
    }
}

TEST (RiffEditNotes, DeoverlapExpandRestrictGlueSplitPaste)
{
    EditRig rig;
    // De-overlap cuts at the next begin of the row.
    auto a = rig.addTone (0, 5, 0, 600);
    auto b = rig.addTone (0, 5, 480, 900);
    rig.edit.beginTransaction ("Deoverlap All", true);
    rig.edit.deoverlapAll();
    EXPECT_EQ (a->end, 480);

    // Expand without a later note on the string: to the bar line after the next.
    auto c = rig.addTone (4, 2, 960, 1920);
    rig.edit.beginTransaction ("Expand", true);
    rig.edit.expandSelectedNotes ({ c });
    EXPECT_EQ (c->end, 3840);

    // Restrict ignores notes that begin together.
    auto d = rig.addTone (1, 2, 4000, 4400);
    auto e = rig.addTone (2, 2, 4000, 4400);
    rig.edit.beginTransaction ("Restrict", true);
    EXPECT_TRUE (rig.edit.restrictSelectedNotes ({ d, e }).isNone());
    EXPECT_EQ (d->end, 4400);

    // Glue of a single note with nothing after it in its row.
    auto f = rig.addTone (5, 20, 6000, 6100);
    rig.edit.beginTransaction ("Glue", true);
    EXPECT_TRUE (rig.edit.glueNotes ({ f }).first.empty());

    // Glue of two notes of one row: the first reaches the later end.
    rig.edit.beginTransaction ("Glue", true);
    // The selection is given last note first, yet a, which begins earlier, is the one that
    // survives and takes over b's end.
    const auto glued = rig.edit.glueNotes ({ b, a });
    ASSERT_EQ (glued.first.size(), 1u);
    EXPECT_EQ (glued.first.front(), a);
    EXPECT_EQ (a->end, 900);

    // Split in two at a tick.
    rig.riffer.snapToGrid = false;
    rig.edit.beginTransaction ("Split", true);
    const auto split = rig.edit.splitNotes ({ c }, 2000);
    ASSERT_EQ (split.first.size(), 1u);
    EXPECT_EQ (c->end, 2000);
    EXPECT_EQ (split.first.front()->begin, 2000);
    // The new note takes the rest, from 2000 to the end that the expansion gave c. Undo has to
    // remove it as well as lengthen c again.
    EXPECT_EQ (split.first.front()->end, 3840);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (c->end, 3840);
    EXPECT_EQ (rig.riff().getTrack (RiffLimits::firstStringTrack + 4).notes.size(), 1u);

    // Paste keeps the spacing from the first note.
    auto p1 = rig.tone (3, 3, 100, 200);
    auto p2 = rig.tone (3, 5, 300, 500);
    rig.edit.beginTransaction ("Paste", true);
    const auto pasted = rig.edit.pasteNotes ({ p1, p2 }, 7000);
    // The notes passed in are themselves placed, not copies of them. The first goes from 100 to
    // 7000, and the second moves by the same 6900, from 300 to 7200.
    EXPECT_EQ (p1->begin, 7000);
    EXPECT_EQ (p2->begin, 7200);
    // The first value returned is where the pasted material ends, which suits a next paste.
    EXPECT_EQ (pasted.first, 7400);
    EXPECT_EQ (pasted.second, (RiffTickRange { 7000, 7400 }));
}

TEST (RiffEditNotes, PitchMoveWithoutStringNeverFilesAToneNoteInTheFXTrack)
{
    EditRig rig;
    // String 0 reaches MIDI 38: the note stays on its own string.
    auto n = rig.addTone (0, 0, 0, 480);
    // The pair says whether the string changes and which string is to play the pitch; -1 stands
    // for none.
    EXPECT_EQ (chooseStringForPitch (rig.riffer, *n, 38), std::make_pair (false, 0));
    rig.edit.beginTransaction ("Move Pitch", true);
    rig.edit.moveNotesPitch ({ n }, { -1 }, -2, 0);
    // The open note 40 is row 2, since rows begin at 38. Two semitones down make row 0, played as
    // fret -2 on the same string.
    EXPECT_EQ (n->pitchRow, 0);
    EXPECT_EQ (n->stringIndex, 0);
    EXPECT_EQ (n->propertyValue (NoteProperty::fret), -2);
    EXPECT_TRUE (rig.riff().getTrack (RiffLimits::fxTrack).notes.empty());

    // A guitar whose low string stops at its open note: nothing plays 38, so
    // the note keeps row, string and fret, and still moves in time.
    EditRig low;
    low.riffer.lowStringReachesDown = false;
    auto m = low.addTone (0, 0, 0, 480);
    EXPECT_EQ (chooseStringForPitch (low.riffer, *m, 38).second, -1);
    low.edit.beginTransaction ("Move Pitch", true);
    low.edit.moveNotesPitch ({ m }, { -1 }, -2, 120);
    EXPECT_EQ (m->pitchRow, 2);
    EXPECT_EQ (m->stringIndex, 0);
    EXPECT_EQ (m->begin, 120);
    low.edit.beginTransaction ("Pitch", true);
    // Asking for the row directly meets the same limit as the move did: the note stays where it
    // is.
    low.edit.setNotePitchRow (m, 0);
    EXPECT_EQ (m->pitchRow, 2);
    EXPECT_TRUE (low.riff().getTrack (RiffLimits::fxTrack).notes.empty());
    EXPECT_EQ (low.riff().getTrack (RiffLimits::firstStringTrack).notes.size(), 1u);
}

TEST (RiffEditNotes, StringChoiceAndFretOnOtherStrings)
{
    EditRig rig;
    auto n = rig.tone (2, 0, 0, 480);
    // 43 lies below the open 50 of string 2 and the open 45 of string 1, so it goes to string 0.
    // 52 is fret 2 where the note already is. 80 would need fret 30 there and 25 on string 3, both
    // over 22, so string 4 takes it at fret 21.
    EXPECT_EQ (chooseStringForPitch (rig.riffer, *n, 43), std::make_pair (true, 0));
    EXPECT_EQ (chooseStringForPitch (rig.riffer, *n, 52), std::make_pair (false, 2));
    EXPECT_EQ (chooseStringForPitch (rig.riffer, *n, 80), std::make_pair (true, 4));
    // The fret is shifted by octaves until it fits. String 1 fret 2 sounds 47, which is -3 on
    // string 2, so 12 is added: 9. String 3 fret 20 sounds 75, which is 25 there, so 12 is taken
    // off: 13.
    EXPECT_EQ (fretOnString (rig.riffer, 1, 2, 2), 9);
    EXPECT_EQ (fretOnString (rig.riffer, 3, 20, 2), 13);
}

//==============================================================================
TEST (RiffEditBlocks, TempoChangeRepairsShortStrumsAndUndoes)
{
    EditRig rig;
    auto b = rig.riffer.makeStrumBlock (rig.riffer, 0, 30, 90, 0, 0, 0, 960);
    // Only 20 ticks long. At tempo 60 the edit lengthens the block to 24 in the same action as the
    // tempo change, so one undo takes back both.
    b->setEnd (980);
    rig.edit.beginTransaction ("Add Strum", true);
    rig.edit.addStrumBlock (b);
    const auto setTempo = [&] (float t) { rig.riffer.setTempo (t, true); };

    rig.edit.beginTransaction ("Change Tempo", true);
    rig.edit.changeTempo (60.0, setTempo);
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 60.0f);
    EXPECT_EQ (b->end, 960 + 24);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 120.0f);
    EXPECT_EQ (b->end, 980);

    // A drag through several tempi is one action that undoes to the start.
    rig.edit.beginTransaction ("Change Tempo", true);
    // The merged action has to keep the state from before the first step, tempo 120 and end 980,
    // and not that of a step in between.
    for (double t : { 100.0, 80.0, 60.0 })
        rig.edit.changeTempo (t, setTempo);
    EXPECT_EQ (rig.edit.getUndoManager().getActions (1).size(), 1u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 120.0f);
    EXPECT_EQ (b->end, 980);
}

TEST (RiffEditBlocks, StrumMovesMergeAndAddUndoKeepsTheIndex)
{
    EditRig rig;
    auto b = rig.riffer.makeStrumBlock (rig.riffer, 0, 20, 90, 0, 0, 0, 480);
    b->setEnd (960);
    rig.edit.beginTransaction ("Add Strum", true);
    rig.edit.addStrumBlock (b);
    EXPECT_EQ (rig.riff().velocityLane.elements.size(), 1u);

    rig.edit.beginTransaction ("Move Strum", true);
    // Two kinds of edit alternate, so an action to merge with is not simply the one before.
    // However they are stored, a single undo must return the block to 480 and 960.
    for (int i = 0; i < 3; ++i)
        rig.edit.quantizeStrumBlock (b, 100, true), rig.edit.moveStrumBlocks ({ b }, 120, false);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (b->begin, 480);
    EXPECT_EQ (b->end, 960);

    ASSERT_TRUE (rig.edit.undo());
    EXPECT_TRUE (rig.riff().getStrumBlocks().empty());
    // The index holds plain pointers to its elements, so undoing the add has to take the block out
    // of it too; a leftover entry would not keep the block alive.
    EXPECT_TRUE (rig.riff().velocityLane.elements.empty());
    ASSERT_TRUE (rig.edit.redo());
    ASSERT_EQ (rig.riff().getStrumBlocks().size(), 1u);
    EXPECT_EQ (rig.riff().velocityLane.elements.size(), 1u);
}

TEST (RiffEditBlocks, PlacingAChordBlockCutsTheOneThatSpansIt)
{
    EditRig rig;
    auto wide = rig.riffer.makeChordBlock (0, 0, -1, RiffTickRange::make (0, 1920));
    rig.edit.beginTransaction ("Chord", true);
    rig.edit.addChordBlock (wide);
    auto small = rig.riffer.makeChordBlock (0, 7, -1, RiffTickRange::make (0, 480));
    rig.edit.beginTransaction ("Place Chord", true);
    // Returns the end of the placed block: 960 plus its length of 480.
    EXPECT_EQ (rig.edit.placeChordBlock (small, 960), 1440);
    EXPECT_EQ (wide->end, 960);
    // The wide block is cut at 960 and its part after 1440 is not kept as a third block; undo
    // gives it back its full length.
    ASSERT_EQ (rig.riff().chordBlocks.size(), 2u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (wide->end, 1920);
    EXPECT_EQ (rig.riff().chordBlocks.size(), 1u);
}

TEST (RiffEditBlocks, KeyAndMeasuresWithTheCurrentValueBuildNothing)
{
    EditRig rig;
    bool called = false;
    rig.edit.beginTransaction ("Key", true);
    EXPECT_TRUE (rig.edit.changeKey (rig.riff().key, [&] (int) { called = true; }).isNone());
    rig.edit.changeMeasures (rig.riff().measures, [&] (int) { called = true; });
    EXPECT_FALSE (called);
    // beginTransaction() alone adds nothing to the history. A transaction counts only once an edit
    // has put an action in it.
    EXPECT_EQ (rig.edit.getNumTransactions(), 0);
}

TEST (RiffEditBlocks, NewRiffClearAndLoadUndoToTheEarlierDocument)
{
    EditRig rig;
    rig.addTone (1, 3, 0, 480);
    rig.edit.addCCPoint (1, rig.riffer.makeControlPoint (1, 240, 10.0f, 1));
    // Set past the manager, so no action knows of the 8. New, clear and load must each record the
    // header they replace for undo to find it again.
    rig.riff().measures = 8;
    const auto before = snapshot (rig.riff());

    rig.edit.beginTransaction ("New", true);
    // The range is that of the new riff: 16 bars of 1920 ticks, although the old one had 8.
    EXPECT_EQ (rig.edit.newRiff ([] {}), (RiffTickRange { 0, 30720 }));
    EXPECT_EQ (rig.riff().measures, 16);
    EXPECT_TRUE (rig.riff().collectAllNotes().empty());
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), before);

    rig.edit.beginTransaction ("Clear", true);
    rig.edit.clearRiff();
    // Clearing empties the tracks and lanes but keeps the length, unlike New, which goes back to
    // 16 bars.
    EXPECT_EQ (rig.riff().measures, 8);
    EXPECT_EQ (rig.riff().getController (1)->getNumPoints(), 0);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), before);

    KSRiff loaded;
    loaded.measures = 4;
    rig.edit.beginTransaction ("Load", true);
    rig.edit.loadRiff (loaded);
    EXPECT_EQ (rig.riff().measures, 4);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), before);
}

TEST (RiffEditBlocks, ClearMeasureEmptiesOneBarAndUndoesInOneStep)
{
    EditRig rig;
    const int bar = rig.riffer.getTicksPerMeasure(); // bar 1 is [bar, 2 * bar)
    auto inside = rig.addTone (1, 3, bar, bar + 480);
    auto before = rig.addTone (2, 5, bar - 120, bar + 240); // begins in bar 0
    auto after = rig.addTone (3, 2, 2 * bar, 2 * bar + 240);
    rig.edit.beginTransaction ("Add Points", true);
    // The points lie on the edges of the bar: its first tick and its last one belong to it, while
    // 2 * bar is the first tick of the next.
    rig.edit.addCCPoint (0, rig.riffer.makeControlPoint (0, bar, 10.0f, 1));
    rig.edit.addCCPoint (2, rig.riffer.makeControlPoint (2, 2 * bar - 1, 20.0f, 1));
    rig.edit.addCCPoint (2, rig.riffer.makeControlPoint (2, 2 * bar, 30.0f, 1));
    rig.edit.addCCPoint (8, rig.riffer.makeControlPoint (8, bar + 10, 40.0f, 1)); // a lane the clear leaves alone
    auto strumIn = rig.riffer.makeStrumBlock (rig.riffer, 0, 30, 90, 0, 0, 0, bar + 960);
    strumIn->setEnd (bar + 1440);
    // Begins before the bar and reaches into it, and is removed, whereas the note with the same
    // layout stays. Strum blocks go by overlap, notes by where they begin.
    auto strumAcross = rig.riffer.makeStrumBlock (rig.riffer, 0, 30, 90, 0, 0, 0, bar - 480);
    strumAcross->setEnd (bar + 240);
    auto strumAfter = rig.riffer.makeStrumBlock (rig.riffer, 0, 30, 90, 0, 0, 0, 2 * bar);
    strumAfter->setEnd (2 * bar + 480);
    rig.edit.beginTransaction ("Add Strums", true);
    rig.edit.addStrumBlocks ({ strumIn, strumAcross, strumAfter });
    // Makes this position the saved one, so that the flag can be seen to fall with the clearing
    // and rise with its undo.
    rig.edit.markSavedAtCurrentPosition();
    rig.edit.updateModifiedState();
    const auto full = snapshot (rig.riff());
    const int steps = rig.edit.getNumTransactions();
    rig.ranges.clear();

    rig.riffer.clearMeasure (1);

    auto notes = rig.riff().collectAllNotes();
    // Looks in notes by reference, so filling notes again after the redo is enough for later calls
    // to see the new state.
    auto has = [&] (const RiffNotePtr& n) { return std::find (notes.begin(), notes.end(), n) != notes.end(); };
    EXPECT_FALSE (has (inside));
    EXPECT_TRUE (has (before));
    EXPECT_TRUE (has (after));
    EXPECT_EQ (rig.riff().getController (0)->getNumPoints(), 0);
    ASSERT_EQ (rig.riff().getController (2)->getNumPoints(), 1);
    EXPECT_EQ (rig.riff().getController (2)->getPoints()[0]->tick, 2 * bar);
    EXPECT_EQ (rig.riff().getController (8)->getNumPoints(), 1);
    ASSERT_EQ (rig.riff().getStrumBlocks().size(), 1u);
    EXPECT_EQ (rig.riff().getStrumBlocks()[0], strumAfter);
    EXPECT_FALSE (rig.ranges.empty()); // the views heard of the change
    EXPECT_FALSE (rig.riff().saved);

    // Notes, points and strum blocks go in a single transaction, so the user gets the bar back
    // with one undo.
    EXPECT_EQ (rig.edit.getNumTransactions(), steps + 1);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), full);
    EXPECT_TRUE (rig.riff().saved);
    ASSERT_TRUE (rig.edit.redo());
    EXPECT_EQ (rig.riff().getStrumBlocks().size(), 1u);
    notes = rig.riff().collectAllNotes();
    EXPECT_FALSE (has (inside));
}

//==============================================================================
TEST (RiffEditLanes, QuantizeKeepsTheLaneSortedAndMergesOnOneGridTick)
{
    EditRig rig;
    const int lane = 3;
    std::vector<ControlPointPtr> points;
    for (int t : { 100, 125, 130 })
    {
        points.push_back (rig.riffer.makeControlPoint (lane, t, (float) t / 2, 1));
        rig.edit.addCCPoint (lane, points.back());
    }
    // A neighbour outside the selection that the snapped point passes.
    auto between = rig.riffer.makeControlPoint (lane, 121, 5.0f, 1);
    rig.edit.addCCPoint (lane, between);
    const auto before = snapshot (rig.riff());

    rig.edit.beginTransaction ("Quantize", true);
    // 100 and 130 both go to 120, the second of them passing 125 and 121, which are not selected.
    // The lane then has to be put in order again and may keep only one point at 120.
    rig.edit.quantizeCCPoints ({ points[0], points[2] });
    const auto& now = rig.riff().getController (lane)->getPoints();
    std::vector<int> ticks;
    for (const auto& p : now)
        ticks.push_back (p->tick);
    EXPECT_TRUE (std::is_sorted (ticks.begin(), ticks.end()));
    EXPECT_EQ (std::count (ticks.begin(), ticks.end(), 120), 1);
    EXPECT_EQ (points[2]->tick, 120);
    for (size_t i = 0; i < now.size(); ++i)
    {
        // Each point carries plain pointers to its neighbours, null at both ends. Whatever
        // reorders or removes points has to renew them.
        EXPECT_EQ (now[i]->prev, i > 0 ? now[i - 1].get() : nullptr);
        EXPECT_EQ (now[i]->next, i + 1 < now.size() ? now[i + 1].get() : nullptr);
    }
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), before);
}

// Points sharing a tick keep their order through a quantize and its undo:
// the order decides the value sent at that tick.
TEST (RiffEditLanes, QuantizeUndoRestoresTheOrderOfPointsOnOneTick)
{
    EditRig rig;
    const int lane = 2;
    std::vector<ControlPointPtr> points;
    for (const auto& [tick, value] : { std::pair<int, float> { 120, 10.0f }, { 120, 50.0f }, { 125, 90.0f } })
    {
        points.push_back (rig.riffer.makeControlPoint (lane, tick, value, ControlPoint::stair));
        rig.edit.addCCPoint (lane, points.back());
    }
    const auto order = [&] {
        std::vector<std::pair<int, float>> out;
        for (const auto& p : rig.riff().getController (lane)->getPoints())
            out.emplace_back (p->tick, p->value);
        return out;
    };
    const auto before = order();

    rig.edit.beginTransaction ("Quantize", true);
    rig.edit.quantizeCCPoints (points);
    // All three land on 120, and the last in the lane's order, with value 90, is the one that
    // remains.
    ASSERT_EQ (order(), (std::vector<std::pair<int, float>> { { 120, 90.0f } }));
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (order(), before);
    // A second round, since a redo that stored the order wrongly would be noticed only by the undo
    // after it.
    ASSERT_TRUE (rig.edit.redo());
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (order(), before);
}

TEST (RiffEditLanes, PointDragMergesAndValuesClampToTheLane)
{
    EditRig rig;
    auto p = rig.riffer.makeControlPoint (2, 480, 120.0f, 1);
    rig.edit.addCCPoint (2, p);
    rig.edit.beginTransaction ("Drag", true);
    for (int i = 1; i <= 10; ++i)
        rig.edit.moveCCPoint (2, p, { 480 + i, 100.0f - (float) i });
    EXPECT_EQ (rig.edit.getUndoManager().getActions (1).size(), 1u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (p->tick, 480);
    EXPECT_FLOAT_EQ (p->value, 120.0f);

    rig.edit.beginTransaction ("Shift", true);
    rig.edit.shiftCCPointsValue (2, { p }, 20.0f);
    // 120 + 20 stops at 127, the top of a controller lane.
    EXPECT_FLOAT_EQ (p->value, 127.0f);
}

//==============================================================================
TEST (RiffEditStretch, TimeStretchScalesEveryElementAndUndoes)
{
    EditRig rig;
    auto n = rig.addTone (2, 3, 480, 960);
    auto point = rig.riffer.makeControlPoint (4, 480, 3.0f, 1);
    rig.edit.addCCPoint (4, point);
    auto chord = rig.riffer.makeChordBlock (0, 0, -1, RiffTickRange::make (960, 1920));
    rig.edit.addChordBlock (chord);
    const auto before = snapshot (rig.riff());

    rig.ranges.clear();
    rig.edit.beginTransaction ("Time-Stretch", true);
    rig.edit.timeStretch (3, 2);
    // Every time is multiplied by 3 / 2: 480 becomes 720 and 960 becomes 1440, and a chord block's
    // two ends are scaled alike.
    EXPECT_EQ (n->begin, 720);
    EXPECT_EQ (n->end, 1440);
    EXPECT_EQ (point->tick, 720);
    EXPECT_EQ (chord->begin, 1440);
    EXPECT_EQ (chord->end, 2880);
    // The last report after a stretch is an empty range at 0, not the span of the moved elements.
    EXPECT_EQ (rig.ranges.back(), (RiffTickRange { 0, 0 }));
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), before);
}

//==============================================================================
TEST (RiffEditRandom, GuardedSourceKeepsTheSequenceAcrossThreads)
{
    resetRandomForTesting();
    std::vector<uint32_t> serial (40000);
    for (auto& v : serial)
        v = nextRandom();

    resetRandomForTesting();
    std::vector<std::vector<uint32_t>> drawn (4);
    // drawn has its four vectors before the first thread starts, so the references stay valid, and
    // each thread writes only to its own.
    std::vector<std::thread> threads;
    for (auto& d : drawn)
        threads.emplace_back ([&d] {
            for (int i = 0; i < 10000; ++i)
                d.push_back (nextRandom());
        });
    for (auto& t : threads)
        t.join();
    std::vector<uint32_t> all;
    for (const auto& d : drawn)
        all.insert (all.end(), d.begin(), d.end());
    // Which thread gets which number depends on scheduling, so only the collection as a whole can
    // be compared. A draw lost or handed out twice makes the sorted lists differ.
    std::sort (all.begin(), all.end());
    std::sort (serial.begin(), serial.end());
    EXPECT_EQ (all, serial);
}

//==============================================================================
TEST (RiffEditNotes, LegatoTypeReachesIntoOrStopsAtTheNextNoteOfTheString)
{
    struct Case
    {
        int end, nextBegin, legato, expectedEnd;
    };
    // Turning legato on makes the note reach 20 ticks into the next one, 960 to 980; turning it
    // off cuts it at the next begin. In the third case the other note lies earlier on the string,
    // so there is no next note and the end stays.
    for (const auto& c : { Case { 960, 960, 1, 980 }, Case { 980, 960, 0, 960 }, Case { 900, 0, 1, 900 } })
    {
        EditRig rig;
        auto n = rig.addTone (2, 3, 480, c.end);
        // Starts with the opposite type, so that the edit below is a real change in each case.
        n->legatoType = c.legato == 0 ? 1 : 0;
        rig.addTone (2, 5, c.nextBegin, c.nextBegin + 480);
        rig.edit.beginTransaction ("Legato", true);
        rig.edit.setNoteLegatoType (n, c.legato);
        EXPECT_EQ (n->end, c.expectedEnd);
        EXPECT_EQ (n->legatoType, c.legato);
        ASSERT_TRUE (rig.edit.undo());
        EXPECT_EQ (n->end, c.end);
    }
}

TEST (RiffEditNotes, VelocityRampHumanizeAndShiftStayInRange)
{
    EditRig rig;
    auto a = rig.addTone (1, 3, 0, 240, 90);
    auto b = rig.addTone (2, 3, 480, 720, 90);
    const float span[2] = { 0.0f, 960.0f };
    rig.edit.beginTransaction ("Ramp", true);
    rig.edit.setElementsVelocityRamp ({ a.get(), b.get() }, span, 20, 100, false);
    // The ramp rises from 20 to 100 over 960 ticks, so halfway, at 480, it gives 20 + 80 / 2 = 60.
    EXPECT_EQ (a->velocity, 20);
    EXPECT_EQ (b->velocity, 60);
    rig.edit.setElementsVelocityRamp ({ a.get(), b.get() }, span, 20, 100, true);
    // With true the results are brought to the levels that fixVelocity() knows: 20 becomes 30, and
    // 60 is already one of them.
    EXPECT_EQ (a->velocity, 30);
    EXPECT_EQ (b->velocity, 60);
    EXPECT_EQ (rig.edit.getUndoManager().getActions (2).size(), 1u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (a->velocity, 90);

    a->velocity = 1;
    // The offsets are random, so one run proves little. Starting from 1, the lower limit is met
    // soon in fifty rounds.
    for (int i = 0; i < 50; ++i)
    {
        rig.edit.beginTransaction ("Humanize", true);
        rig.edit.humanizeNoteVelocities ({ a, b }, 5);
        EXPECT_GE (a->velocity, 1);
        EXPECT_GE (b->velocity, 1);
    }
    rig.edit.beginTransaction ("Shift", true);
    rig.edit.shiftNotesVelocity ({ a, b }, -200);
    // A shift may reach 0, while humanizing stops at 1.
    EXPECT_EQ (a->velocity, 0);
    EXPECT_EQ (b->velocity, 0);
}

TEST (RiffEditNotes, HumanizedPositionsStayInsideTheRiff)
{
    EditRig rig;
    rig.riffer.setMeasureCount (4); // 7680 ticks
    auto n = rig.addTone (1, 3, 0, 10);
    // One note at each end of the riff, so that random shifts of up to 20 ticks would push either
    // of them out if they were not limited. 7679 is the last tick of four bars.
    auto late = rig.addTone (2, 3, 7670, 7679);
    for (int i = 0; i < 100; ++i)
    {
        rig.edit.beginTransaction ("Humanize", true);
        rig.edit.humanizeNotePositions ({ n, late }, 20);
        for (const auto& x : { n, late })
        {
            EXPECT_GE (x->begin, 0);
            EXPECT_LE (x->begin, 7679);
            EXPECT_GT (x->end, x->begin);
        }
        // Goes back to the original positions each time, so the shifts do not add up and the notes
        // stay at the edges under test.
        ASSERT_TRUE (rig.edit.undo());
    }
}

TEST (RiffEditNotes, NaturalHarmonicsFollowTheirStringTable)
{
    EditRig rig;
    auto n = rig.addTone (3, 12, 0, 480);
    n->articulation = 2;
    rig.edit.beginTransaction ("Pitch", true);
    rig.edit.moveNotesPitch ({ n }, { 3 }, 14 - n->pitchRow, 0);
    EXPECT_EQ (n->pitchRow, 14);
    EXPECT_EQ (n->stringIndex, 1);
    // Row 14 is MIDI 52, which would be fret 7 on string 1 by plain counting. With this
    // articulation the table gives 14, and gives the same on string 0 below.
    EXPECT_EQ (n->fret, 14);

    rig.edit.beginTransaction ("Force", true);
    rig.edit.forceNotesStringAndFret ({ n }, { 2 }, { -1 }, false);
    // The table has no entry for this row and string, so the request changes nothing and the note
    // keeps string 1.
    EXPECT_EQ (n->stringIndex, 1) << "row 14 has no harmonic on string 2";
    rig.edit.forceNotesStringAndFret ({ n }, { 0 }, { -1 }, false);
    EXPECT_EQ (n->stringIndex, 0);
    EXPECT_EQ (n->fret, 14);
    EXPECT_EQ (rig.riff().getTrack (RiffLimits::firstStringTrack).notes.size(), 1u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (n->stringIndex, 1);
    ASSERT_TRUE (rig.edit.redo());
    EXPECT_EQ (n->stringIndex, 0);

    // A merged forced change whose later step leaves the note alone still redoes the earlier one.
    rig.edit.beginTransaction ("Force", true);
    rig.edit.forceNotesStringAndFret ({ n }, { 1 }, { -1 }, false);
    rig.edit.forceNotesStringAndFret ({ n }, { 3 }, { -1 }, false);
    EXPECT_EQ (n->stringIndex, 1);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (n->stringIndex, 0);
    ASSERT_TRUE (rig.edit.redo());
    EXPECT_EQ (n->stringIndex, 1);
}

TEST (RiffEditNotes, RaisedTuningPullsHighFretsBackIntoTheRows)
{
    EditRig rig;
    std::array<int32_t, 6> open { 40, 45, 50, 55, 59, 64 };
    // The riffer goes on reading this array through the pointer: tune changes only open[5], and
    // the pitches below follow it.
    rig.riffer.setOpenStringNotes (open.data());
    auto high = rig.addTone (5, 22, 0, 240);  // 86
    auto edge = rig.addTone (5, 21, 480, 720); // 85
    auto harmonic = rig.addTone (5, 22, 960, 1200);
    harmonic->articulation = 2;
    const auto tune = [&] (int semitones) { open[5] = 64 + semitones; };

    rig.edit.beginTransaction ("Change Tuner", true);
    rig.edit.changeTuner (5, 0, 3, tune);
    // Three semitones up make the open note 67, and the top of 88 then allows 21 frets. Fret 22
    // would sound 89, so it is pulled to 21; the note already on 21 just fits. The harmonic
    // doesn't follow plain fret counting and keeps its 22.
    EXPECT_EQ (high->fret, 21);
    EXPECT_EQ (high->getPitch(), 88);
    EXPECT_EQ (edge->fret, 21);
    EXPECT_EQ (harmonic->fret, 22);
    ASSERT_TRUE (rig.edit.undo());
    // Undo calls the tuning function with the old value as well, so instrument and frets return
    // together.
    EXPECT_EQ (open[5], 64);
    EXPECT_EQ (high->fret, 22);
    EXPECT_EQ (high->getPitch(), 86);
}

//==============================================================================
TEST (RiffEditLanes, ResetKeepsOnlyNonZeroPointsAndShiftReordersPastANeighbour)
{
    EditRig rig;
    const int lane = 0; // bend
    std::vector<ControlPointPtr> points;
    for (auto [tick, value] : { std::pair { 0, 0.0f }, { 100, 5.0f }, { 200, -3.0f } })
    {
        points.push_back (rig.riffer.makeControlPoint (lane, tick, value, 1));
        rig.edit.addCCPoint (lane, points.back());
    }
    rig.edit.beginTransaction ("Reset", true);
    rig.edit.resetCCPointsValue (lane, points);
    const auto actions = rig.edit.getUndoManager().getActions (1);
    ASSERT_EQ (actions.size(), 1u);
    const auto* reset = dynamic_cast<const CCPointsValueResetAction*> (actions.front());
    ASSERT_NE (reset, nullptr);
    // The point that is already 0 would not change, so the action holds only the other two and
    // undo has less to restore.
    EXPECT_EQ (reset->points.size(), 2u);
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_FLOAT_EQ (points[1]->value, 5.0f);
    EXPECT_FLOAT_EQ (points[2]->value, -3.0f);

    auto far = rig.riffer.makeControlPoint (lane, 1000, 1.0f, 1);
    auto f2 = rig.riffer.makeControlPoint (lane, 1100, 2.0f, 1);
    auto f3 = rig.riffer.makeControlPoint (lane, 1200, 3.0f, 1);
    for (const auto& p : { far, f2, f3 })
        rig.edit.addCCPoint (lane, p);
    const auto before = snapshot (rig.riff());
    rig.edit.beginTransaction ("Shift", true);
    rig.edit.setCCPointsTick (lane, { far, f2, f3 }, -1050);
    std::vector<int> ticks;
    for (const auto& p : rig.riff().getController (lane)->getPoints())
        ticks.push_back (p->tick);
    // Shifting by -1050 gives -50, 50 and 150, which fall between the untouched points at 0, 100
    // and 200. The lane must end up sorted across both groups, and the -50 is not pulled to 0.
    EXPECT_EQ (ticks, (std::vector<int> { -50, 0, 50, 100, 150, 200 }));
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (snapshot (rig.riff()), before);

    rig.edit.beginTransaction ("Bend", true);
    rig.edit.shiftCCPointsValue (lane, { points[2] }, -100.0f);
    // The bend lane goes below zero, so the lower limit comes from the lane and not from a fixed
    // 0.
    EXPECT_FLOAT_EQ (points[2]->value, rig.riff().getController (lane)->minValue);
}

TEST (RiffEditBlocks, GroupStrumPropertiesClampSkipMutesAndLengthen)
{
    EditRig rig;
    auto a = rig.riffer.makeStrumBlock (rig.riffer, 0, 20, 125, 0, 0, 0, 0);
    auto b = rig.riffer.makeStrumBlock (rig.riffer, 1, 40, 60, 0, 0, 0, 960);
    auto mute = rig.riffer.makeStrumBlock (rig.riffer, 2, 20, 60, 0, 0, 0, 1920);
    a->setEnd (20);
    b->setEnd (1900);
    mute->setEnd (2400);
    rig.edit.beginTransaction ("Add", true);
    rig.edit.addStrumBlocks ({ a, b, mute });

    rig.edit.beginTransaction ("Velocity", true);
    rig.edit.setStrumBlocksValueProperty ({ a }, StrumProperty::velocity, 10.0f);
    // The value is an offset: 125 + 10 would be 135 and stops at 127.
    EXPECT_EQ (a->velocity, 127);

    rig.edit.beginTransaction ("Strum Time", true);
    rig.edit.setStrumBlocksValueProperty ({ a, b, mute }, StrumProperty::strumTime, 5.0f);
    // The offset is applied to the first block, 20 + 5 = 25, and that result is set for the whole
    // group, so b goes from 40 to 25. The mute block is skipped.
    EXPECT_EQ (a->strumTime, 25);
    EXPECT_EQ (b->strumTime, 25);
    EXPECT_EQ (mute->strumTime, 20);
    // The longer strum no longer fits in 20 ticks, so the block is lengthened to the minimum for
    // 25 at tempo 120. It begins at 0, so its end equals that length.
    EXPECT_EQ (a->end, strumMinimumLength (25, 120.0f, 4));
    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (a->strumTime, 20);
    EXPECT_EQ (b->strumTime, 40);
    EXPECT_EQ (a->end, 20);

    rig.edit.beginTransaction ("Bounds", true);
    rig.edit.setStrumBlockProperty (b, StrumProperty::upperBound, 9);
    rig.edit.setStrumBlockProperty (b, StrumProperty::lowerBound, -5);
    // The bounds lie just outside the strings 0 to 5, so the widest pair is -1 and 6, and values
    // beyond are pulled back to it.
    EXPECT_EQ (b->upperBound, 6);
    EXPECT_EQ (b->lowerBound, -1);

    rig.edit.beginTransaction ("Nothing", true);
    // A group of mute blocks only has nothing to change, and the empty range tells the caller so.
    EXPECT_TRUE (rig.edit.setStrumBlocksValueProperty ({ mute }, StrumProperty::strumTime, 5.0f).isNone());
}

TEST (RiffEditBlocks, StringRangeDragMovesTheEdgeAndTheFollowers)
{
    EditRig rig;
    auto grabbed = rig.riffer.makeStrumBlock (rig.riffer, 0, 20, 90, 0, 0, 0, 0);
    auto follower = rig.riffer.makeStrumBlock (rig.riffer, 0, 20, 90, 0, 0, 0, 960);
    grabbed->setEnd (480);
    follower->setEnd (1440);
    rig.edit.beginTransaction ("Add", true);
    rig.edit.addStrumBlocks ({ grabbed, follower });

    std::vector<int> sounding;
    for (int k = 0; k < 6; ++k)
        if (follower->isStringPlayed (k))
            sounding.push_back (k);
    ASSERT_GE (sounding.size(), 4u);

    StrumStringRangeDrag drag;
    drag.grabbed = grabbed;
    drag.upperEdge = true;
    drag.limitString = sounding.front();
    drag.startNoteCount = grabbed->getNumNotes();
    // A follower carries its sounding strings as they were when the drag began, with the first and
    // last position in that list, so later steps don't depend on strings the drag has already
    // silenced.
    drag.followers.push_back ({ follower, sounding, 0, (int) sounding.size() - 1 });

    // The last but one sounding string. As an upper bound it silences itself and the string above
    // it, which is why two notes go.
    const int target = sounding[sounding.size() - 2];
    rig.edit.beginTransaction ("String Range", true);
    ASSERT_TRUE (drag.dragTo (rig.edit, rig.riff(), target));
    EXPECT_EQ (grabbed->upperBound, target);
    EXPECT_EQ (follower->upperBound, target);
    EXPECT_EQ (grabbed->getNumNotes(), drag.startNoteCount - 2); // the bound is exclusive
    // The mouse may report the same string many times; a step that changes nothing returns false.
    EXPECT_FALSE (drag.dragTo (rig.edit, rig.riff(), target));

    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (grabbed->upperBound, 6);
    EXPECT_EQ (follower->upperBound, 6);
}

// A riff with an unusable header still loads, with the riffer on the
// defaults; an element that is no riff at all leaves the current riff in
// place, with a reason.
TEST (RiffLoad, BadHeadersFallBackAndARefusedRiffLeavesTheCurrentOne)
{
    EditRig rig;
    // Meter and tempo differ from the defaults on purpose, so the fallback tested further down
    // can't be mistaken for values left over from this riff.
    auto good = juce::XmlDocument::parse ("<Riff Ver=\"2.1\" Measures=\"2\" Time-Signature=\"3/4\" Tempo=\"90\" Name=\"Keep\">"
                                          "<String ID=\"4\"><Note Velocity=\"100\" Begin=\"0\" End=\"480\" Fret=\"2\"/></String></Riff>");
    ASSERT_TRUE (rig.riffer.loadRiffFromXml (good.get(), ".griff"));
    const auto before = snapshot (rig.riff());

    juce::String error;
    auto other = juce::XmlDocument::parse ("<Preset Ver=\"2.1\"/>");
    // The root element has another name, so loading is refused before the current riff is touched.
    EXPECT_FALSE (rig.riffer.loadRiffFromXml (other.get(), ".griff", &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (snapshot (rig.riff()), before);
    EXPECT_EQ (rig.riff().name, "Keep");
    EXPECT_EQ (rifferHeaderMismatch (rig), "");

    auto bad = juce::XmlDocument::parse ("<Riff Ver=\"2.1\" Measures=\"2\" Time-Signature=\"4/0\" Tempo=\"0\" Name=\"Bad\">"
                                         "<String ID=\"4\"><Note Velocity=\"100\" Begin=\"0\" End=\"480\" Fret=\"2\"/></String></Riff>");
    ASSERT_TRUE (rig.riffer.loadRiffFromXml (bad.get(), ".griff"));
    EXPECT_EQ (rig.riff().name, "Bad");
    EXPECT_FALSE (rig.riff().collectAllNotes().empty());
    // The zero tempo gives the default of 120, not the lowest allowed tempo that setTempo (0)
    // leads to, and 4/0 gives 4/4. A zero denominator must not get through, since bar lengths are
    // found by dividing by it.
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 120.0f);
    EXPECT_EQ (rig.riffer.getTimeSignatureText(), "4/4");
    EXPECT_EQ (rifferHeaderMismatch (rig), "");
}
