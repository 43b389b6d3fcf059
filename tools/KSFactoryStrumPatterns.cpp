/*
 * Turns a table of short text patterns into strum pattern files, so that a new folder starts out
 * with playable examples. Each character row is read step by step through the key table into notes
 * with a velocity and a first and last step, which makeSlot gathers in one slot. The install
 * function claims the folder, then has each slot written to its file and, once that succeeds,
 * stores the rating. The tables are constant, so nothing carries over between calls except the
 * folder itself.
 */
#include "tools/KSFactoryStrumPatterns.h"

#include "base/KSAtomicFile.h"
#include "engine/KSStrumPatternFile.h"
#include "presets/KSPresetRating.h"

#include <vector>

// The recipes, in a namespace of their own: the folder compiles as one unit.
namespace PatternRecipes
{
    // Rows of GenreNames, TimeSignatureNames and NoteValueNames.
    constexpr int rock = 0, pop = 1, metal = 2, jazz = 3, blues = 4, funk = 5, folk = 6, rnb = 7, country = 8,
                  alternative = 9, classical = 10, reggae = 11, other = 12;
    // These numbers go into the slot unconverted, so a change of order in the name tables needs
    // the same change here.
    constexpr int twoFour = 0, threeFour = 1, fourFour = 2, sixEight = 3, fourFourTriplets = 4, threeFourTriplets = 5;
    constexpr int sixtyFourths = 0, thirtySeconds = 1, sixteenths = 2, eighths = 3, quarters = 4, halves = 5,
                  wholes = 6;

    // A pattern in rows of one character per step: a key of the strummer's
    // strum mode, "-" holding the step before it, "." nothing. Strokes keep
    // to one row, so no two share a step; picked strings may take rows of
    // their own and ring over the strokes.
    struct Pattern
    {
        const char* name;
        // The first three are table rows copied into the slot; the rating stays out of it and is
        // stored by install once the file exists.
        int category, meter, grid, bpm, rating;
        std::vector<const char*> rows;
    };

    // One playable symbol. Case matters: 'D' and 'd' share note 72 and differ only in velocity,
    // 112 against 84.
    struct Key
    {
        char symbol;
        int note, velocity;
    };

    // Strokes: down, the second downstroke and up, accented in capitals;
    // muted strums down, down and up; the mute with its stroke noise; the
    // silent stroke; then the six strings, lowest first.
    const Key keys[] = {
        { 'D', 72, 112 }, { 'd', 72, 84 }, { 'B', 74, 104 }, { 'U', 76, 100 }, { 'u', 76, 72 }, { 'm', 79, 90 },
        { 'n', 81, 86 },  { 'w', 83, 80 }, { 'x', 77, 96 },  { 's', 78, 60 },  { '1', 62, 92 }, { '2', 64, 92 },
        { '3', 65, 92 },  { '4', 67, 90 }, { '5', 69, 90 },  { '6', 71, 90 },
    };

    // The meter sets the row length whatever the grid: 16 steps in 4/4, 12 in 3/4 and 6/8, 8 in
    // 2/4, and 12 or 9 for the triplet meters. The grid then sets the time covered, so 16
    // sixteenths fill one 4/4 bar while 16 quarters fill four. Rows of one pattern must be equally
    // long to line up.
    const Pattern patterns[] = {
        { "Folk Eighths", folk, fourFour, sixteenths, 96, 5, { "D---d-u---u-d-u-" } },
        { "Pop Sixteenths", pop, fourFour, sixteenths, 112, 4, { "DudUDudUDudUDudU" } },
        { "Backbeat Chop", rock, fourFour, sixteenths, 120, 4, { "D---x--uD-u-x--u" } },
        { "Metal Gallop", metal, fourFour, sixteenths, 150, 3, { "D-mmD-mmD-mmD-mm" } },
        { "Palm Muted Eighths", alternative, fourFour, sixteenths, 132, 3, { "m-m-m-D-m-m-m-B-" } },
        { "Ballad Whole Notes", pop, fourFour, quarters, 68, 4, { "D---d---D---d-u-" } },
        { "Slow Eighths", country, fourFour, eighths, 84, 3, { "D-dud-u-D-dudUdu" } },
        { "Waltz Oom Pah", folk, threeFour, sixteenths, 100, 4, { "1---........", "....d---d---" } },
        { "Waltz Eighths", classical, threeFour, eighths, 92, 3, { "D-du-uD-du-u" } },
        { "Jig Six Eight", folk, sixEight, eighths, 120, 5, { "DudDudDudDud" } },
        { "Six Eight Ballad", pop, sixEight, sixteenths, 66, 4, { "D---u-d---u-" } },
        { "Twelve Eight Blues", blues, fourFourTriplets, eighths, 72, 5, { "D-uD-uD-uD-u" } },
        { "Shuffle Sixteenths", funk, fourFourTriplets, sixteenths, 90, 3, { "D-ud-uD-ud-u" } },
        { "Swing Comp", jazz, fourFourTriplets, eighths, 140, 4, { "D..x.d-..xu." } },
        { "Slip Jig", folk, threeFourTriplets, eighths, 116, 3, { "D-uD-ud-u" } },
        { "Reggae Offbeats", reggae, fourFour, eighths, 76, 4, { "sUsUsUsUsUsUsUsU" } },
        { "Funk Thirty Seconds", funk, fourFour, thirtySeconds, 96, 4, { "D.nwU.wnD.wnUwnw" } },
        { "Two Four Polka", country, twoFour, sixteenths, 120, 3, { "1---3---", "..d-..d-" } },
        { "Travis Picking", folk, fourFour, sixteenths, 100, 5, { "1---3---1---3---", "..6-..5-..6-..4-" } },
        { "Rake Flourish",
          other,
          fourFour,
          sixtyFourths,
          80,
          2,
          { "1---------------", ".2--------------", "..3-------------", "...4------------", "....5-----------",
            ".....6----------", "......D---------" } },
        { "Half Note Pads", other, fourFour, halves, 60, 3, { "D-d-D-d-D-d-D-u-" } },
        { "Whole Bar Drones", other, fourFour, wholes, 56, 2, { "D-d-D-d-D-d-D-d-" } },
    };

    const Key* keyFor (char c)
    {
        for (const auto& k : keys)
            if (k.symbol == c)
                return &k;
        // Reached for '-' and '.', which makeSlot then skips; a mistyped symbol would drop out
        // just as silently, along with its holds.
        return nullptr;
    }

    KSStrumSeqPattern makeSlot (const Pattern& p, const juce::File& folder)
    {
        KSStrumSeqPattern slot;
        slot.location = folder.getFullPathName();
        slot.name = p.name;
        slot.author = "Kelvane Sound";
        slot.category = p.category;
        slot.timeSignature = p.meter;
        slot.quantize = p.grid;
        slot.bpm = p.bpm;
        // Steps are appended row by row, so with several rows they are not in time order: "Travis
        // Picking" lists the string at step 12 before the one at step 2.
        for (const auto* row : p.rows)
            for (int i = 0; row[i] != 0; ++i)
                if (const auto* key = keyFor (row[i]))
                {
                    // The last step is inclusive. In "D---d-u-" the D runs from 0 to 3, the d from
                    // 4 to 5 and the u from 6 to 7; a lone symbol ends where it starts. The row's
                    // closing zero also stops the scan.
                    int end = i;
                    while (row[end + 1] == '-')
                        ++end;
                    slot.steps.push_back ({ key->note, key->velocity, i, end });
                }
        return slot;
    }
}

int KSFactoryStrumPatterns::install (const juce::File& folder)
{
    using namespace PatternRecipes;
    // The existence test has to precede ensureFolder, or a folder just created would look like the
    // user's own. A plain file at that path also counts as existing.
    if (folder == juce::File() || folder.exists() || ! KSAtomicFile::ensureFolder (folder))
        return 0;
    int written = 0;
    for (const auto& p : patterns)
    {
        const auto slot = makeSlot (p, folder);
        const auto file = KSStrumPatternFile::fileFor (slot);
        // A failed write skips only this pattern, so the result can be lower than the table size.
        // A later call finds the folder present and returns 0 without trying again.
        if (KSStrumPatternFile::writeFile (file, slot))
        {
            KSPresetRating::write (file, p.rating);
            ++written;
        }
    }
    return written;
}
