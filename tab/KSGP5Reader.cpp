/*
 * Reads the parts of a tab that version 5 files store differently, as overrides of steps the
 * version 4 reader already has. Fields come off one forward stream with nothing to mark their
 * borders, so the order of reads and the skipped byte counts are the format itself: one byte too
 * many or too few shifts everything after it. isVersion500() picks between the 5.00 layout and the
 * later one. Results go straight into the song, track, beat or note that is passed in.
 */
#include "tab/KSGP5Reader.h"

namespace
{
    constexpr int channelBlockTail = 42;
    constexpr int pageSetupLead510 = 19;
    constexpr int trackTail500 = 44, trackTail510 = 49;
    constexpr int mixInstrumentTail = 16;
    // The stored double of a note with flag 0x01.
    constexpr int noteDurationBytes = 8;

    // Per string k (1..6): the remainder that makes an artificial harmonic a fifth (data 7).
    constexpr int harmonicFifthRemainder[] = { 0, 7, 3, 10, 5, 0 };
}

void KSGP5Reader::readWordsAndMusic (juce::InputStream& in, KSTabSong& song)
{
    song.words = sizedText (in);
    song.music = sizedText (in);
}

void KSGP5Reader::readSongSettings (juce::InputStream& in, KSTabSong& song)
{
    // No triplet feel here: each measure header holds its own.
    readLyrics (in, song);
    readPageSetup (in, song);
    song.tempoName = sizedText (in);
    song.tempo = i32 (in);
    // Only files after 5.00 hold this byte. Reading it from a 5.00 file would swallow the key and
    // shift the octave.
    if (! isVersion500())
        song.hideTempo = i8 (in) > 0;
    song.key = i8 (in);
    song.octave = i32 (in);
}

void KSGP5Reader::readMidiChannels (juce::InputStream& in, std::vector<KSTabMidiChannel>& channels)
{
    // The channel table itself is laid out as in version 4; the bytes behind it are stepped over
    // to reach the next field.
    KSGP4Reader::readMidiChannels (in, channels);
    skip (in, channelBlockTail);
}

void KSGP5Reader::readPageSetup (juce::InputStream& in, KSTabSong& song)
{
    auto& p = song.pageSetup;
    if (! isVersion500())
        skip (in, pageSetupLead510);
    p.pageWidth = i32 (in);
    p.pageHeight = i32 (in);
    p.marginLeft = i32 (in);
    p.marginRight = i32 (in);
    p.marginTop = i32 (in);
    p.marginBottom = i32 (in);
    // Stored as a percentage: 100 becomes 1.0 and 85 becomes 0.85.
    p.scoreSizeProportion = (float) (i32 (in) / 100.0);
    const int low = u8 (in);
    const int high = u8 (in);
    // Only the lowest bit of the second byte counts, so the result lies between 0 and 511: low
    // 0xff with high 0x01 gives 511.
    p.headerFooterFlags = (high & 0x01) ? low + 256 : low;
    p.titleText = sizedText (in);
    p.subtitleText = sizedText (in);
    p.artistText = sizedText (in);
    p.albumText = sizedText (in);
    p.wordsText = sizedText (in);
    p.musicText = sizedText (in);
    p.wordsAndMusicText = sizedText (in);
    p.copyrightText = sizedText (in);
    p.copyrightText += "\n" + sizedText (in);
    p.pageNumberText = sizedText (in);
}

KSTabMeasureHeader KSGP5Reader::readMeasureHeader (juce::InputStream& in, int index, KSTabTimeSignature& running,
                                                   KSTabSong& song)
{
    auto h = newMeasureHeader (index, song);
    // A byte stands ahead of each header except the first.
    if (index > 0)
        skip (in, 1);
    const int flags = readHeaderFlags (in, running, h);
    // Stored one more than the repeats.
    if (flags & 0x08)
        h.repeatClose = i8 (in) - 1;
    if (flags & 0x20)
        readMarker (in, h);
    readKeySignature (in, flags, h, song);
    h.doubleBar = (flags & 0x80) != 0;
    // Either of the two low bits announces the same four bytes; they are there once, also when
    // both bits are set.
    if (flags & 0x03)
        skip (in, 4);
    // The alternative endings come after the key and the beam bytes, in a
    // byte that is there whether the flag is set or not.
    const int alternatives = u8 (in);
    if (flags & 0x10)
        h.repeatAlternative = alternatives;
    // The header's own triplet feel, in place of the song's.
    const int t = i8 (in);
    // Values other than 1 and 2 count as no triplet feel.
    h.tripletFeel = (t == 1 || t == 2) ? t : 0;
    return h;
}

void KSGP5Reader::readTracks (juce::InputStream& in, KSTabSong& song, int n,
                              const std::vector<KSTabMidiChannel>& channels)
{
    for (int i = 0; i < n; ++i)
    {
        const int flags = u8 (in);
        // In 5.00 each track has this byte, later only the first: three tracks hold three such
        // bytes in 5.00 and one in 5.10.
        if (i == 0 || isVersion500())
            skip (in, 1);
        song.tracks.emplace_back();
        readTrackBody (in, song.tracks.back(), i, flags, channels);
        skip (in, isVersion500() ? trackTail500 : trackTail510);
        if (! isVersion500())
        {
            // Both texts are dropped, but their length varies, so they have to be read to find the
            // next track.
            sizedText (in);
            sizedText (in);
        }
    }
    skip (in, isVersion500() ? 2 : 1);
}

void KSGP5Reader::betweenMeasures (juce::InputStream& in)
{
    // A byte stands between two measures; the files hold none after the last.
    skip (in, 1);
}

void KSGP5Reader::readBeatStatus (juce::InputStream& in, KSTabVoice& voice)
{
    // A set bit 0x02 means the voice has content: 0 gives an empty voice, 2 a filled one.
    voice.isEmpty = (u8 (in) & 0x02) == 0;
}

void KSGP5Reader::finishBeat (juce::InputStream& in)
{
    skip (in, 1);
    // Bit 0x08 of the second byte announces one more, so a beat ends with two or three bytes.
    if (i8 (in) & 0x08)
        skip (in, 1);
}

const KSGP3Reader::ChordLayout& KSGP5Reader::chordLayout() const
{
    // Version 4's diagram with its name kept; the flags byte is read past
    // with the lead, since every chord here is a diagram.
    static constexpr ChordLayout layout { true, true, 17, 22, 4, 7, 32 };
    // The layout is static, so the reference stays valid after the return.
    return layout;
}

void KSGP5Reader::readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat)
{
    auto& mix = beat.mixTableChange;
    mix.instrument.value = i8 (in);
    skip (in, mixInstrumentTail);
    readMixValues (in, mix);
    mix.tempoName = sizedText (in);
    mix.tempo = i32 (in);
    readMixDurations (in, measure, mix, ! isVersion500());
    readAllTracks (in, mix);
    skip (in, 1);
    if (! isVersion500())
    {
        sizedText (in);
        sizedText (in);
    }
}

void KSGP5Reader::readNote (juce::InputStream& in, KSTabNote& note, const KSTabStringTuning& tuning,
                            KSTabTrack& track, KSTabNoteEffect& effect)
{
    const int flags = readNoteFlags (in, note, tuning, effect);
    effect.isHeavyAccented = (flags & 0x02) != 0;
    readVelocityFretAndFingering (in, flags, note, track, effect);
    if (flags & 0x01)
        skip (in, noteDurationBytes);
    skip (in, 1);
    if (flags & 0x08)
    {
        readNoteEffects (in, effect);
        // Values from 100 up come from readHarmonic's type 1 and are reduced here, since the sum
        // depends on the fret and string, which are known by now.
        if (effect.hasHarmonic && effect.harmonicData >= 100)
        {
            if (effect.harmonicData >= 200)
                effect.harmonicData = 5;
            else
            {
                const int d = effect.harmonicData - note.fret + 1;
                const int k = note.string + (bassLayout ? 2 : 0);
                // The range test runs first and guards the table index. Data 111 at fret 5 gives d
                // = 107, remainder 7; on string 2 that matches the table and yields 7. In bass
                // layout the same string looks up entry 4, which holds 10, so the result is 12.
                const bool fifth = k >= 1 && k <= 6 && d % 100 == harmonicFifthRemainder[k - 1];
                effect.harmonicData = fifth ? 7 : 12;
            }
        }
    }
}

void KSGP5Reader::readGrace (juce::InputStream& in, KSTabNoteEffect& effect)
{
    effect.hasGrace = true;
    effect.graceFret = u8 (in);
    // Steps of 16 less one: 6 becomes 95 and 8 becomes 127.
    effect.graceVelocity = 16 * u8 (in) - 1;
    const int transition = i8 (in);
    effect.graceDuration = u8 (in);
    effect.graceIsDead = (u8 (in) & 0x01) != 0;
    // 1 and 2 are kept, 0 and 3 both become 3, and other codes become 0.
    effect.graceTransition = (transition == 1 || transition == 2) ? transition
                             : (transition == 3 || transition == 0) ? 3
                                                                      : 0;
}

void KSGP5Reader::readHarmonic (juce::InputStream& in, KSTabNoteEffect& effect)
{
    effect.hasHarmonic = true;
    effect.harmonicData = 0;
    const int code = i8 (in);
    switch (code)
    {
        case 2:
        {
            effect.harmonicType = 1;
            const int p = i8 (in), q = i8 (in), r = i8 (in);
            // Three bytes, read in the order p, q, r, are packed into one number: 4, 0, 1 gives
            // 104. readNote unpacks it when it reaches 100.
            effect.harmonicData = 100 * r + q + p;
            break;
        }
        case 3:
            effect.harmonicType = 2;
            // Read only to move past the byte that follows this code.
            u8 (in);
            break;
        case 4: effect.harmonicType = 3; break;
        case 5: effect.harmonicType = 4; break;
        default: effect.harmonicType = 0; break;
    }
}
