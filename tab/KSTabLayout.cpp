/*
 * Places a track's measures and beats from left to right and decides which beats are joined by
 * beams and tuplet brackets. The running width in the track layout carries from one measure to the
 * next, so measures must be placed in order and the track finished last. Beaming works on a single
 * measure: it tries short spans before long ones, and the flags left on the beats stop a later
 * pass from joining the same pair twice. It reads only times and durations, never the x positions.
 */
#include "tab/KSTabLayout.h"

namespace
{
    // Rows must stay in falling order, because the first match is taken. The bound itself belongs
    // to the next row: 960 ticks is not above 960, so it gets 21, while 961 gets 22.
    struct WidthRow
    {
        int above;
        int width;
    };

    // First row whose bound the ticks exceed wins; 13 below them all.
    constexpr WidthRow beatWidths[] = { { 2880, 25 }, { 1960, 24 }, { 1440, 23 }, { 960, 22 }, { 720, 21 },
                                        { 480, 20 },  { 360, 19 },  { 240, 18 },  { 180, 17 }, { 120, 16 },
                                        { 90, 15 },   { 60, 14 } };
    constexpr int narrowestBeat = 13;

    constexpr int bendWidth = 6, ghostWidth = 3, trillWidth = 10;
    constexpr int leftMargin = 8, openingBar = 3, repeatOpenMark = 5, timeSignatureWidth = 20,
                  measureLead = 20, repeatCloseMark = 8, closingWithRepeat = 8, closingPlain = 11;

    constexpr int quarter = KSTabTicks::perQuarter;

    // Only voice 0 counts: a beat whose voice 0 is empty can't carry a beam, nor can one of a
    // quarter or longer.
    bool beamable (const KSTabBeat& b) noexcept
    {
        return ! b.voices[0].notes.empty() && b.ticks() < quarter;
    }
}

int tabBeatWidth (int ticks) noexcept
{
    for (const auto& row : beatWidths)
        if (ticks > row.above)
            return row.width;
    return narrowestBeat;
}

void tabBeatExtraWidth (const KSTabBeat& beat, int& width) noexcept
{
    if (beat.hasBend)
        width += bendWidth;
    if (beat.hasGhostNote)
        width += ghostWidth;
    if (beat.hasTrill)
        width += trillWidth;
}

// Starts at the width reached so far and adds each part as it goes. A first measure without a
// repeat sits at x 8, and its first beat at 8 + 3 + 20 + 20 = 51.
void KSTabTrackLayout::placeMeasure (KSTabTrack& track, int index, int voice0Beats)
{
    if (index < 0 || index >= (int) track.measures.size())
        return;
    auto& m = track.measures[(size_t) index];
    m.layoutX = width;

    if (index == 0 || m.header.repeatOpen)
        width += openingBar;
    if (m.header.repeatOpen)
        width += repeatOpenMark;
    // Index 0 is tested first, which keeps the look at the previous measure inside the vector.
    if (index == 0 || m.header.timeSignature != track.measures[(size_t) index - 1].header.timeSignature)
        width += timeSignatureWidth;
    width += measureLead;

    // The smaller of the two counts is used, so a count larger than the measure can't run past its
    // beats.
    const int count = voice0Beats < 0 ? (int) m.beats.size() : juce::jmin (voice0Beats, (int) m.beats.size());
    for (int i = 0; i < count; ++i)
    {
        auto& b = m.beats[(size_t) i];
        b.layoutX = width;
        width += tabBeatWidth (b.ticks());
        tabBeatExtraWidth (b, width);
    }

    if (m.header.repeatClose > 0)
        width += repeatCloseMark;
}

void KSTabTrackLayout::finish (KSTabTrack& track) const
{
    // The last measure has already added 8 for its closing repeat, so such a track ends 16 units
    // after its last beat's space instead of 11.
    const bool closes = ! track.measures.empty() && track.measures.back().header.repeatClose > 0;
    track.layoutWidth = width + (closes ? closingWithRepeat : closingPlain);
}

void layoutTrack (KSTabTrack& track)
{
    KSTabTrackLayout layout;
    for (int i = 0; i < (int) track.measures.size(); ++i)
        layout.placeMeasure (track, i);
    layout.finish (track);
}

// The tied note must not be stored yet, or the search would find that note itself. Voice 0 of a
// beat is searched before voice 1, and both before any earlier beat.
int findTieSource (int string, KSTabTrack& track, int& outMeasure, int& outBeat, int& outNote)
{
    for (int m = (int) track.measures.size() - 1; m >= 0; --m)
    {
        auto& beats = track.measures[(size_t) m].beats;
        for (int b = (int) beats.size() - 1; b >= 0; --b)
            for (auto& voice : beats[(size_t) b].voices)
                for (int n = (int) voice.notes.size() - 1; n >= 0; --n)
                {
                    auto& note = voice.notes[(size_t) n];
                    if (note.string != string)
                        continue;
                    outMeasure = m;
                    outBeat = b;
                    outNote = n;
                    note.tieContinues = true;
                    return note.fret;
                }
    }
    outMeasure = outBeat = outNote = -1;
    return -1;
}

//==============================================================================
void KSTabMeasure::addBeamSegments (int first, int last)
{
    // A range outside the measure is ignored, and one with first equal to last adds nothing.
    if (first < 0 || last >= (int) beats.size())
        return;

    int i = first;
    while (i < last)
    {
        auto& bi = beats[(size_t) i];
        // Beats already joined to their successor are passed over, so a longer span adds just the
        // missing links. With pairs 0-1 and 2-3 in place, a call for 0 to 3 adds only 1-2.
        if (! beamable (bi) || bi.beamToNext)
        {
            ++i;
            continue;
        }
        int j = i + 1;
        // Beats that can't take the link are jumped over: with a rest at beat 1, beat 0 is joined
        // to beat 2.
        while (j <= last && ! (beamable (beats[(size_t) j]) && ! beats[(size_t) j].beamFromPrevious))
            ++j;
        if (j > last)
            return;

        auto& bj = beats[(size_t) j];
        bi.beamToNext = true;
        bj.beamFromPrevious = true;
        const int segment = (int) beamSegments.size();
        beamSegments.emplace_back (i, j);
        // The first segment a beat joins stays its own; later links through the same beat don't
        // replace it.
        if (bi.beamSegment == -1)
            bi.beamSegment = segment;
        if (bj.beamSegment == -1)
            bj.beamSegment = segment;
        i = j;
    }
}

// Joins runs of beats that start on a multiple of `length` within the measure and fill it exactly.
// Four beats of 240 give 0-1 and 2-3 for length 480, and 0-3 for 960. When `spans` is given, it
// must hold an entry for each beat.
void KSTabMeasure::beamByLength (int length, const BeatSpan* spans)
{
    if (length <= 0)
        return;
    const int n = (int) beats.size();
    const int signatureBeat = header.timeSignature.denominator.getTicks();
    const int feel = header.tripletFeel;
    const auto offsetOf = [&] (int k) {
        return spans != nullptr ? spans[k].offset : beats[(size_t) k].start - header.start;
    };
    const auto ticksOf = [&] (int k) { return spans != nullptr ? spans[k].ticks : beats[(size_t) k].ticks(); };

    int i = 0;
    while (i < n - 1)
    {
        if (offsetOf (i) % length != 0)
        {
            ++i;
            continue;
        }
        int sum = ticksOf (i);
        // The sum is tested only after a second beat is added, so a beat that fills the length
        // alone forms no run.
        int j = i + 1;
        bool exact = false;
        for (; j < n; ++j)
        {
            sum += ticksOf (j);
            if (sum >= length)
            {
                exact = sum == length;
                break;
            }
        }
        if (! exact)
        {
            ++i;
            continue;
        }

        auto& a = beats[(size_t) i];
        auto& b = beats[(size_t) i + 1];
        // With triplet feel 1, two beats of 480 become a swing pair, marked 1 and 2; feel 2 does
        // the same below with beats of 240. The marks are set even where the signature beat of 480
        // rules out a beam.
        if (feel == 1 && length == 960)
        {
            if (a.ticks() == 480 && b.ticks() == 480)
            {
                a.swing = 1;
                b.swing = 2;
            }
            if (signatureBeat != 480)
                addBeamSegments (i, j);
        }
        else if (feel == 1)
        {
            addBeamSegments (i, j);
        }
        else if (feel == 2 && length == 480)
        {
            if (a.ticks() == 240 && b.ticks() == 240)
            {
                a.swing = 1;
                b.swing = 2;
            }
            addBeamSegments (i, j);
        }
        else if (length != 960 || signatureBeat != 480)
        {
            addBeamSegments (i, j);
        }
        i = j + 1;
    }
}

// Needs the header and all beats in place. It appends brackets and segments without clearing
// earlier ones, so it should run once per measure.
void KSTabMeasure::finalise()
{
    const int n = (int) beats.size();

    // 1. Tuplet brackets, with beams inside each bracket by nominal groups.
    int i = 0;
    while (i < n - 1)
    {
        const auto& d = beats[(size_t) i].voices[0].duration;
        if (d.enters == 1)
        {
            ++i;
            continue;
        }
        // The run lasts as long as the tuplet ratio stays the same, so neighbouring tuplets of one
        // ratio share a bracket.
        int k = i + 1;
        while (k < n && beats[(size_t) k].voices[0].duration.enters == d.enters
               && beats[(size_t) k].voices[0].duration.times == d.times)
            ++k;

        // Groups are measured in nominal ticks, counted from the start of the bracket. Three beats
        // of nominal 480 match nothing up to group 480; group 960 then joins the first two.
        for (const int group : { 120, 240, 480, 960 })
        {
            int h = i;
            while (h <= k - 2)
            {
                int before = 0;
                for (int x = i; x < h; ++x)
                    before += beats[(size_t) x].voices[0].duration.nominalTicks();
                if (before % group != 0)
                {
                    ++h;
                    continue;
                }
                int sum = 0, q = h;
                for (; q < k; ++q)
                {
                    sum += beats[(size_t) q].voices[0].duration.nominalTicks();
                    if (sum >= group)
                        break;
                }
                if (q < k && q > h && sum == group)
                {
                    addBeamSegments (h, q);
                    h = q + 1;
                }
                else
                {
                    ++h;
                }
            }
        }
        tupletBrackets.emplace_back (i, k - 1);
        i = k;
    }

    // The beam searches below visit every beat again for each length, and a
    // beat is a large record: the spans of a measure of usual size are taken once.
    constexpr int cachedBeats = 64;
    BeatSpan cache[cachedBeats];
    const BeatSpan* spans = nullptr;
    // A measure with more beats leaves `spans` null, and the searches read the beats directly with
    // the same result.
    if (n <= cachedBeats)
    {
        for (int k = 0; k < n; ++k)
            cache[k] = { beats[(size_t) k].start - header.start, beats[(size_t) k].ticks() };
        spans = cache;
    }

    // 2. Beams by doubling lengths up to the time-signature beat.
    const int c = header.timeSignature.denominator.getTicks() / 60;
    if (c >= 2)
        for (int x = 2; x <= c; x *= 2)
            beamByLength (60 * x, spans);

    // 3. Compound time also beams by dotted quarters.
    const auto& ts = header.timeSignature;
    if (ts.denominator.value == 8 && (ts.numerator == 6 || ts.numerator == 12))
    {
        beamByLength (1440, spans);
        // Where the signature beat is 480, this pass sets swing marks and adds no beams.
        if (header.tripletFeel == 1)
            beamByLength (960, spans);
    }
}
