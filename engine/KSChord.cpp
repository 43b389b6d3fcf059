/*
 * Turns a chord given as root, type, variation and bass into six frets and a set of pitch classes,
 * and works back from notes or frets to such a chord. During static initialisation a rule searches
 * the neck for each table type and root, ranks the shapes it finds and fills a table, into which
 * the customary rows are then written. The setters store their fields, copy a table row into the
 * frets, fit the bass and refresh the pitch classes last, because each step reads what the earlier
 * ones left. The strum methods convert between strum types and bounds on string indexes.
 */
#include "engine/KSChord.h"
#include "base/ChordTables.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <vector>

namespace ks_chord_voicing
{
    // The same six notes as KSChord::openStringNotes. The generator reads this array and the chord
    // methods read the other, so a change of tuning has to be made in both.
    constexpr int open[KSChord::numStrings] = { 40, 45, 50, 55, 59, 64 };
    // The last hand position the rule tries starts at fret 15 and covers 15 to 18. Bass fitting
    // searches up to KSChord::maxFret and can go higher.
    constexpr int tableMaxFret = 18;
    constexpr int handSpan = 4;          // frets a hand covers without stretching
    constexpr int lastOpenWindow = 3;    // open strings only mix with shapes this low
    constexpr int x = -1;

    // The remainder in C++ keeps the sign of the dividend, so -5 % 12 is -5; adding 12 and
    // reducing again gives 7. The result can then serve as an array index or a bit position from 0
    // to 11.
    inline int mod12 (int v) noexcept { return ((v % 12) + 12) % 12; }

    using Row = std::array<int, KSChord::numStrings>;

    // Rows the rule below does not make, stored as they are. The rule ranks
    // shapes by position, fullness and fingering and lets each variation climb
    // above the one before; these customary rows follow none of that, for the
    // reason each gives. Every other row, including the other rows of these
    // chords, comes from the rule.
    enum class Why
    {
        namedShape,     // a barre or open shape learnt by name that ranks below another full shape
        rootString,     // the variations move the bass across the E, A and D strings, not up the neck
        openVariant,    // the same open chord with one tone doubled or moved, not a new position
        inversion,      // no root in the bass
        openUnderHigh,  // an open bass string under a shape high on the neck
        droppedString,  // an inner or outer string muted that the rule would let sound
    };

    struct StoredRow
    {
        int type, root, variation;
        Row frets;
        Why why;
    };

    // Shapes such as 8 x 8 9 8 9 mute a string between sounding ones. collectShapes fills an
    // unbroken run of strings, so it cannot produce them.
    const StoredRow storedRows[] = {
        { 0, 0, 1, { x, 3, 5, 5, 5, 3 }, Why::namedShape },
        { 0, 4, 1, { x, x, 2, 4, 5, 4 }, Why::rootString },
        { 0, 4, 2, { x, 7, 9, 9, 9, 7 }, Why::rootString },
        { 0, 7, 1, { 3, 2, 0, 0, 3, 3 }, Why::openVariant },
        { 0, 7, 2, { 3, 5, 5, 4, 3, 3 }, Why::namedShape },
        { 1, 9, 1, { 5, 7, 7, 5, 5, 5 }, Why::rootString },
        { 1, 9, 2, { x, 0, 10, 9, 10, 8 }, Why::openUnderHigh },
        { 2, 4, 1, { 0, 2, 2, 1, 3, 0 }, Why::openVariant },
        { 8, 4, 2, { x, x, 2, 4, 5, x }, Why::rootString },
        { 9, 0, 1, { 8, x, 10, x, x, x }, Why::rootString },
        { 9, 0, 2, { x, x, 10, x, 13, x }, Why::rootString },
        { 28, 0, 0, { x, 3, 2, 3, 2, x }, Why::droppedString },
        { 28, 0, 1, { 8, x, 8, 9, 8, 9 }, Why::droppedString },
        { 28, 0, 2, { x, x, 10, 9, 11, 9 }, Why::rootString },
        { 28, 2, 1, { 10, x, 10, 8, 7, x }, Why::droppedString },
        { 28, 2, 2, { x, x, 12, 11, 13, 11 }, Why::rootString },
        { 40, 0, 1, { x, 5, 5, 5, 5, 5 }, Why::inversion },
        { 40, 0, 2, { x, x, 10, 9, 10, 10 }, Why::rootString },
    };

    // A candidate and the figures ShapeOrder ranks it by. The collectors fill only the frets and
    // finishShape derives the rest, so a shape has to pass through it before it can be ranked.
    struct Shape
    {
        Row frets;
        int strings = 0, lowest = 0, highest = 0, bassString = 0, fingers = 0, covered = 0, openStrings = 0;
    };

    // Compares contents instead of addresses because collectShapes can list one shape several
    // times: 8 10 10 9 8 8 fits the hand positions starting at fret 7 and at fret 8.
    bool sameFrets (const Shape& a, const Shape& b) { return a.frets == b.frets; }

    // Fingers needed: one barre over the lowest fretted position when no open
    // string rings above where the barre starts, otherwise one per fretted note.
    int fingersFor (const Row& f, int lowest)
    {
        int fretted = 0, atLowest = 0, barreStart = -1;
        bool openAboveBarre = false;
        for (int s = 0; s < KSChord::numStrings; ++s)
        {
            if (f[(size_t) s] > 0)
            {
                ++fretted;
                if (f[(size_t) s] == lowest)
                {
                    ++atLowest;
                    if (barreStart < 0)
                        barreStart = s;
                }
            }
        }
        if (barreStart >= 0)
            for (int s = barreStart; s < KSChord::numStrings; ++s)
                openAboveBarre = openAboveBarre || f[(size_t) s] == 0;
        // Without this exit the barre formula below would charge one finger for a shape made of
        // open strings.
        if (fretted == 0)
            return 0;
        // x 3 5 5 5 3 has five fretted notes, two of them at fret 3, and no open string after the
        // barre starts, so it needs 1 + (5 - 2) = 4 fingers. In 0 2 2 1 0 0 open strings ring
        // above fret 1, so its three fretted notes take three fingers.
        return openAboveBarre ? fretted : 1 + (fretted - atLowest);
    }

    // Derives the ranking figures from the frets and answers whether one hand can hold the shape;
    // the collectors drop what it refuses. Open strings count as sounding and add their pitch
    // class, but they do not widen the hand's span.
    bool finishShape (Shape& sh, int chordSet)
    {
        int lowest = 99, highest = 0, strings = 0, bassString = -1, set = 0, openStrings = 0;
        for (int s = 0; s < KSChord::numStrings; ++s)
        {
            const int f = sh.frets[(size_t) s];
            if (f < 0)
                continue;
            ++strings;
            if (bassString < 0)
                bassString = s;
            set |= 1 << mod12 (open[s] + f);
            if (f > 0)
            {
                lowest = std::min (lowest, f);
                highest = std::max (highest, f);
            }
            else
            {
                ++openStrings;
            }
        }
        // 99 is just the starting value of the minimum. Left in place, it would make an all-open
        // shape rank as if it sat far up the neck.
        if (lowest == 99)
            lowest = 0;
        // Frets 3 to 6 differ by 3 and pass, while 3 to 7 differ by 4 and would need a fifth fret.
        if (highest - lowest >= handSpan && lowest > 0)
            return false;
        sh.strings = strings;
        sh.openStrings = openStrings;
        sh.lowest = lowest;
        sh.highest = highest;
        sh.bassString = bassString;
        sh.fingers = fingersFor (sh.frets, lowest);
        // Counts distinct chord tones, not strings: two strings on the same pitch class set a
        // single bit.
        sh.covered = juce::countNumberOfBits ((juce::uint32) (set & chordSet));
        return sh.fingers <= 4;
    }

    // Every contiguous set of strings from a root on one of the three lowest
    // strings upwards, each string sounding a chord tone within one hand
    // position (open strings allowed in the low positions), no note below the bass.
    void collectShapes (int root, int chordSet, int maxStrings, std::vector<Shape>& out)
    {
        for (int window = 1; window + handSpan - 1 <= tableMaxFret; ++window)
        {
            const bool openAllowed = window <= lastOpenWindow;
            // A string offers at most its open note and one note per fret of the hand position,
            // hence handSpan + 1 entries. A string left with no choice rules out each set that
            // reaches it.
            int choices[KSChord::numStrings][handSpan + 1];
            int numChoices[KSChord::numStrings] = {};
            for (int s = 0; s < KSChord::numStrings; ++s)
            {
                if (openAllowed && ((chordSet >> mod12 (open[s])) & 1))
                    choices[s][numChoices[s]++] = 0;
                for (int f = window; f < window + handSpan; ++f)
                    if ((chordSet >> mod12 (open[s] + f)) & 1)
                        choices[s][numChoices[s]++] = f;
            }

            for (int b = 0; b < 3; ++b)
            {
                for (int bi = 0; bi < numChoices[b]; ++bi)
                {
                    const int bassFret = choices[b][bi];
                    if (mod12 (open[b] + bassFret) != root)
                        continue;
                    const int bassNote = open[b] + bassFret;

                    for (int top = b + 1; top < KSChord::numStrings && top - b + 1 <= maxStrings; ++top)
                    {
                        int pick[KSChord::numStrings] = {};
                        // Odometer over the strings above the bass.
                        for (;;)
                        {
                            Shape sh;
                            sh.frets.fill (-1);
                            sh.frets[(size_t) b] = bassFret;
                            bool ok = true;
                            for (int s = b + 1; s <= top && ok; ++s)
                            {
                                if (numChoices[s] == 0)
                                    ok = false;
                                else
                                {
                                    sh.frets[(size_t) s] = choices[s][pick[s]];
                                    // The comparison is strict, so a higher string that merely
                                    // doubles the bass at the same pitch is refused too.
                                    ok = open[s] + sh.frets[(size_t) s] > bassNote;
                                }
                            }
                            if (ok && finishShape (sh, chordSet))
                                out.push_back (sh);

                            // Advance the string next to the bass first; when its choices run out,
                            // reset it and carry to the next string up. A carry past top means the
                            // combinations are exhausted. A string without choices passes the
                            // carry on, so the loop still ends.
                            int s = b + 1;
                            for (; s <= top; ++s)
                            {
                                if (numChoices[s] > 0 && ++pick[s] < numChoices[s])
                                    break;
                                pick[s] = 0;
                            }
                            if (s > top)
                                break;
                        }
                    }
                }
            }
        }
    }

    // Octaves: the root and the same pitch class two strings higher.
    void collectOctaves (int root, std::vector<Shape>& out)
    {
        for (int b = 0; b + 2 < KSChord::numStrings; ++b)
        {
            for (int f = 0; f <= tableMaxFret; ++f)
            {
                if (mod12 (open[b] + f) != root)
                    continue;
                // The fret offset is an octave less what the string change already gives. Strings
                // 0 and 2 lie 10 semitones apart, so fret 8 pairs with 10; strings 2 and 4 lie 9
                // apart, so fret 10 pairs with 13.
                const int upper = f + 12 - (open[b + 2] - open[b]);
                if (upper < 0 || upper > tableMaxFret)
                    continue;
                Shape sh;
                sh.frets.fill (-1);
                sh.frets[(size_t) b] = f;
                sh.frets[(size_t) b + 2] = upper;
                if (finishShape (sh, 1 << root))
                    out.push_back (sh);
            }
        }
    }

    // Lower is better: low, full, easy shapes first.
    struct ShapeOrder
    {
        // The variation being picked. The first voicing is judged by its highest fret, which
        // favours shapes close to the nut; later ones are judged by their lowest, where the hand
        // sits.
        int position;
        bool operator() (const Shape& a, const Shape& b) const
        {
            auto key = [this] (const Shape& s) {
                const int where = position == 0 ? s.highest : s.lowest;
                // Open strings under a hand that sits above the first frets are awkward.
                const int awkward = s.highest > lastOpenWindow ? s.openStrings : 0;
                // A muted string costs as much as two frets. For variation 0, x 3 2 0 1 0 scores 3
                // + 2 = 5 and x 3 5 5 5 3 scores 5 + 2 = 7, so the first wins. Equal scores go to
                // fewer fingers, then to the lower bass string.
                return std::make_tuple (where + 2 * (KSChord::numStrings - s.strings) + awkward, s.fingers,
                                        s.bassString);
            };
            const auto ka = key (a), kb = key (b);
            if (ka != kb)
                return ka < kb;
            // Comparing the frets last makes the winner independent of the order in which the
            // shapes were collected.
            return a.frets < b.frets;
        }
    };

    void generate (int type, int root, Row (&rows)[3])
    {
        const int mask = chordTypeIntervalMask (type);
        int chordSet = 1 << root;
        int intervals = 0;
        // Bit i of the mask stands for i semitones above the root. Bit 12 adds no new pitch class,
        // yet it counts as an interval for the string limits below.
        for (int i = 1; i <= 12; ++i)
            if ((mask >> i) & 1)
            {
                chordSet |= 1 << mod12 (root + i);
                ++intervals;
            }

        std::vector<Shape> shapes;
        // Type 9 needs a skipped string between its two notes, which collectShapes never leaves.
        // Chords with a single interval are held to three strings, so they are not padded out with
        // doublings.
        if (type == 9)
            collectOctaves (root, shapes);
        else
            collectShapes (root, chordSet, intervals <= 1 ? 3 : KSChord::numStrings, shapes);

        // Prefer shapes that sound as many chord tones as any shape can; one
        // tone fewer is the fallback when the full set gives too few shapes.
        int bestCover = 0;
        for (const auto& s : shapes)
            bestCover = std::max (bestCover, s.covered);
        const int minStrings = intervals <= 1 ? 2 : 3;
        shapes.erase (std::remove_if (shapes.begin(), shapes.end(),
                                      [&] (const Shape& s) { return s.covered < bestCover - 1 || s.strings < minStrings; }),
                      shapes.end());

        // Each shape that survives the filter covers at least bestCover - 1 tones, so a list that
        // is not empty guarantees the first pick, which the later ones dereference.
        jassert (! shapes.empty());
        // These point into shapes, so the vector must not grow or be reordered from here on.
        const Shape* chosen[3] = {};

        // Answers the best-ranked shape that no earlier variation uses, that covers enough tones
        // and whose lowest fret is at least above, or null if none qualifies. It reads the earlier
        // entries of chosen, so variations have to be filled in ascending order.
        auto pick = [&] (int variation, int cover, int above) -> const Shape* {
            const Shape* best = nullptr;
            ShapeOrder order { variation };
            for (const auto& s : shapes)
            {
                bool taken = false;
                for (int v = 0; v < variation; ++v)
                    taken = taken || sameFrets (*chosen[v], s);
                if (! taken && s.covered >= cover && s.lowest >= above && (best == nullptr || order (s, *best)))
                    best = &s;
            }
            return best;
        };

        chosen[0] = pick (0, bestCover, 0);
        if (chosen[0] == nullptr)
            chosen[0] = pick (0, bestCover - 1, 0);

        // Further variations climb the neck: each starts above the one before.
        for (int v = 1; v < 3; ++v)
        {
            // If the first shape's lowest fret is 1, the second is sought from fret 2; if that one
            // sits at fret 5, the third is sought from 5 + 3 = 8.
            const int above = chosen[v - 1]->lowest + (v == 1 ? 1 : handSpan - 1);
            // The attempts give up the climb before they give up a chord tone: a full chord lower
            // down is preferred to a thinner one higher up.
            const std::pair<int, int> attempts[] = { { bestCover, above }, { bestCover, 0 },
                                                     { bestCover - 1, above }, { bestCover - 1, 0 } };
            for (auto [cover, from] : attempts)
                if (chosen[v] == nullptr)
                    chosen[v] = pick (v, cover, from);
            // With too few distinct shapes, the previous voicing is repeated so that the row still
            // holds frets that can be played.
            if (chosen[v] == nullptr)
                chosen[v] = chosen[v - 1];
        }

        for (int v = 0; v < 3; ++v)
            rows[v] = chosen[v]->frets;
    }

    struct Table
    {
        // Each type takes 36 rows and each root 3 of them. Type 40, root 11, variation 2 lands on
        // 1440 + 33 + 2 = 1475, the last row.
        std::array<Row, (size_t) KSChord::numVoicingRows> rows;

        Table()
        {
            for (int type = 0; type < KSChord::userType; ++type)
            {
                for (int root = 0; root < 12; ++root)
                {
                    Row generated[3];
                    generate (type, root, generated);
                    for (int v = 0; v < 3; ++v)
                        rows[(size_t) (type * 36 + root * 3 + v)] = generated[v];
                }
            }
            // This has to follow the loop above, which would otherwise overwrite the customary
            // rows with generated ones.
            for (const auto& stored : storedRows)
                rows[(size_t) (stored.type * 36 + stored.root * 3 + stored.variation)] = stored.frets;
        }
    };

    const Table& table()
    {
        // A local static is initialised once, by whichever call comes first, so a chord
        // constructed during static initialisation elsewhere still finds a finished table.
        static const Table t;
        return t;
    }

    // Built while the library loads, so the audio thread never builds it.
    const bool tableBuiltAtLoad = (table(), true);
}


// Runs the rule afresh instead of reading the table, so a stored row does not show up here. On a
// false answer the caller's frets are left untouched.
bool KSChord::ruleVoicing (int type, int root, int variation, int (&frets)[numStrings])
{
    if (type < 0 || type >= userType || root < 0 || root >= 12 || variation < 0 || variation >= 3)
        return false;
    ks_chord_voicing::Row generated[3];
    ks_chord_voicing::generate (type, root, generated);
    std::copy (generated[variation].begin(), generated[variation].end(), frets);
    return true;
}

bool KSChord::isStoredVoicing (int type, int root, int variation) noexcept
{
    for (const auto& stored : ks_chord_voicing::storedRows)
        if (stored.type == type && stored.root == root && stored.variation == variation)
            return true;
    return false;
}

const int* KSChord::voicingRow (int r) noexcept
{
    if (r < 0 || r >= numVoicingRows)
        return nullptr;
    return ks_chord_voicing::table().rows[(size_t) r].data();
}

// A type out of range becomes the user type. The user type has no table row, so its frets stay at
// -1 and the chord starts out silent.
KSChord::KSChord (int rootIn, int typeIn)
{
    root = bass = rootIn;
    variation = 0;
    if (typeIn >= 0 && typeIn < numTypes)
    {
        type = typeIn;
        if (type != userType)
            applyVoicingTable();
    }
    else
    {
        type = userType;
    }
    updatePitchClasses();
}

// Unlike this operator, the defaulted copy constructor copies each member, the row and the pitch
// classes included.
KSChord& KSChord::operator= (const KSChord& other) noexcept
{
    root = other.root;
    bass = other.bass;
    type = other.type;
    variation = other.variation;
    std::copy (std::begin (other.frets), std::end (other.frets), std::begin (frets));
    return *this;
}

bool KSChord::operator== (const KSChord& other) const noexcept
{
    return root == other.root && bass == other.bass && variation == other.variation
        && std::equal (std::begin (frets), std::end (frets), std::begin (other.frets));
}

void KSChord::rebuildFromSlot (int rootIn, int typeIn, int positionIn)
{
    root = rootIn;
    type = typeIn;
    variation = positionIn;
    // The bass has to be set before the table is applied, because applyVoicingTable compares it
    // with the lowest sounding string.
    bass = rootIn;
    if (type != userType && variation != handSetVariation)
        applyVoicingTable();
    updatePitchClasses();
}

// A negative bass means the root. With the hand-set variation the frets stay as they are, but for
// a table type the pitch classes still follow the new type and root.
void KSChord::set (int rootIn, int typeIn, int variationIn, int bassIn)
{
    root = rootIn;
    variation = variationIn;
    bass = bassIn < 0 ? rootIn : bassIn;
    if (typeIn >= 0 && typeIn < numTypes)
    {
        type = typeIn;
        if (type != userType && variation != handSetVariation)
            applyVoicingTable();
    }
    else
    {
        type = userType;
    }
    updatePitchClasses();
}

void KSChord::setType (int typeIn)
{
    // A new type drops any separate bass note, as a new root does in setRoot. The variation
    // carries over to the new chord.
    bass = root;
    if (typeIn >= 0 && typeIn < numTypes)
    {
        type = typeIn;
        if (type != userType && variation != handSetVariation)
            applyVoicingTable();
    }
    else
    {
        type = userType;
    }
    updatePitchClasses();
}

void KSChord::setRoot (int rootIn)
{
    root = bass = rootIn;
    if (type != userType && variation != handSetVariation)
        applyVoicingTable();
    updatePitchClasses();
}

void KSChord::applyVoicingTable()
{
    // Since 12 is a multiple of 3, mod12 keeps the remainder right for negative variations: -1
    // becomes 11, and 11 % 3 is 2. The row is recorded even when the checks below stop the copy.
    row = type * 36 + root * 3 + ks_chord_voicing::mod12 (variation) % 3;
    // A root or type outside the table would index another chord's rows.
    if (root < 0 || root >= 12 || type < 0 || type >= userType)
        return;
    if (variation >= 0 && variation < 3)
        if (const int* r = voicingRow (row))
            std::copy (r, r + numStrings, frets);

    // Only the lowest sounding string decides whether the bass fits. The check also runs when the
    // variation is outside 0 to 2 and no row was copied, so hand-set frets can be changed here
    // too.
    for (int s = 0; s < numStrings; ++s)
    {
        if (frets[s] >= 0)
        {
            if (bass >= 0 && ks_chord_voicing::mod12 (frets[s] + openStringNotes[s]) != bass)
                fitBassNote();
            break;
        }
    }
}

void KSChord::fitBassNote()
{
    if (bass < 0)
        return;

    // lo starts above maxFret and hi at 0. If nothing sounds, the range between them is empty and
    // the first search can match open strings only.
    int lo = 23, hi = 0;
    for (int s = 0; s < numStrings; ++s)
        if (frets[s] >= 0 && frets[s] <= maxFret)
        {
            lo = std::min (lo, frets[s]);
            hi = std::max (hi, frets[s]);
        }

    const int wanted = ks_chord_voicing::mod12 (bass);
    int foundString = -1, foundFret = -1;

    // The first search stays under the hand: an open string or a fret the shape already spans,
    // lowest string first. For x 3 2 0 1 0 and bass 7, lo is 0 and hi is 3; fret 3 on string 0
    // gives 43, class 7, so the shape becomes 3 3 2 0 1 0.
    for (int s = 0; s < 3 && foundString < 0; ++s)
        for (int n = 0; n <= maxFret; ++n)
            if (ks_chord_voicing::mod12 (openStringNotes[s] + n) == wanted && (n == 0 || (lo <= n && n <= hi)))
            {
                foundString = s;
                foundFret = n;
                break;
            }

    if (foundString < 0)
    {
        // The second search takes the fret nearest the shape. For 5 5 5 5 5 5 and bass 1 the
        // candidates are fret 9 on string 0, fret 4 on string 1 and fret 11 on string 2, at
        // distances 4, 1 and 6, so fret 4 wins. On equal distances the later candidate is kept.
        int bestDistance = std::numeric_limits<int>::max();
        for (int s = 0; s < 3; ++s)
            for (int n = 0; n <= maxFret; ++n)
            {
                if (ks_chord_voicing::mod12 (openStringNotes[s] + n) != wanted)
                    continue;
                const int distance = n > hi ? n - hi : (n < lo ? lo - n : 0);
                if (distance <= bestDistance)
                {
                    bestDistance = distance;
                    foundString = s;
                    foundFret = n;
                }
            }
    }

    if (foundString >= 0)
    {
        // Strings under the new bass are muted so that nothing sounds below it; those above keep
        // their frets.
        for (int s = 0; s < foundString; ++s)
            frets[s] = -1;
        frets[foundString] = foundFret;
    }
}

// Starts again from the table voicing, so repeated calls do not pile up changes there; user and
// hand-set frets are kept as the starting point. Notes up to 47 set the bass, higher ones the top,
// and only the pitch class of the note is used.
void KSChord::setBassOrTopNote (int note)
{
    applyVoicingTable();

    int b = -1;
    for (int s = 0; s < numStrings; ++s)
        if (frets[s] >= 0 && (b < 0 || frets[s] < b))
            b = frets[s];
    // An open string counts as fret 0, and a chord with no sounding string leaves b at -1, which
    // becomes 0.
    b = juce::jlimit (0, 20, b);
    const int c = ks_chord_voicing::mod12 (note);

    if (note <= 47)
    {
        // With b at 0, note 45 has class 9. String 0 offers classes 4 to 8 on frets 0 to 4, so the
        // match is string 1 at fret 0, and string 0 is muted.
        for (int s = 0; s < numStrings; ++s)
            for (int f = b; f <= b + 4; ++f)
                if (ks_chord_voicing::mod12 (openStringNotes[s] + f) == c)
                {
                    for (int below = 0; below < s; ++below)
                        frets[below] = -1;
                    frets[s] = f;
                    return;
                }
        std::fill (std::begin (frets), std::end (frets), -1);
        return;
    }

    for (int s = numStrings - 1; s >= 0; --s)
    {
        int found = -1;
        for (int f = b; f <= b + 4; ++f)
        {
            if (ks_chord_voicing::mod12 (openStringNotes[s] + f) != c)
                continue;
            found = f;
            if (f == b + 4)
                break;
        }
        if (found >= 0)
        {
            frets[s] = found;
            return;
        }
    }
}

// User chords take their pitch classes from the frets, other types from the interval mask,
// whatever the frets hold. Code that changes the fields or the frets has to call this afterwards.
void KSChord::updatePitchClasses()
{
    std::fill (std::begin (pitchClasses), std::end (pitchClasses), false);
    if (type == userType)
    {
        for (int s = 0; s < numStrings; ++s)
            if (frets[s] >= 0)
                pitchClasses[ks_chord_voicing::mod12 (frets[s] + openStringNotes[s])] = true;
        return;
    }

    int notes[12];
    const int count = getNotes (notes);
    for (int i = 0; i < count; ++i)
        pitchClasses[ks_chord_voicing::mod12 (notes[i])] = true;
}

int KSChord::getNotes (int (&notes)[12]) const noexcept
{
    const int mask = chordTypeIntervalMask (type);
    int count = 0;
    notes[count++] = root + 36;
    for (int i = 1; i <= 11; ++i)
        if ((mask >> i) & 1)
            notes[count++] = root + 36 + i;
    return count;
}

juce::Array<int> KSChord::getNotes() const
{
    int notes[12];
    const int count = getNotes (notes);
    return juce::Array<int> (notes, count);
}

int KSChord::numPlayedStrings() const noexcept
{
    return (int) std::count_if (std::begin (frets), std::end (frets), [] (int f) { return f >= 0; });
}

KSChordIdentity KSChord::identifyFromNotes (const juce::Array<int>& notes, bool findVariation)
{
    return identifyFromNotes (notes.begin(), notes.size(), findVariation);
}

// Treats the first note as the root, so the order of the notes matters. With findVariation set the
// chord is only read; without it the result is also stored through set.
KSChordIdentity KSChord::identifyFromNotes (const int* notes, int numNotes, bool findVariation)
{
    if (numNotes >= 2)
    {
        const int candidate = notes[0];
        int intervals = 0;
        for (int i = 0; i < numNotes; ++i)
            intervals |= 1 << ks_chord_voicing::mod12 (notes[i] - candidate);
        intervals &= ~1;

        const ChordIntervalEntry* match = nullptr;
        for (const auto& group : ChordIntervalGroups)
        {
            // The notes need only be contained in an entry's mask, so a chord with a tone missing
            // still matches. The first fit wins, which makes the order of groups and entries
            // decide between candidates. Notes of a single pitch class leave no intervals and fit
            // the first entry tried.
            for (int i = 0; i < group.size && match == nullptr; ++i)
                if ((group.entries[i].mask & intervals) == intervals)
                    match = &group.entries[i];
            if (match != nullptr)
                break;
        }

        if (match != nullptr)
        {
            const int r = ks_chord_voicing::mod12 (candidate);
            int t = chordTypeIndex (match->name);
            if (t < 0)
                t = userType;

            int v = handSetVariation;
            if (findVariation)
            {
                for (int i = 0; i < 3 && t != userType; ++i)
                    if (const int* frow = voicingRow (t * 36 + r * 3 + i))
                        if (std::equal (frow, frow + numStrings, frets))
                        {
                            v = i;
                            break;
                        }
            }
            else
            {
                // Inversion number: chord tones from the root up to the lowest note.
                const int lowest = *std::min_element (notes, notes + numNotes);
                const int interval = ks_chord_voicing::mod12 (lowest - candidate);
                // The expression keeps mask bits 1 to interval. With root 60, lowest note 55 and
                // mask bits 4 and 7, the interval is 7, the filter is 254 and both bits remain,
                // giving 2. If the root is lowest, the filter is 0.
                const int below = match->mask & ((2 << interval) - 2);
                // The cap matters for chords of four or more tones: a count of 3 would read as the
                // hand-set variation.
                v = std::min (2, juce::countNumberOfBits ((juce::uint32) below));
                set (r, t, v, r);
            }
            return { r, t, v, r };
        }
    }

    const int r = numNotes > 0 ? ks_chord_voicing::mod12 (notes[0]) : 0;
    if (! findVariation)
        set (r, userType, handSetVariation, r);
    return { r, userType, handSetVariation, r };
}

KSChordIdentity KSChord::identifyFromFrets()
{
    // Keeps the first note of each pitch class, from low to high, so the lowest string comes first
    // and becomes the root candidate. x 3 2 0 1 0 yields 48, 52 and 55; 60 and 64 repeat classes
    // already seen.
    auto collect = [this] (int fromString, int (&notes)[numStrings]) {
        int count = 0, seen = 0;
        for (int s = fromString; s < numStrings; ++s)
        {
            if (frets[s] < 0)
                continue;
            const int note = frets[s] + openStringNotes[s];
            if ((seen >> ks_chord_voicing::mod12 (note)) & 1)
                continue;
            seen |= 1 << ks_chord_voicing::mod12 (note);
            notes[count++] = note;
        }
        return count;
    };

    int lowestString = -1;
    for (int s = 0; s < numStrings && lowestString < 0; ++s)
        if (frets[s] >= 0)
            lowestString = s;

    int notes[numStrings];
    const int count = collect (0, notes);
    const int bassClass = count > 0 ? ks_chord_voicing::mod12 (notes[0]) : -1;

    KSChordIdentity found { 0, userType, handSetVariation, 0 };
    if (count > 0)
    {
        found = identifyFromNotes (notes, count, true);
        // If the lowest note does not work as a root, set it aside and name the chord from the
        // strings above it, which covers a chord over a foreign bass. If that fails too, the
        // lowest note stays the root of a user chord.
        if (found.type >= userType)
        {
            int upper[numStrings];
            const int upperCount = collect (lowestString + 1, upper);
            const auto second = identifyFromNotes (upper, upperCount, true);
            if (second.type >= userType)
                found.root = bassClass;
            else
                found = second;
        }
    }

    root = found.root;
    type = std::min (found.type, (int) userType);
    variation = found.variation;
    bass = bassClass >= 0 ? bassClass : root;
    // A variation was found only because its row equals the current frets, and the bass is already
    // the lowest note, so this call updates the row number without altering the frets.
    if (type < userType && variation != handSetVariation)
        applyVoicingTable();
    updatePitchClasses();
    return { root, type, variation, bass };
}

int KSChord::soundingStrings (int (&strings)[numStrings]) const noexcept
{
    int n = 0;
    for (int s = 0; s < numStrings; ++s)
        if (frets[s] >= 0)
            strings[n++] = s;
    return n;
}

// The bounds are exclusive string indexes. With six sounding strings they can be written as
// constants; with fewer they go through L, so that muted strings do not use up places. For x 3 2 0
// 1 0, type 9 ends below L[2] = 3 and plays strings 1 and 2. Types without a narrower range for
// the string count cover the whole chord.
KSChord::StringRange KSChord::stringRangeForStrumType (int strumType, bool middleChoice) const noexcept
{
    int L[numStrings];
    const int n = soundingStrings (L);
    const StringRange all { -1, numStrings };
    const int top = numStrings;

    switch (n)
    {
        case 6:
            switch (strumType)
            {
                case 1: return { -1, 5 };
                case 2: return { 0, top };
                case 3: return { -1, 4 };
                case 4: return { 1, top };
                case 5: return { 0, 5 };
                case 6: return { -1, 3 };
                case 7: return { 2, top };
                case 8: return middleChoice ? StringRange { 0, 4 } : StringRange { 1, 5 };
                case 9: return { -1, 2 };
                case 10: return { 3, top };
                case 11: return middleChoice ? StringRange { 0, 3 } : StringRange { 2, 5 };
                default: return all;
            }
        case 5:
            switch (strumType)
            {
                case 3: return { -1, L[4] };
                case 4: return { L[0], top };
                case 5: return { -1, L[4] };
                case 6: return { -1, L[3] };
                case 7: return { L[1], top };
                case 8: return { L[0], L[4] };
                case 9: return { -1, L[2] };
                case 10: return { L[2], top };
                case 11: return middleChoice ? StringRange { L[0], L[3] } : StringRange { L[1], L[4] };
                default: return all;
            }
        case 4:
            switch (strumType)
            {
                case 5:
                case 6:
                case 8: return { -1, L[3] };
                case 7: return { L[0], top };
                case 9: return { -1, L[2] };
                case 10: return { L[1], top };
                case 11: return { L[0], L[3] };
                default: return all;
            }
        case 3:
            switch (strumType)
            {
                case 5:
                case 8:
                case 9:
                case 11: return { -1, L[2] };
                case 10: return { L[0], top };
                default: return all;
            }
        default:
            return all;
    }
}

// Works back from a range by counting the sounding strings cut off below (i) and above (k). For x
// 3 2 0 1 0 with bounds -1 and 3, i is 0 and k is 3, which gives type 9. Types sharing a range
// come back as one: with five strings, type 5 returns as 3.
int KSChord::strumTypeForStringRange (int below, int above) const noexcept
{
    int L[numStrings];
    const int n = soundingStrings (L);
    int i = 0, k = 0;
    for (int j = 0; j < n; ++j)
    {
        if (L[j] <= below)
            ++i;
        if (L[j] >= above)
            ++k;
    }
    const int e = i + k;

    auto lowerMiddleUpper = [&] (int lower, int middle, int upper) { return i == 0 ? lower : (k > 0 ? middle : upper); };

    switch (n)
    {
        case 6:
            if (e == 1) return i == 1 ? 2 : 1;
            if (e == 2) return i == 0 ? 3 : (i == 1 ? 5 : 4);
            if (e == 3) return i == 0 ? 6 : (i == 1 || i == 2 ? 8 : 7);
            if (e == 4) return lowerMiddleUpper (9, 11, 10);
            break;
        case 5:
            if (e == 1) return i > 0 ? 4 : 3;
            if (e == 2) return i == 0 ? 6 : (i == 1 ? 8 : 7);
            if (e == 3) return lowerMiddleUpper (9, 11, 10);
            break;
        case 4:
            if (e == 1) return i > 0 ? 7 : 6;
            if (e == 2) return lowerMiddleUpper (9, 11, 10);
            break;
        case 3:
            if (e == 1) return i > 0 ? 10 : 9;
            break;
        default:
            break;
    }
    // Type 0 stands for the whole chord. It is also the answer for ranges no strum type describes,
    // such as a single string out of six.
    return 0;
}
