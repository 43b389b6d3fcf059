// Riff files before format 2: step-grid times, strums stored as separate
// notes, vibrato and bend stored on the notes. Converted while read.

#include "riffer/KSRiffFileReader.h"

#include "base/ArticulationTables.h"
#include "base/ChordTables.h"
#include "base/MusicalVocabulary.h"
#include "base/RiffVocabulary.h"
#include "riffer/KSRiff.h"
#include "riffer/RifferNoteAllocators.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace RiffOldLayoutDetail
{
    // Steps in one bar of each old time signature. A "Tri" row has three quarters of the steps of
    // its straight bar: 16 for 4/4, 12 for 4/4Tri.
    struct StepsPerMeasure
    {
        const char* timeSignature;
        int steps;
    };

    constexpr StepsPerMeasure stepsPerMeasure[] = {
        { "2/4", 8 },  { "3/4", 12 }, { "4/4", 16 }, { "6/8", 12 }, { "4/4Tri", 12 }, { "3/4Tri", 9 },
        { "5/4", 20 }, { "6/4", 24 }, { "7/4", 28 }, { "8/4", 32 }, { "8/4Tri", 24 },
    };

    constexpr int lanePitchBend = 0;
    constexpr int laneModulation = 2; // controller 1
    constexpr int laneHold = 65;      // controller 64
    // Pitch-bend lane units per cent (25 per semitone).
    constexpr float minimumBendStep = 0.25f;

    // Reads the leading number and ignores what follows, so "75%" gives 75; text that starts with
    // no number gives 0.
    int atoiText (const juce::String& text) { return std::atoi (text.toRawUTF8()); }

    int intAttr (const juce::XmlElement& e, const char* name, int defaultValue)
    {
        // The default stands in for a missing attribute only: one that is present but holds no
        // number reads as 0.
        return e.hasAttribute (name) ? atoiText (e.getStringAttribute (name)) : defaultValue;
    }

    // The match is exact, upper and lower case included. The callers decide what -1 means: most
    // raise it to entry 0, while the bend and vibrato types take it as absent.
    template <size_t N>
    int indexInTable (const char* const (&table)[N], const juce::String& text)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == table[i])
                return (int) i;
        return -1;
    }

    template <size_t N>
    int indexInTable (const RiffVocabulary::Texts<N>& table, const juce::String& text)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == table[i])
                return (int) i;
        return -1;
    }

    // The number after "/" in an old quantize text. Files with no usable
    // number are taken as sixteenths, the grid old files default to.
    int quantizeDivisor (const juce::String& quantizeText, bool wholeTextWithoutSlash)
    {
        // "1/32" gives 32. A bare "32" gives 32 only with wholeTextWithoutSlash, otherwise 16.
        const int slash = quantizeText.indexOfChar ('/');
        const int n = slash >= 0 ? atoiText (quantizeText.substring (slash + 1))
                                 : (wholeTextWithoutSlash ? atoiText (quantizeText) : 0);
        return n > 0 ? n : 16;
    }
}

StepGrid initStepGrid (const juce::String& ts, const juce::String& q, int measures)
{
    using namespace RiffOldLayoutDetail;
    StepGrid g;
    g.timeSignatureText = ts;
    g.quantizeText = q;

    // A time signature that is not in the table counts as 8 steps a bar.
    int steps = 8;
    for (const auto& entry : stepsPerMeasure)
        if (ts.equalsIgnoreCase (entry.timeSignature))
            steps = entry.steps;
    // The product is formed in 64 bits and clamped, so a huge bar count cannot overflow and a
    // negative one gives no steps.
    g.totalSteps = (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), (juce::int64) measures * steps);

    g.measureScale = (float) (16 / quantizeDivisor (q, true));

    juce::String effectiveTs = ts, effectiveQ = q;
    // Old files mark triplets on the time signature, the current tables on the quantize name.
    // "4/4Tri" with "1/8" is therefore looked up as "4/4" and "1/8Tri". The cut at 3 relies on
    // signatures of three characters.
    if (ts.substring (3).equalsIgnoreCase ("tri"))
    {
        effectiveTs = ts.substring (0, 3);
        effectiveQ = q + "Tri";
    }
    const auto parsed = parseTimeSignature (effectiveTs);
    g.numerator = parsed.numerator;
    g.denominator = parsed.denominator;
    g.quantize = indexInTable (QuantizeNames, effectiveQ);
    if (g.quantize < 0)
        g.quantize = RiffLimits::defaultQuantize;
    g.gridTicks = quantizeNameToTicks (g.quantize).ticks;
    return g;
}

// A step is 120 ticks on the sixteenth grid and scales with the divisor. Step 4 is tick 480 at
// 1/16, 960 at 1/8 and 240 at 1/32; a triplet signature takes two thirds of that, so 480 becomes
// 320.
int stepGridStepToTicks (const StepGrid& grid, int step)
{
    const int n = RiffOldLayoutDetail::quantizeDivisor (grid.quantizeText, false);
    juce::int64 v = (juce::int64) step * 120;
    if (n > 16)
        v /= n / 16;
    else if (n < 16)
        v *= 16 / n;
    if (grid.timeSignatureText.contains ("Tri"))
        v = (juce::int64) ((float) v * 0.6666667f);
    // Clamped while still 64 bits wide, since a step number from a file can be large enough to
    // overflow an int.
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), v);
}

RiffTickRange stepGridRangeToTicks (const StepGrid& grid, int from, int to)
{
    const int a = stepGridStepToTicks (grid, from);
    const int b = stepGridStepToTicks (grid, to);
    // A range whose end lies before its begin collapses to zero length at the begin.
    return { a, std::max (a, b) };
}

//==============================================================================
void RiffXmlReader::readOldToneNoteTimes (const juce::XmlElement& element, KSRiffToneNote& note)
{
    using namespace RiffOldLayoutDetail;
    // The file counts steps from 1 and End names the last step included. Taking 1 off Begin alone
    // gives a range from zero with an exclusive end: Begin 5 and End 8 become 4 to 8, or ticks 480
    // to 960 at 1/16.
    const int begin = intAttr (element, "Begin", 0) - 1;
    const int end = intAttr (element, "End", 0);
    note.releaseVelocity = juce::jlimit (0, 127, intAttr (element, "Off-Velocity", 0));
    // The raw steps are kept because extendOldLegatoNotes has to know which notes touched in the
    // file, which the ticks no longer tell once the percentage has changed the length.
    note.fileBegin = begin;
    note.fileEnd = end;

    // Only negative percentages are cut off. For the note from 480 to 960, 50 gives an end of 720
    // and 150 an end of 1200, past the written End.
    const int percentage = std::max (0, intAttr (element, "Duration-Percentage", 100));
    const auto ticks = stepGridRangeToTicks (stepGrid, begin, std::max (begin, end));
    note.begin = limitTick (ticks.begin);
    const auto length = (double) ((juce::int64) ticks.end - ticks.begin) * percentage * 0.01;
    note.end = std::max (note.begin, limitTick ((juce::int64) (length + ticks.begin)));
}

void RiffXmlReader::readOldSlideOut (const juce::XmlElement& element, KSRiffToneNote& note)
{
    using namespace RiffOldLayoutDetail;
    const auto text = element.getStringAttribute ("Legato");

    // Where in the note the slide starts, in percent of its length; 0 means that the text names no
    // slide out.
    int slidePoint = 0;
    if (text == "1/4 Slide Out")
        slidePoint = 75;
    else if (text == "1/8 Slide Out")
        slidePoint = 87;
    else if (text.equalsIgnoreCase ("Slide Out"))
        slidePoint = element.hasAttribute ("ExpPos") ? juce::jlimit (1, 99, intAttr (element, "ExpPos", 50)) : 50;

    if (slidePoint > 0)
    {
        // The slide moves to a legato note of its own, so the tone note gives up its legato type.
        note.legatoType = 0;
        // A note from 480 to 960 with a slide point of 75 gets its slide at 840, and the slide
        // lasts one grid unit from there.
        const int begin = limitTick ((juce::int64) ((float) note.begin + (float) (note.end - note.begin) * (float) slidePoint * 0.01f));
        addNoteRead (riffer->makeLegatoNote (0, note.velocity, begin, limitTick ((juce::int64) begin + gridTicks)));
        return;
    }
    // A note still at type 0 becomes type 1 for any text that does not say "No Legato".
    if (note.legatoType == 0 && ! text.equalsIgnoreCase ("No Legato"))
        note.legatoType = 1;
}

void RiffXmlReader::readOldSustainMark (const juce::XmlElement& element)
{
    auto* lane = riff->getController (RiffOldLayoutDetail::laneHold);
    if (lane == nullptr)
        return;
    for (const char* name : { "Begin", "End" })
    {
        const int tick = tickAttribute (element, name);
        lane->insertPoint (riffer->makeControlPoint (RiffOldLayoutDetail::laneHold, tick, 0.0f, ControlPoint::stair));
    }
}

// Makes the strum block but leaves its chord unvoiced. The notes it strums are separate notes in
// the string tracks, so completeOldStrums has to fetch them once those have been read.
void RiffXmlReader::readOldStrum (const juce::XmlElement& element)
{
    using namespace RiffOldLayoutDetail;
    const int begin = intAttr (element, "Begin", 0) - 1;
    const int end = intAttr (element, "End", 0);
    const int velocity = juce::jlimit (0, 127, intAttr (element, "Velocity", 0));
    const int strumType = element.getStringAttribute ("Direction") == "Down" ? KSRiffStrumBlock::down : KSRiffStrumBlock::up;
    const int strumTime = juce::jlimit (0, 1000, intAttr (element, "Strum-Time", 0));

    int articulation = std::max (0, indexInTable (ArticulationShortNames, element.getStringAttribute ("Articulation")));
    // Index 2 does not survive on a strum: it becomes 0 here, and the velocity then picks sustain
    // or pop like for the first two entries.
    if (articulation == 2)
        articulation = 0;
    // The current layout stores a strum's sustain or pop by its velocity alone:
    // converted the same way, a riff sounds the same before and after a save.
    if (articulation < 2)
        articulation = RiffLimits::sustainOrPopFor (velocity);
    const int legatoType = std::max (0, indexInTable (LegatoNames, element.getStringAttribute ("Legato")));

    const int root = std::max (0, indexInTable (NoteNames, element.getStringAttribute ("Chord-Root")));
    const int chordType = std::max (0, indexInTable (ChordTypeNames, element.getStringAttribute ("Chord-Type")));
    // Chord-Pos counts from 1, so 1 to 4 become variations 0 to 3; anything else is taken as a
    // chord set by hand.
    int variation = intAttr (element, "Chord-Pos", 1) - 1;
    if (variation < 0 || variation > 3)
        variation = KSChord::handSetVariation;

    const auto ticks = stepGridRangeToTicks (stepGrid, begin, std::max (begin, end));
    auto block = riffer->makeStrumBlock (*riffer, strumType, strumTime, velocity, 0, articulation, legatoType, limitTick (ticks.begin));
    block->chord.root = root;
    block->chord.type = chordType;
    block->chord.variation = variation;

    // The end and the chord's names travel with the block, because completeOldStrums may shorten
    // the strum and needs them to build the chord block.
    pendingStrums.push_back ({ limitTick (ticks.end), chordType, root, variation, block });
}

void RiffXmlReader::readOldVibratoAndBend (const juce::XmlElement& element, const KSRiffToneNote& note)
{
    using namespace RiffOldLayoutDetail;

    // Entry 0 means no bend, and an unknown or missing text (-1) is treated alike.
    if (indexInTable (RiffVocabulary::BendTypeNames, element.getStringAttribute ("Bend-Type")) >= 1)
    {
        std::vector<OldBendPoint> points;
        for (auto* child : element.getChildIterator())
        {
            // ln (value + 1) of a negative value is no bend at all: it reads as 0.
            points.push_back ({ child->getDoubleAttribute ("Position", 0.0), std::max (0, intAttr (*child, "Value", 0)) });
        }
        addOldBendPoints (note, points);
    }

    int depth = 0;
    // Where a vibrato type is written, it has to name a real rate for the percentage to count.
    // Without the attribute the percentage decides alone.
    if (element.hasAttribute ("Vibrato-Type"))
    {
        if (indexInTable (RiffVocabulary::VibratoRateNames, element.getStringAttribute ("Vibrato-Type")) >= 1)
            depth = intAttr (element, "Vibrato-Percentage", 0);
    }
    else
    {
        depth = intAttr (element, "Vibrato-Percentage", 0);
    }
    // Only collected here: ranges of different notes can overlap, and addOldVibratoPoints has to
    // see them together to join them on the one lane.
    if (depth > 0)
        vibratoRanges.push_back ({ std::min (depth, 100), note.begin, std::max (note.begin, note.end) });
}

// Samples the note's bend curve every 10 ticks and writes it to the pitch-bend lane as stair
// points. Positions are fractions of the note's length. The value holds still before the first
// point and after the last.
void RiffXmlReader::addOldBendPoints (const KSRiffToneNote& note, const std::vector<OldBendPoint>& points)
{
    using namespace RiffOldLayoutDetail;
    auto* lane = riff->getController (lanePitchBend);
    if (points.empty() || lane == nullptr)
        return;

    const float length = (float) (note.end - note.begin);
    const auto& first = points.front();
    const auto& last = points.back();
    // In file order, the segment that holds a sample only moves forward: found
    // by walking on, not by searching from the start for every sample.
    const bool inOrder = std::is_sorted (points.begin(), points.end(),
                                         [] (const OldBendPoint& a, const OldBendPoint& b) { return a.position < b.position; });
    size_t segment = 0;
    // Bend values are read as 0 or more, so -1 stands for no point made yet and lets the first
    // sample through.
    float lastValue = -1.0f;
    // A note spanning the whole riff makes thousands of points: they are
    // merged into the lane at once, not inserted one by one.
    std::vector<ControlPointPtr> made;

    // The note lies inside the riff (its ticks are clamped), so the walk is
    // bounded by the riff's 256 bars.
    for (float step = 0.0f; step < length && note.begin + step <= (float) maxTick; step += 10.0f)
    {
        const float x = step / length;
        float v = 0.0f;
        const bool resting = (double) x <= first.position || (double) x >= last.position;
        if ((double) x <= first.position)
        {
            // Values are in semitones and a semitone is 25 lane units: a value of 2 becomes 50.
            v = (float) first.value * 25.0f;
        }
        else if ((double) x >= last.position)
        {
            v = (float) last.value * 25.0f;
        }
        else
        {
            // Stops at the last pair of points, so that segment + 1 stays a valid index.
            if (inOrder)
                while (segment + 2 < points.size() && points[segment + 1].position <= (double) x)
                    ++segment;
            // Points out of order cannot use the walk, so for them each sample searches from the
            // first pair.
            for (size_t i = inOrder ? segment : 0; i + 1 < points.size(); ++i)
            {
                const auto& p = points[i];
                const auto& q = points[i + 1];
                // The half-open test also skips two points at the same position, which would
                // otherwise divide by zero below.
                if (p.position <= (double) x && (double) x < q.position)
                {
                    // The curve is linear in ln (value + 1), not in the value. Halfway from 0 to 3
                    // the logarithms 0 and 1.386 average 0.693, which gives value 1 and 25 lane
                    // units, where a straight line would give 37.5.
                    const double lp = std::log ((double) p.value + 1.0);
                    const double lq = std::log ((double) q.value + 1.0);
                    v = (float) ((std::exp (lp + ((double) x - p.position) / (q.position - p.position) * (lq - lp)) - 1.0) * 25.0);
                    break;
                }
                if (inOrder)
                    break;
            }
        }
        v = juce::jlimit (lane->minValue, lane->maxValue, v);
        // A step of less than a cent (a quarter of a lane unit) is not heard:
        // a slow curve makes a point per cent, not one per 10 ticks, so a
        // bend across the whole riff stays a few hundred points per segment.
        if (v != lastValue && (lastValue < 0.0f || resting || std::abs (v - lastValue) >= minimumBendStep))
        {
            // A resting sample is written however small its change, so the held value at the end
            // of the curve is exact.
            made.push_back (riffer->makeControlPoint (lanePitchBend, limitTick ((juce::int64) (note.begin + step)), v, ControlPoint::stair));
            lastValue = v;
        }
    }

    // The lane comes back to rest after the note, unless the curve already
    // rests within a unit of it.
    if ((int) lastValue != 0)
        made.push_back (riffer->makeControlPoint (lanePitchBend, limitTick (note.end - 1), 0.0f, ControlPoint::stair));
    // Ticks only grow along the walk (the last one is clamped to the riff like the others).
    std::stable_sort (made.begin(), made.end(), [] (const ControlPointPtr& a, const ControlPointPtr& b) { return a->tick < b->tick; });
    // The sort before this is stable, so when the return to rest shares its tick with the last
    // sample, it stays behind it. That happens in a note of 11 ticks: the sample at 10 is also the
    // note's last tick.
    lane->mergePoints (std::move (made));
}

// Turns the collected vibrato ranges into points of the modulation lane: one that sets the depth
// where a range begins and one that sets 0 on its last tick.
void RiffXmlReader::addOldVibratoPoints()
{
    using namespace RiffOldLayoutDetail;
    auto* lane = riff->getController (laneModulation);
    if (vibratoRanges.empty() || lane == nullptr)
    {
        // The ranges are dropped even without a lane, so they cannot leak into a later call.
        vibratoRanges.clear();
        return;
    }

    std::stable_sort (vibratoRanges.begin(), vibratoRanges.end(),
                      [] (const OldVibratoRange& a, const OldVibratoRange& b) { return a.begin < b.begin; });

    std::vector<CurvePosition> out;
    // Percent to controller range: a depth of 50 gives 63.5, 100 gives 127.
    const auto valueOf = [] (const OldVibratoRange& r) { return (float) r.depth * 0.01f * 127.0f; };
    for (size_t i = 0; i < vibratoRanges.size(); ++i)
    {
        // A range that starts inside the one before it overwrites that one's closing 0, so the
        // vibrato changes depth without a gap. 0 to 480 at 50 and 240 to 960 at 100 give 63.5 at
        // 0, 127 at 240 and 0 at 959. When both begin on the same tick, the first one's depth
        // stays.
        const auto& r = vibratoRanges[i];
        if (i == 0 || r.begin >= vibratoRanges[i - 1].end)
            out.push_back ({ r.begin, valueOf (r) });
        else if (r.begin > vibratoRanges[i - 1].begin && ! out.empty())
            out.back() = { r.begin, valueOf (r) };
        out.push_back ({ std::max (0, r.end - 1), 0.0f });
    }

    for (const auto& p : out)
        lane->insertPoint (riffer->makeControlPoint (laneModulation, p.tick, juce::jlimit (lane->minValue, lane->maxValue, p.value),
                                                     ControlPoint::stair));
    vibratoRanges.clear();
}

// Lets a legato note overlap the next note on its string by 20 ticks when the two touched in the
// file. It compares neighbours, so the tracks must already hold the notes that were read.
void RiffXmlReader::extendOldLegatoNotes()
{
    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        auto& track = riff->getTrack (RiffLimits::firstStringTrack + s);
        const RiffScopedWriteLock sl (track.lock);
        for (size_t i = 0; i + 1 < track.notes.size(); ++i)
        {
            auto* a = static_cast<KSRiffToneNote*> (track.notes[i].get());
            const auto* b = track.notes[i + 1].get();
            // fileEnd is an exclusive step and fileBegin counts from zero, so equal numbers mean
            // that no step lies between the notes.
            if (a->isToneNote() && a->legatoType != 0 && a->fileEnd == b->fileBegin)
                a->end = limitTick ((juce::int64) b->begin + 20);
        }
    }
}

namespace RiffOldLayoutDetail
{
    // Whether the taken frets are the chord, or a run of its played strings;
    // the run's bounds come back in lower and upper.
    bool takenFretsMatch (const KSChord& chord, const int (&taken)[6], int& lower, int& upper)
    {
        std::vector<int> played, takenStrings;
        for (int s = 0; s < 6; ++s)
        {
            if (chord.frets[s] >= 0)
                played.push_back (s);
            if (taken[s] >= 0)
                takenStrings.push_back (s);
        }
        // Both bounds are exclusive: -1 and 6 take in all six strings.
        lower = -1;
        upper = 6;

        if (takenStrings.size() == played.size())
        {
            for (int s = 0; s < 6; ++s)
                if (taken[s] != chord.frets[s])
                    return false;
            return true;
        }
        // More strings than the chord plays, or none at all, cannot be a run of it.
        if (takenStrings.size() > played.size() || takenStrings.empty())
            return false;

        const int first = takenStrings.front();
        const int last = takenStrings.back();
        const auto isPlayed = [&played] (int s) { return std::find (played.begin(), played.end(), s) != played.end(); };
        if (! isPlayed (first) || ! isPlayed (last))
            return false;
        // Counts the chord's strings between the outermost taken ones. A different number from the
        // taken strings means that the run has a gap or an extra string.
        const auto inRun = std::count_if (played.begin(), played.end(), [&] (int s) { return s >= first && s <= last; });
        if ((size_t) inRun != takenStrings.size())
            return false;

        // Each bound is the nearest played string outside the run. If the chord plays strings 1 to
        // 5 and 2 to 4 were taken, lower is 1 and upper is 5.
        for (int s : played)
        {
            if (s < first)
                lower = s;
            if (s > last && upper == 6)
                upper = s;
        }
        // Compares the strings the chord leaves out as well: there both sides must hold -1.
        for (int s = lower + 1; s < upper; ++s)
            if (taken[s] != chord.frets[s])
                return false;
        return true;
    }
}

// Gathers the separate notes of each pending strum back into it and builds the chord blocks that
// belong to them. Has to run after the notes are in their tracks, since it finds them there by
// their begin tick.
void RiffXmlReader::completeOldStrums()
{
    using namespace RiffOldLayoutDetail;
    if (pendingStrums.empty())
        return;

    std::stable_sort (pendingStrums.begin(), pendingStrums.end(),
                      [] (const PendingOldStrum& a, const PendingOldStrum& b) { return a.block->begin < b.block->begin; });

    ChordBlockList newChordBlocks;
    std::vector<PendingOldStrum> remaining;

    for (auto& pending : pendingStrums)
    {
        auto& block = *pending.block;

        KSChord strumChord;
        strumChord.applyVoicingTable();
        strumChord.root = strumChord.bass = pending.root;
        strumChord.variation = pending.variation;
        strumChord.type = pending.chordType;

        // Starts at the strum's written end and shrinks to the end of the shortest note taken.
        int end = pending.end;
        int taken[6] = { -1, -1, -1, -1, -1, -1 };
        std::vector<RiffNotePtr> takenNotes;
        for (int s = 0; s < RiffLimits::numStrings; ++s)
        {
            // Only a note that begins on exactly the strum's tick counts as part of it.
            auto note = riff->getTrack (RiffLimits::firstStringTrack + s).findNoteWithBegin (block.begin);
            if (note == nullptr || ! note->isToneNote())
                continue;
            // A chord holds frets from the open string (-1 leaves a string
            // out) up to the highest a chord keeps when read back: a note the
            // lowest string reaches below it, or the highest string above it,
            // stays a note.
            const int fileFret = static_cast<const KSRiffToneNote&> (*note).fileFret;
            if (fileFret < 0 || fileFret > highestChordFret)
                continue;
            // The note leaves its track before its pitch and string change. From here the strum
            // block stands for it, unless it turns out to be the only one.
            riff->removeNote (note);
            auto& tone = static_cast<KSRiffToneNote&> (*note);
            // A harmonic in a strum plays the strum's articulation; sustain or
            // pop still follows the note's own velocity, as the current layout
            // reads it back.
            if (tone.articulation == 2)
                tone.articulation = block.articulation < 2 ? RiffLimits::sustainOrPopFor (tone.velocity) : block.articulation;
            tone.fret = tone.fileFret;
            const int string = juce::jlimit (0, 5, (int) tone.fileString);
            tone.setPitchRowAndString (riffer->getOpenStringNote (string) + tone.fileFret - RiffLimits::lowestPitch, string);
            end = std::min (end, tone.end);
            taken[s] = tone.fret;
            takenNotes.push_back (note);
        }

        if (takenNotes.empty())
        {
            // A strum that found no notes is kept as a muted one and makes no chord block.
            block.setStrumType (KSRiffStrumBlock::mute1);
            if (end != block.end)
                block.setEnd (end);
            remaining.push_back (pending);
            continue;
        }
        if (takenNotes.size() == 1)
        {
            // One note is no chord: it goes back to its track and the strum is dropped, as it is
            // not added to remaining.
            riff->addNote (takenNotes.front(), SameBegin::last);
            continue;
        }

        // The chord lasts as long as the shortened strum, and never less than zero ticks.
        const RiffTickRange range { block.begin, std::max (block.begin, end) };
        std::shared_ptr<ChordBlock> chordBlock;
        if (pending.chordType == KSChord::userType)
        {
            chordBlock = riffer->makeChordBlock (8, pending.root, pending.root, range);
            chordBlock->extension = ChordBlock::noExtension;
            chordBlock->alteration = ChordBlock::noAlteration;
            KSChord user = strumChord;
            // A user chord is defined by its frets, so the taken ones are copied as they are; a
            // string without a note stays at -1.
            for (int s = 0; s < 6; ++s)
                user.frets[s] = taken[s];
            user.variation = KSChord::handSetVariation;
            user.type = KSChord::userType;
            chordBlock->chord = user;
            if (end != block.end)
                block.setEnd (end);
        }
        else
        {
            const auto kind = chordKindOfRow (pending.chordType);
            chordBlock = riffer->makeChordBlock (kind.chordType, pending.root, pending.root, range);
            chordBlock->extension = kind.extension;
            chordBlock->alteration = kind.alteration;
            chordBlock->chord.type = pending.chordType;
            chordBlock->chord.variation = pending.variation;
            chordBlock->chord.applyVoicingTable();
            if (end != block.end)
                block.setEnd (end);

            int lower = -1, upper = 6;
            // The named chord's own voicing is compared with what the notes really played. On a
            // match the strum takes that chord and only narrows its strings to the bounds found.
            if (takenFretsMatch (chordBlock->chord, taken, lower, upper))
            {
                block.setChord (chordBlock->chord);
                if (lower >= upper)
                {
                    lower = -1;
                    upper = 6;
                }
                block.lowerBound = lower;
                block.upperBound = upper;
                block.updateStringRange();
                block.rebuildNotes();
                block.updateStringRange();
                block.partialStrumType = block.chord.strumTypeForStringRange (lower, upper);
            }
            else
            {
                // The notes differ from the named voicing, so their frets win and the chord is
                // identified again from them. c refers to the chord block's own chord, which keeps
                // block and strum in agreement.
                auto& c = chordBlock->chord;
                c.root = pending.root;
                c.bass = pending.root;
                c.type = pending.chordType;
                c.variation = pending.variation;
                for (int s = 0; s < 6; ++s)
                    c.frets[s] = taken[s];
                c.identifyFromFrets();
                block.setChord (c);
                block.updateStringRange();
                block.rebuildNotes();
                block.updateStringRange();
            }
        }
        newChordBlocks.push_back (chordBlock);
        remaining.push_back (pending);
    }

    std::stable_sort (newChordBlocks.begin(), newChordBlocks.end(),
                      [] (const std::shared_ptr<ChordBlock>& a, const std::shared_ptr<ChordBlock>& b) { return a->begin < b->begin; });
    for (size_t i = 0; i + 1 < newChordBlocks.size();)
    {
        auto& a = *newChordBlocks[i];
        const auto& b = *newChordBlocks[i + 1];
        // The chord type is not compared: root, bass, variation and frets decide.
        const bool sameChord = a.chord.root == b.chord.root && a.chord.bass == b.chord.bass
                               && a.chord.variation == b.chord.variation
                               && std::equal (std::begin (a.chord.frets), std::end (a.chord.frets), std::begin (b.chord.frets));
        if (b.begin >= a.end && sameChord)
        {
            // The earlier block also covers the gap between the two, and i stays put so that it
            // can absorb the next one. Equal chords at 0 to 480, 480 to 960 and 1440 to 1920 end
            // as one from 0 to 1920.
            a.end = b.end;
            newChordBlocks.erase (newChordBlocks.begin() + (std::ptrdiff_t) i + 1);
        }
        else
        {
            ++i;
        }
    }
    // A chord that lasts no time is dropped, as the reader of the current
    // layout drops one: otherwise it would vanish on the first save and load.
    newChordBlocks.erase (std::remove_if (newChordBlocks.begin(), newChordBlocks.end(),
                                          [] (const std::shared_ptr<ChordBlock>& c) { return c->begin >= c->end; }),
                          newChordBlocks.end());
    // Chord blocks the riff already holds are replaced only when the strums produced some.
    if (! newChordBlocks.empty())
        riff->chordBlocks = std::move (newChordBlocks);

    for (auto& pending : remaining)
        riff->addStrumBlock (pending.block, SameBegin::last);
    pendingStrums.clear();
}
