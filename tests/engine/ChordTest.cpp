/*
 * Exercises KSChord as a value: frets from the voicing table or a rule, changes of root, type and
 * bass, recognition from frets or notes, and the string ranges used for strumming. Shapes are
 * written as six frets from the lowest string up, with -1 for a muted string. Writing frets
 * directly leaves the pitch classes alone, so a test that reads them afterwards calls
 * updatePitchClasses first. The voicing tests share knownVoicings, which mixes rows that are
 * stored with rows that the rule makes.
 */
#include "base/ChordTables.h"
#include "engine/KSChord.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace
{
    using Frets = std::array<int, 6>;
    constexpr int x = -1;

    Frets fretsOf (const KSChord& c) { return { c.frets[0], c.frets[1], c.frets[2], c.frets[3], c.frets[4], c.frets[5] }; }

    // The frets are replaced after construction, so the pitch classes still belong to the
    // constructor's shape until updatePitchClasses is called.
    KSChord withFrets (const Frets& f)
    {
        KSChord c (0, KSChord::userType);
        std::copy (f.begin(), f.end(), c.frets);
        return c;
    }

    // Packs the twelve flags into one number, so a whole set compares at once: C, E and G give 1 +
    // 16 + 128 = 145.
    int pitchClassSet (const KSChord& c)
    {
        int set = 0;
        for (int pc = 0; pc < 12; ++pc)
            set |= c.pitchClasses[pc] ? 1 << pc : 0;
        return set;
    }

    struct VoicingCase
    {
        int type, root;
        Frets rows[3];
    };

    // Shapes players know; the table must hold them exactly.
    const VoicingCase knownVoicings[] = {
        { 0, 0, { { x, 3, 2, 0, 1, 0 }, { x, 3, 5, 5, 5, 3 }, { 8, 10, 10, 9, 8, 8 } } },
        { 0, 4, { { 0, 2, 2, 1, 0, 0 }, { x, x, 2, 4, 5, 4 }, { x, 7, 9, 9, 9, 7 } } },
        { 0, 7, { { 3, 2, 0, 0, 0, 3 }, { 3, 2, 0, 0, 3, 3 }, { 3, 5, 5, 4, 3, 3 } } },
        { 1, 9, { { x, 0, 2, 2, 1, 0 }, { 5, 7, 7, 5, 5, 5 }, { x, 0, 10, 9, 10, 8 } } },
        { 2, 4, { { 0, 2, 0, 1, 0, 0 }, { 0, 2, 2, 1, 3, 0 }, { x, 7, 9, 7, 9, 7 } } },
        { 8, 4, { { 0, 2, 2, x, x, x }, { x, 7, 9, 9, x, x }, { x, x, 2, 4, 5, x } } },
        { 9, 0, { { x, 3, x, 5, x, x }, { 8, x, 10, x, x, x }, { x, x, 10, x, 13, x } } },
        { 28, 0, { { x, 3, 2, 3, 2, x }, { 8, x, 8, 9, 8, 9 }, { x, x, 10, 9, 11, 9 } } },
        { 28, 2, { { x, 5, 4, 5, 4, 5 }, { 10, x, 10, 8, 7, x }, { x, x, 12, 11, 13, 11 } } },
        { 40, 0, { { x, 3, 2, 2, 3, 3 }, { x, 5, 5, 5, 5, 5 }, { x, x, 10, 9, 10, 10 } } },
    };
}

TEST (ChordVoicing, KnownShapesComeOutExactly)
{
    for (const auto& vc : knownVoicings)
        for (int v = 0; v < 3; ++v)
        {
            // Twelve roots with three variations make 36 rows per type: type 28, root 2, variation
            // 1 is row 1008 + 6 + 1 = 1015.
            const int* f = KSChord::voicingRow (vc.type * 36 + vc.root * 3 + v);
            ASSERT_NE (f, nullptr);
            EXPECT_EQ ((Frets { f[0], f[1], f[2], f[3], f[4], f[5] }), vc.rows[v])
                << "type " << vc.type << " root " << vc.root << " variation " << v;
        }

    // Applying a row keeps it when its lowest note is the root...
    KSChord c;
    c.set (2, 28, 1, -1);
    // The low string at fret 10 is note 50, a D, which is root 2, so nothing has to move.
    EXPECT_EQ (fretsOf (c), (Frets { 10, x, 10, 8, 7, x }));
    EXPECT_EQ (c.row, 28 * 36 + 2 * 3 + 1);
    // ...and moves the root under a row that has another bass note.
    c.set (0, 40, 1, -1);
    // The table row has the A string at fret 5, which is a D. The root C lies at fret 3 of the
    // same string and takes its place.
    EXPECT_EQ (fretsOf (c), (Frets { x, 3, 5, 5, 5, 5 }));
}

TEST (ChordVoicing, TheRuleMakesTheKnownRowsTheTableDoesNotStore)
{
    for (const auto& vc : knownVoicings)
        for (int v = 0; v < 3; ++v)
        {
            SCOPED_TRACE (testing::Message() << "type " << vc.type << " root " << vc.root << " variation " << v);
            int f[6];
            // Asks the rule directly, past the stored rows. A stored row that the rule can make as
            // well fails below, so a change to the rule may call for rows to be dropped from
            // storage.
            ASSERT_TRUE (KSChord::ruleVoicing (vc.type, vc.root, v, f));
            const Frets made { f[0], f[1], f[2], f[3], f[4], f[5] };
            // A row is stored only where the rule cannot make it.
            if (KSChord::isStoredVoicing (vc.type, vc.root, v))
                EXPECT_NE (made, vc.rows[v]);
            else
                EXPECT_EQ (made, vc.rows[v]);
        }

    // Nothing outside these chords is stored.
    for (int type = 0; type < KSChord::userType; ++type)
        for (int root = 0; root < 12; ++root)
            for (int v = 0; v < 3; ++v)
            {
                bool known = false;
                for (const auto& vc : knownVoicings)
                    known = known || (vc.type == type && vc.root == root);
                // A newly stored chord must also be listed in knownVoicings with its three shapes,
                // or this check fails.
                if (! known)
                {
                    EXPECT_FALSE (KSChord::isStoredVoicing (type, root, v)) << type << " " << root << " " << v;
                }
            }
}

TEST (ChordVoicing, GeneratedRowsArePlayableShapesOfTheirChordWithTheRootInTheBass)
{
    // MIDI notes of the open strings, low E to high E; adding a fret gives the sounding note.
    const int open[6] = { 40, 45, 50, 55, 59, 64 };

    for (int type = 0; type < KSChord::userType; ++type)
    {
        const int mask = chordTypeIntervalMask (type);
        for (int root = 0; root < 12; ++root)
        {
            // The interval mask has no bit for the root, so it is put in here. Bit 12, the octave,
            // wraps back onto it and adds no new tone.
            int chordSet = 1 << root;
            for (int i = 1; i <= 12; ++i)
                if ((mask >> i) & 1)
                    chordSet |= 1 << ((root + i) % 12);
            const int tones = juce::countNumberOfBits ((juce::uint32) chordSet);

            std::set<Frets> distinct;
            for (int v = 0; v < 3; ++v)
            {
                const int* f = KSChord::voicingRow (type * 36 + root * 3 + v);
                ASSERT_NE (f, nullptr);
                // Stored rows are entered before they are skipped, so the three variations must
                // differ whether stored or made.
                distinct.insert ({ f[0], f[1], f[2], f[3], f[4], f[5] });
                if (KSChord::isStoredVoicing (type, root, v))
                    continue;
                SCOPED_TRACE (juce::String (ChordTypeNames[type]) + " root " + juce::String (root) + " variation "
                              + juce::String (v));

                int lowestNote = -1, lowestFretted = 99, highestFretted = 0, sounding = 0, covered = 0;
                for (int s = 0; s < 6; ++s)
                {
                    ASSERT_GE (f[s], -1);
                    ASSERT_LE (f[s], 18);
                    if (f[s] < 0)
                        continue;
                    const int note = open[s] + f[s];
                    // Strings are walked from the low side, so the first sounding one sets the
                    // bass and no later string may sound below it.
                    if (lowestNote < 0)
                        lowestNote = note;
                    EXPECT_GE (note, lowestNote);
                    EXPECT_TRUE ((chordSet >> (note % 12)) & 1) << "note " << note << " is not a chord tone";
                    covered |= 1 << (note % 12);
                    ++sounding;
                    // Open strings need no finger and stay out of the reach measured below.
                    if (f[s] > 0)
                    {
                        lowestFretted = std::min (lowestFretted, f[s]);
                        highestFretted = std::max (highestFretted, f[s]);
                    }
                }
                EXPECT_GE (sounding, 2);
                EXPECT_EQ (lowestNote % 12, root);
                // 99 is left when no string is fretted, and then there is no reach to measure.
                // Otherwise the fretted notes must lie within four neighbouring frets, such as 7
                // to 10.
                if (lowestFretted != 99)
                {
                    EXPECT_LE (highestFretted - lowestFretted, 3);
                }
                // One chord tone may be left out, so a chord of five tones needs at least four of
                // them.
                EXPECT_GE (juce::countNumberOfBits ((juce::uint32) covered), tones - 1);
            }
            EXPECT_EQ (distinct.size(), 3u) << ChordTypeNames[type] << " root " << root;
        }
    }
    EXPECT_EQ (KSChord::voicingRow (KSChord::numVoicingRows), nullptr);
    EXPECT_EQ (KSChord::voicingRow (-1), nullptr);
}

TEST (ChordValue, CMajorHasItsNotesAndPitchClasses)
{
    const KSChord c (0, 0);
    EXPECT_EQ (fretsOf (c), (Frets { x, 3, 2, 0, 1, 0 }));
    EXPECT_EQ (pitchClassSet (c), (1 << 0) | (1 << 4) | (1 << 7));
    // These are the chord tones in close position, 36 + 0, 36 + 4 and 36 + 7, and not the strings'
    // own pitches, which start at 48 here.
    EXPECT_EQ (c.getNotes(), juce::Array<int> ({ 36, 40, 43 }));
    EXPECT_EQ (c.numPlayedStrings(), 5);
    EXPECT_EQ (c.bass, 0);
}

TEST (ChordValue, AWantedBassMovesOntoTheLowStrings)
{
    KSChord c;
    c.set (0, 0, 0, 4); // C over E: the open low string is inside the shape
    EXPECT_EQ (fretsOf (c), (Frets { 0, 3, 2, 0, 1, 0 }));

    c.set (0, 0, 2, 8); // C over G# high up: no G# inside frets 8..10, nearest is the A string at 11
    // 45 + 11 = 56 is a G#. The low string is muted, as its C at fret 8 would sound below the new
    // bass.
    EXPECT_EQ (fretsOf (c), (Frets { x, 11, 10, 9, 8, 8 }));

    c.setType (0); // setType always resets the bass to the root
    EXPECT_EQ (c.bass, 0);
    EXPECT_EQ (fretsOf (c), (Frets { 8, 10, 10, 9, 8, 8 }));
}

TEST (ChordValue, TypesOutsideTheTableBecomeTheUserChord)
{
    KSChord c (2, 50);
    EXPECT_EQ (c.type, KSChord::userType);
    EXPECT_EQ (c.variation, 0);

    KSChord d (0, 0);
    d.set (5, -3, 0, -1);
    EXPECT_EQ (d.type, KSChord::userType);

    // Put straight into the row formula, root 14 would give 14 * 3 = 42, which is type 1 on root
    // 2.
    d.set (14, 0, 0, -1); // a root outside 0..11 takes no other chord's row
    EXPECT_EQ (fretsOf (d), (Frets { x, 3, 2, 0, 1, 0 }));

    d.set (0, 0, 0, -1);
    d.setType (99);
    EXPECT_EQ (d.type, KSChord::userType);
    EXPECT_EQ (fretsOf (d), (Frets { x, 3, 2, 0, 1, 0 })); // frets stay as they were
}

TEST (ChordValue, UserChordPitchClassesComeFromSoundingStringsOnly)
{
    KSChord c = withFrets ({ 1, 3, 2, 0, 1, 0 });
    c.type = KSChord::userType;
    c.updatePitchClasses();
    // The F comes from the low string alone, 40 + 1 = 41, so muting it must take pitch class 5 out
    // of the set.
    EXPECT_EQ (pitchClassSet (c), (1 << 5) | (1 << 0) | (1 << 4) | (1 << 7)); // F from the low string
    c.frets[0] = x;
    c.updatePitchClasses();
    EXPECT_EQ (pitchClassSet (c), (1 << 0) | (1 << 4) | (1 << 7));
}

TEST (ChordValue, HandSetFretsSurviveRootAndTypeChanges)
{
    KSChord c;
    // Variation 3 is the hand-set one, so the root and type changes below must not apply a table
    // row.
    c.set (0, 0, 3, -1);
    std::fill (std::begin (c.frets), std::end (c.frets), 5);
    c.setRoot (7);
    c.setType (1);
    EXPECT_EQ (fretsOf (c), (Frets { 5, 5, 5, 5, 5, 5 }));
    EXPECT_EQ (c.root, 7);
}

TEST (ChordValue, EqualityIgnoresTypeAndAssignmentKeepsTargetRowAndPitchClasses)
{
    KSChord a (0, 0), b (0, 0);
    b.type = 5;
    EXPECT_TRUE (a == b);
    b.frets[0] = 3;
    EXPECT_FALSE (a == b);

    KSChord target (9, 1);
    const int rowBefore = target.row;
    const int pcsBefore = pitchClassSet (target);
    // Root, type and frets are copied, but row and pitch classes stay those of A minor. Code that
    // assigns a chord must not read those two as if they described the new one.
    target = KSChord (0, 0);
    EXPECT_EQ (target.root, 0);
    EXPECT_EQ (target.type, 0);
    EXPECT_EQ (fretsOf (target), (Frets { x, 3, 2, 0, 1, 0 }));
    EXPECT_EQ (target.row, rowBefore);
    EXPECT_EQ (pitchClassSet (target), pcsBefore);
}

TEST (ChordRecognition, FromFrets)
{
    struct Case
    {
        Frets frets;
        int root, type, variation, bass;
        const char* why;
    };
    // In the C over F# case the low string is 42, pitch class 6: the other strings name the chord
    // and the F# is reported as its bass. Variation 3 goes with frets that match no row. Where
    // nothing is recognised the type is 41 and the root is the bass, or 0 when no string sounds.
    const Case cases[] = {
        { { x, 0, 2, 2, 1, 0 }, 9, 1, 0, 9, "A minor, first row" },
        { { x, 0, 2, 2, 1, x }, 9, 1, 3, 9, "A minor in no row of the table" },
        { { 8, 10, 10, 9, 8, 8 }, 0, 0, 2, 0, "C major, third row" },
        { { 0, 2, 2, x, x, x }, 4, 8, 0, 4, "power chord" },
        { { 2, 3, 2, 0, 1, 0 }, 0, 0, 3, 6, "C over F#: recognised without the bass string" },
        { { 0, 8, 4, 1, x, x }, 4, 41, 3, 4, "E F F# G#: nothing fits, root is the bass" },
        { { x, x, x, x, x, x }, 0, 41, 3, 0, "all strings muted" },
    };
    for (const auto& tc : cases)
    {
        KSChord c = withFrets (tc.frets);
        // The result is returned and also written into the chord, so both are checked.
        const auto id = c.identifyFromFrets();
        EXPECT_EQ (id.root, tc.root) << tc.why;
        EXPECT_EQ (id.type, tc.type) << tc.why;
        EXPECT_EQ (id.variation, tc.variation) << tc.why;
        EXPECT_EQ (id.bass, tc.bass) << tc.why;
        EXPECT_EQ (c.root, tc.root) << tc.why;
        EXPECT_EQ (c.type, tc.type) << tc.why;
        EXPECT_EQ (c.bass, tc.bass) << tc.why;
        EXPECT_EQ (fretsOf (c), tc.frets) << tc.why;
    }
}

TEST (ChordRecognition, FromNotesWithoutVariationSetsTheInversion)
{
    struct Case
    {
        juce::Array<int> notes;
        int root, type, variation;
    };
    // The lowest note decides the inversion, not the first in the list: { 48, 40, 43 } has 40, an
    // E, at the bottom and gives 1.
    const Case cases[] = {
        { { 48, 52, 55 }, 0, 0, 0 },         // root position
        { { 48, 40, 43 }, 0, 0, 1 },         // E lowest: first inversion
        { { 48, 43, 52 }, 0, 0, 2 },         // G lowest: second inversion
        { { 45, 48, 52, 55 }, 9, 4, 0 },     // A C E G is A m7 (group 2 before group 3)
        { { 50, 57 }, 2, 8, 0 },             // a fifth is "5"
        { { 48, 49, 50 }, 0, 41, 3 },        // a cluster is no chord
        { { 61 }, 1, 41, 3 },                // one note
    };
    for (const auto& tc : cases)
    {
        KSChord c;
        const auto id = c.identifyFromNotes (tc.notes, false);
        EXPECT_EQ (id.root, tc.root);
        EXPECT_EQ (id.type, tc.type);
        EXPECT_EQ (id.variation, tc.variation);
        EXPECT_EQ (c.root, tc.root);
        EXPECT_EQ (c.type, tc.type);
        EXPECT_EQ (c.variation, tc.variation);
        if (tc.type != KSChord::userType)
        {
            // The inversion number doubles as the variation, so first inversion C takes row 1,
            // although that row itself has C as its lowest note.
            const int* r = KSChord::voicingRow (tc.type * 36 + tc.root * 3 + tc.variation);
            EXPECT_TRUE (std::equal (r, r + 6, c.frets));
        }
    }
}

TEST (ChordValue, BassAndTopNotesFitIntoTheVoicing)
{
    KSChord c (0, 0);
    c.setBassOrTopNote (43); // G in the bass: the low E string at fret 3
    EXPECT_EQ (fretsOf (c), (Frets { 3, 3, 2, 0, 1, 0 }));

    c.setBassOrTopNote (67); // G on top: the high E string at fret 3
    // The fret 3 given to the low string above is gone: the second call does not build on the
    // first one's change.
    EXPECT_EQ (fretsOf (c), (Frets { x, 3, 2, 0, 1, 3 }));

    c.set (0, 0, 2, -1); // lowest fret 8: a top D goes on the high E string at fret 10
    c.setBassOrTopNote (74);
    EXPECT_EQ (fretsOf (c), (Frets { 8, 10, 10, 9, 8, 10 }));
}

TEST (ChordStrum, SixStringRanges)
{
    KSChord six = withFrets ({ 0, 2, 2, 1, 0, 0 });
    // Both bounds lie just outside the range, so { 0, 4 } means strings 1, 2 and 3, and { -1, 6 }
    // means all six. On six strings the middle flag matters only to types 8 and 11.
    const int expected[12][2][2] = {
        // { middle choice }, { other }
        { { -1, 6 }, { -1, 6 } }, { { -1, 5 }, { -1, 5 } }, { { 0, 6 }, { 0, 6 } },  { { -1, 4 }, { -1, 4 } },
        { { 1, 6 }, { 1, 6 } },   { { 0, 5 }, { 0, 5 } },   { { -1, 3 }, { -1, 3 } }, { { 2, 6 }, { 2, 6 } },
        { { 0, 4 }, { 1, 5 } },   { { -1, 2 }, { -1, 2 } }, { { 3, 6 }, { 3, 6 } },   { { 0, 3 }, { 2, 5 } },
    };
    for (int t = 0; t < 12; ++t)
        for (int m = 0; m < 2; ++m)
        {
            const auto r = six.stringRangeForStrumType (t, m == 0);
            EXPECT_EQ (r.below, expected[t][m][0]) << "type " << t;
            EXPECT_EQ (r.above, expected[t][m][1]) << "type " << t;
        }
}

TEST (ChordStrum, FewerStringsUseTheSoundingOnes)
{
    struct Case
    {
        Frets frets;
        int strumType;
        bool middle;
        int below, above;
    };
    // Groups are counted among the sounding strings. In { x, 5, x, 5, 5, x } the lower two are
    // strings 1 and 3, so the upper bound is 4 and the muted string 2 lies inside. A group larger
    // than the chord falls back to the whole range, as type 2 does on four strings.
    const Case cases[] = {
        { { x, 3, 2, 0, 1, 0 }, 3, true, -1, 5 },   // lower four of five
        { { x, 3, 2, 0, 1, 0 }, 4, true, 1, 6 },    // upper four
        { { x, 3, 2, 0, 1, 0 }, 8, true, 1, 5 },    // middle three
        { { x, 3, 2, 0, 1, 0 }, 11, false, 2, 5 },  // upper middle two
        { { x, x, 0, 2, 3, 2 }, 10, true, 3, 6 },   // upper two of four
        { { x, x, 0, 2, 3, 2 }, 11, true, 2, 5 },   // middle two of four
        { { x, x, 0, 2, 3, 2 }, 2, true, -1, 6 },   // no "upper five" of four
        { { x, 5, x, 5, 5, x }, 9, true, -1, 4 },   // lower two of three, a gap between
        { { x, 5, x, 5, 5, x }, 10, true, 1, 6 },   // upper two of three
        { { 0, 2, x, x, x, x }, 9, true, -1, 6 },   // two strings: always all
    };
    for (const auto& tc : cases)
    {
        const auto r = withFrets (tc.frets).stringRangeForStrumType (tc.strumType, tc.middle);
        EXPECT_EQ (r.below, tc.below) << "type " << tc.strumType;
        EXPECT_EQ (r.above, tc.above) << "type " << tc.strumType;
    }
}

TEST (ChordStrum, RangesMapBackToATypeCoveringTheSameStrings)
{
    const Frets shapes[] = { { 0, 2, 2, 1, 0, 0 }, { x, 3, 2, 0, 1, 0 }, { x, x, 0, 2, 3, 2 }, { x, 5, x, 5, 5, x } };
    for (const auto& f : shapes)
    {
        const KSChord c = withFrets (f);
        // Turns a range into bits for its sounding strings, so ranges that differ just over muted
        // strings count as equal.
        auto covered = [&c] (KSChord::StringRange r) {
            int m = 0;
            for (int s = r.below + 1; s < r.above; ++s)
                m |= c.frets[s] >= 0 ? 1 << s : 0;
            return m;
        };
        for (int t = 0; t < 12; ++t)
            for (bool middle : { true, false })
            {
                const auto r = c.stringRangeForStrumType (t, middle);
                // The type that comes back may have another number, since types can cover the same
                // strings on a smaller chord. It does not say which middle choice was meant, so a
                // match with either is accepted.
                const int back = c.strumTypeForStringRange (r.below, r.above);
                const bool same = covered (c.stringRangeForStrumType (back, true)) == covered (r)
                               || covered (c.stringRangeForStrumType (back, false)) == covered (r);
                EXPECT_TRUE (same) << "strings " << c.numPlayedStrings() << " type " << t << " back " << back;
            }
    }
}

TEST (ChordValue, ChangingAndReadingChordsDoesNotAllocate)
{
    // The strummer and the chord clock change and read chords on the audio thread.
    KSChord c;
    int notes[12];
    // Starts at 1 so that the test fails if the function is never run.
    size_t heapCalls = 1;
    runOnAudioThread ([&]
    {
        // Created inside the function so that it covers just the chord calls, and read there
        // before the expectation, which may allocate itself.
        AllocationCounter counter;
        c.set (4, 2, 1, 7);
        c.setRoot (9);
        c.setType (22);
        c.setBassOrTopNote (70);
        // Fills the caller's buffer; the form that returns a juce::Array would need the heap.
        c.getNotes (notes);
        c.identifyFromFrets();
        c.stringRangeForStrumType (8, true);
        heapCalls = counter.heapCalls();
    });
    EXPECT_EQ (heapCalls, 0u);
}
