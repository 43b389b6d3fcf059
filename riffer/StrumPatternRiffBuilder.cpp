/*
 * Builds the riff element for one pattern step. A strum first collects the strings that have a
 * fret in the chord, then lets the kind and velocity pick a run of them, and turns that run into
 * string bounds on a strum block, or into a single note when one string is left. An empty element
 * is the answer whenever nothing can sound, so callers test for it.
 */
#include "riffer/StrumPatternRiffBuilder.h"

#include "riffer/RifferNoteAllocators.h"

#include <algorithm>

StrumPatternRiffBuilder::StringChoice StrumPatternRiffBuilder::chooseStrings (int kind, int v, int n) noexcept
{
    // The count includes the skipped strings, so counted - skipped are strummed. By default that
    // is all n.
    StringChoice c { n, 0 };
    switch (kind)
    {
        case 0:
            c.counted = v < 64 ? std::min (n, 3) : v < 96 ? std::min (n, 4) : n;
            break;
        case 1:
            if (v < 64)
            {
                // Six strings give { 5, 2 }, positions 2 to 4 of the played strings; five give {
                // 4, 1 }, positions 1 to 3.
                if (n > 4)
                    c = { n - 1, n - 4 };
                else if (n >= 3)
                    c.counted = n - 1;
            }
            else if (v < 96)
            {
                if (n == 6)
                    c.skipped = 1;
                if (n > 2)
                    c.counted = n - 1;
            }
            else if (n > 4)
            {
                // Leaves the top four strings: with six played, positions 2 to 5.
                c.skipped = n - 4;
            }
            break;
        case 2:
            if (v < 32)
            {
                if (n > 2)
                    c.skipped = 1;
                c.counted = std::min (n, 4);
            }
            else
            {
                c.counted = v < 64 ? std::min (n, 3) : v < 96 ? std::min (n, 4) : n;
            }
            break;
        default:
            // No such key on the strummer page: nothing is strummed.
            c = { 0, 0 };
            break;
    }
    return c;
}

StrumPatternRiffBuilder::Element StrumPatternRiffBuilder::buildStringNote (int string, int beginTick, int lengthSteps) const
{
    if (riffer == nullptr || string < 0 || string >= KSChord::numStrings)
        return {};
    int fret = chord.frets[string];
    if (fret < 0)
        if (const int* row = KSChord::voicingRow (chord.row))
            fret = row[string];
    // A string that neither the chord nor its voicing plays sounds nothing.
    if (fret < 0)
        return {};

    auto note = riffer->makeToneNoteOnString (*riffer, beginTick, noteVelocity, string, fret);
    if (note == nullptr)
        return {};
    // The maker's note is one tick long. Its real end is measured from note->begin, which may have
    // been limited, not from beginTick.
    note->end = note->begin + stepGridStepToTicks (stepGrid, lengthSteps);
    note->rebuildMidi();
    return { nullptr, note };
}

StrumPatternRiffBuilder::Element StrumPatternRiffBuilder::buildStrum (int kind, int lengthSteps, int velocity, bool accent,
                                                                      int beginTick) const
{
    if (riffer == nullptr)
        return {};
    int played[KSChord::numStrings] {};
    int n = 0;
    for (int k = 0; k < KSChord::numStrings; ++k)
        if (chord.frets[k] >= 0)
            played[n++] = k;

    const auto choice = chooseStrings (kind, velocity, n);
    const int count = choice.counted - choice.skipped;
    if (count <= 0)
        return {};
    // Six played strings with 4 counted and 1 skipped from the top give first 2 and last 4, so
    // position 5 stays silent.
    const int first = kind == 2 ? n - choice.counted : choice.skipped;
    const int last = first + count - 1;

    // A lone string takes noteVelocity, not the strum's velocity, and has no accent.
    if (count == 1)
        return buildStringNote (played[first], beginTick, lengthSteps);

    // Four strings have three gaps, so 30 ms per string makes a 90 ms strum.
    const int time = juce::jlimit (0, maxStrumTime, strumTimePerString ? strumTime * (count - 1) : strumTime);
    auto block = riffer->makeStrumBlock (*riffer, kind == 2 ? KSRiffStrumBlock::up : KSRiffStrumBlock::down, time,
                                         velocity, 0, accent ? 3 : 0, 0, beginTick);
    if (block == nullptr)
        return {};

    block->setChord (chord);
    // Exclusive bounds: the played strings just outside the chosen ones.
    const int below = first > 0 ? played[first - 1] : -1;
    const int above = last + 1 < n ? played[last + 1] : KSChord::numStrings;
    // With strings 0, 2, 3 and 5 played and the middle two chosen, the bounds are 0 and 5.
    block->setStringBounds (below, above, true);

    const int grid = std::max (1, riffer->getGridTicks());
    const int length = std::max (stepGridStepToTicks (stepGrid, lengthSteps), block->end - block->begin);
    // Rounds the length up to whole grid steps: 250 ticks on a grid of 120 become 360. The grid is
    // at least 1, so the division holds.
    block->setEnd (block->begin + (length + grid - 1) / grid * grid);
    return { block, nullptr };
}
