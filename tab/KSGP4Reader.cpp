/*
 * Reads the parts of the layout that differ from version 3: song settings with lyrics, chord
 * sizes, beat and note effects, and the mix table's extra byte. The base class drives the reading
 * and calls these overrides, which take values from the one forward-only stream. Flag bytes tell
 * which optional values follow, so each announced value must be consumed, in stored order, even
 * when its result is dropped. Two checks on the version text settle how strokes and slide code 4
 * are understood.
 */
#include "tab/KSGP4Reader.h"

namespace
{
    constexpr int lyricLines = 5;

    bool isOneOf (const juce::String& text, std::initializer_list<const char*> candidates)
    {
        for (const auto* c : candidates)
            if (text == c)
                return true;
        return false;
    }

    struct SlideRow
    {
        int code;
        int slideType;
    };
    // Code 4 depends on the version and is handled apart.
    constexpr SlideRow slideTable[] = { { -2, 5 }, { -1, 4 }, { 1, 0 }, { 2, 1 }, { 3, 2 },
                                        { 8, 3 },  { 16, 4 }, { 32, 5 } };
    // Stays in place for a slide code that neither the table nor the version check recognises.
    constexpr int noSlide = 6;

    struct HarmonicRow
    {
        int code;
        int type;
        // Codes 15, 17 and 22 all give type 1 and differ only in this number: 5, 7 or 12.
        int data; // -1 = unchanged
    };
    // The harmonic is this one code byte: a tapped harmonic carries no fret
    // byte before version 5, and reading one would put every later byte out of step.
    constexpr HarmonicRow harmonicTableGP4[] = { { 1, 0, -1 },  { 3, 2, -1 }, { 4, 3, -1 }, { 5, 4, -1 },
                                                 { 15, 1, 5 }, { 17, 1, 7 },  { 22, 1, 12 } };
}

void KSGP4Reader::readSongSettings (juce::InputStream& in, KSTabSong& song)
{
    // The song's hideTempo keeps its default: version 4 stores none.
    song.tripletFeel = i8 (in) > 0 ? 1 : 0;
    readLyrics (in, song);
    song.tempo = i32 (in);
    song.key = i32 (in);
    song.octave = i8 (in);
}

void KSGP4Reader::readLyrics (juce::InputStream& in, KSTabSong& song)
{
    // All five lines are stored even when empty: each is a start measure, a byte size and the
    // text. A size of 0 or less reads no text, but the line is still added.
    song.lyricsTrack = i32 (in);
    for (int i = 0; i < lyricLines; ++i)
    {
        KSTabLyricLine line;
        line.startMeasure = i32 (in);
        line.text = bytesAsText (in, i32 (in));
        song.lyrics.push_back (std::move (line));
    }
}

const KSGP3Reader::ChordLayout& KSGP4Reader::chordLayout() const
{
    // Static because a reference to it is returned and must outlive the call.
    static constexpr ChordLayout layout { false, false, 16, 22, 4, 7, 32 };
    return layout;
}

bool KSGP4Reader::strokesUpFirst() const
{
    // The whole text must match; any other version text means the down speed comes first.
    return isOneOf (versionText, { "FICHIER GUITAR PRO v5.00", "FICHIER GUITAR PRO v5.10", "FICHIER GUITAR PRO v5" });
}

bool KSGP4Reader::slideOutUpwardsIsFour() const
{
    return isOneOf (versionText, { "FICHIER GUITAR PRO v4", "FICHIER GUITAR PRO v4.00", "FICHIER GUITAR PRO v4.06",
                                   "FICHIER GUITAR PRO L4.06", "FICHIER GUITAR PRO v4.0",
                                   "FICHIER GUITAR PRO v4.00A" });
}

void KSGP4Reader::readBeatEffects (juce::InputStream& in, KSTabBeat& beat, KSTabNoteEffect&)
{
    auto& e = beat.effect;
    const int flags1 = u8 (in);
    const int flags2 = u8 (in);
    e.fadeIn = (flags1 & 0x10) != 0;
    e.vibrato = e.vibrato || (flags1 & 0x02) != 0;
    if (flags1 & 0x20)
    {
        const int kind = u8 (in);
        e.tapping = kind == 1;
        e.slapping = kind == 2;
        e.popping = kind == 3;
    }
    // The optional values alternate between the two flag bytes: the tremolo bar comes after the
    // tapping kind and before the stroke speeds.
    if (flags2 & 0x04)
        readTremoloBar (in, e);
    if (flags1 & 0x40)
    {
        // Two separate statements fix which byte is read first; as arguments of one call their
        // order would be unspecified.
        const int first = i8 (in);
        const int second = i8 (in);
        if (strokesUpFirst())
            setStroke (second, first, e);
        else
            setStroke (first, second, e);
    }
    e.rasgueado = (flags2 & 0x01) != 0;
    if (flags2 & 0x02)
    {
        e.pickStroke = i8 (in);
        e.hasPickStroke = true;
    }
}

void KSGP4Reader::readTremoloBar (juce::InputStream& in, KSTabBeatEffect& e)
{
    const int type = i8 (in);
    const int value = i32 (in);
    std::vector<KSTabBendPoint> points;
    readBendPoints (in, points);
    // Without points the type and value are dropped and the effect stays unset, though their bytes
    // have been consumed.
    if (! points.empty())
    {
        e.hasTremoloBar = true;
        e.tremoloBarType = type;
        e.tremoloBarValue = value;
        e.tremoloBarPoints = std::move (points);
    }
}

void KSGP4Reader::readAllTracks (juce::InputStream& in, KSTabMixTableChange& mix)
{
    const int bits = i8 (in);
    mix.tempoAllTracks = true;
    const auto items = mixItems (mix);
    // Bit i belongs to item i in stored order, so bits = 5 marks items 0 and 2 and clears the
    // other four.
    for (size_t i = 0; i < items.size(); ++i)
        items[i]->allTracks = (bits & (1 << i)) != 0;
}

void KSGP4Reader::readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat)
{
    // The all-tracks byte follows everything the base step reads, so this call must come first.
    KSGP3Reader::readMixTableChange (in, measure, beat);
    readAllTracks (in, beat.mixTableChange);
}

void KSGP4Reader::readNoteEffects (juce::InputStream& in, KSTabNoteEffect& effect)
{
    const int flags1 = u8 (in);
    const int flags2 = u8 (in);
    if (flags1 & 0x01)
        readBend (in, effect);
    if (flags1 & 0x10)
        readGrace (in, effect);
    if (flags2 & 0x04)
        readTremoloPicking (in, effect);
    if (flags2 & 0x08)
    {
        effect.hasSlide = true;
        const int s = i8 (in);
        effect.slideType = noSlide;
        // The table has no row for 4, so the loop below leaves this choice alone.
        if (s == 4)
            effect.slideType = slideOutUpwardsIsFour() ? 3 : 2;
        for (const auto& row : slideTable)
            if (row.code == s)
                effect.slideType = row.slideType;
    }
    if (flags2 & 0x10)
        readHarmonic (in, effect);
    if (flags2 & 0x20)
        readTrill (in, effect);
    // These flags announce no further bytes, so they can be applied after the reads.
    effect.hammer = (flags1 & 0x02) != 0;
    effect.letRing = (flags1 & 0x08) != 0;
    effect.vibrato = effect.vibrato || (flags2 & 0x40) != 0;
    effect.palmMute = (flags2 & 0x02) != 0;
    effect.staccato = (flags2 & 0x01) != 0;
}

void KSGP4Reader::readTremoloPicking (juce::InputStream& in, KSTabNoteEffect& effect)
{
    effect.hasTremoloPicking = true;
    const int code = u8 (in);
    effect.tremoloPickingDuration.value = code == 2 ? 16 : code == 3 ? 32 : 8;
}

void KSGP4Reader::readHarmonic (juce::InputStream& in, KSTabNoteEffect& effect)
{
    effect.hasHarmonic = true;
    const int code = i8 (in);
    // An unlisted code, such as 2, keeps type 0 and leaves harmonicData as it was.
    effect.harmonicType = 0;
    for (const auto& row : harmonicTableGP4)
        if (row.code == code)
        {
            effect.harmonicType = row.type;
            if (row.data >= 0)
                effect.harmonicData = row.data;
        }
}

void KSGP4Reader::readTrill (juce::InputStream& in, KSTabNoteEffect& effect)
{
    const int fret = i8 (in);
    const int period = i8 (in);
    effect.hasTrill = true;
    effect.trillFret = fret;
    // Any period other than 2 or 3 becomes 16.
    effect.trillDuration.value = period == 2 ? 32 : period == 3 ? 64 : 16;
}
