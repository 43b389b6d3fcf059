#include "tab/KSGP5Reader.h"

namespace
{
    constexpr int chordNameWidthGP5 = 22;
    constexpr int chordFretSlotsGP5 = 7;
    constexpr int channelBlockTail = 42;
    constexpr int pageSetupLead510 = 19;
    constexpr int trackTail500 = 44, trackTail510 = 49;
    constexpr int mixInstrumentTail = 16;
    // The stored double of a note with flag 0x01.
    constexpr int noteDurationBytes = 8;

    // Per string k (1..6): the remainder that makes an artificial harmonic a fifth (data 7).
    constexpr int harmonicFifthRemainder[] = { 0, 7, 3, 10, 5, 0 };
}

void KSGP5Reader::read (juce::InputStream& in, KSTabSong& song)
{
    readSongInfo (in, song);
    readLyrics (in, song);
    readPageSetup (in, song);
    song.tempoName = sizedText (in);
    song.tempo = i32 (in);
    if (! isVersion500())
        song.hideTempo = i8 (in) > 0;
    song.key = i8 (in);
    song.octave = i32 (in);

    std::vector<KSTabMidiChannel> channels;
    readMidiChannels (in, channels);
    skip (in, channelBlockTail);
    const int measureCount = count (in, 1);
    const int trackCount = count (in, 1);
    readMeasureHeaders (in, song, measureCount);
    readTracks (in, song, trackCount, channels);
    readMeasures (in, song);
}

void KSGP5Reader::readSongInfo (juce::InputStream& in, KSTabSong& song)
{
    song.title = sizedText (in);
    song.subtitle = sizedText (in);
    song.artist = sizedText (in);
    song.album = sizedText (in);
    song.words = sizedText (in);
    song.music = sizedText (in);
    song.copyright = sizedText (in);
    song.tabAuthor = sizedText (in);
    song.instructions = sizedText (in);
    for (int i = count (in, 4); --i >= 0;)
        sizedText (in);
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
    p.scoreSizeProportion = (float) (i32 (in) / 100.0);
    const int low = u8 (in);
    const int high = u8 (in);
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
    KSTabMeasureHeader h;
    h.number = index + 1;
    h.start = 0;
    h.tempo = song.tempo;
    h.tripletFeel = 0;

    if (index > 0)
        skip (in, 1);
    const int flags = u8 (in);
    readTimeSignature (in, flags, running);
    h.repeatOpen = (flags & 0x04) != 0;
    h.timeSignature = running;
    if (flags & 0x08)
        h.repeatClose = i8 (in) - 1;
    if (flags & 0x20)
        readMarker (in, h);
    if (flags & 0x40)
    {
        const int root = i8 (in);
        h.keyRoot = root < 0 ? 7 - root : root;
        h.keyType = i8 (in);
    }
    else if (h.number > 1 && ! song.measureHeaders.empty())
    {
        h.keyRoot = song.measureHeaders.back().keyRoot;
        h.keyType = song.measureHeaders.back().keyType;
    }
    h.doubleBar = (flags & 0x80) != 0;
    if (flags & 0x03)
        skip (in, 4);
    // The alternative endings come after the key and the beam bytes, in a
    // byte that is there whether the flag is set or not.
    const int alternatives = u8 (in);
    if (flags & 0x10)
        h.repeatAlternative = alternatives;
    const int t = i8 (in);
    h.tripletFeel = (t == 1 || t == 2) ? t : 0;
    return h;
}

void KSGP5Reader::readTracks (juce::InputStream& in, KSTabSong& song, int n,
                              const std::vector<KSTabMidiChannel>& channels)
{
    for (int i = 0; i < n; ++i)
    {
        const int flags = u8 (in);
        if (i == 0 || isVersion500())
            skip (in, 1);
        song.tracks.emplace_back();
        readTrackBody (in, song.tracks.back(), i, flags, channels);
        skip (in, isVersion500() ? trackTail500 : trackTail510);
        if (! isVersion500())
        {
            sizedText (in);
            sizedText (in);
        }
    }
    skip (in, isVersion500() ? 2 : 1);
}

void KSGP5Reader::readMeasure (juce::InputStream& in, int index, KSTabTrack& track, KSTabTrackLayout& layout)
{
    auto& measure = track.measures[(size_t) index];
    for (int voice = 0; voice < 2; ++voice)
    {
        juce::int64 start = measure.header.start;
        const int beats = beatCount (in);
        // Voice 1's beats mostly share voice 0's starts and land in beats
        // already there: growing the list for them would move every beat.
        if (voice == 0)
            measure.beats.reserve ((size_t) beats);
        for (int b = 0; b < beats; ++b)
            start += readBeat (in, tickPosition (in, start), measure, track, voice);
        // Only the beats voice 0 created get layout positions.
        if (voice == 0)
            layout.placeMeasure (track, index, (int) measure.beats.size());
    }
    measure.finalise();
}

void KSGP5Reader::betweenMeasures (juce::InputStream& in)
{
    // A byte stands between two measures; the files hold none after the last.
    skip (in, 1);
}

void KSGP5Reader::readBeatStatus (juce::InputStream& in, KSTabVoice& voice)
{
    voice.isEmpty = (u8 (in) & 0x02) == 0;
}

void KSGP5Reader::finishBeat (juce::InputStream& in)
{
    skip (in, 1);
    if (i8 (in) & 0x08)
        skip (in, 1);
}

void KSGP5Reader::readChord (juce::InputStream& in, int stringCount, KSTabBeat& beat)
{
    std::vector<int> frets ((size_t) juce::jmax (0, stringCount), -1);
    skip (in, 17);
    const auto name = fixedText (in, chordNameWidthGP5);
    skip (in, 4);
    const int firstFret = i32 (in);
    storeChordFrets (in, chordFretSlotsGP5, stringCount, frets);
    skip (in, 32);
    for (int f : frets)
        if (f >= 0)
        {
            beat.effect.chord.firstFret = firstFret;
            beat.effect.chord.frets = std::move (frets);
            beat.effect.chord.name = name;
            return;
        }
}

void KSGP5Reader::readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat)
{
    auto& mix = beat.mixTableChange;
    KSTabMixItem* items[] = { &mix.volume, &mix.balance, &mix.chorus, &mix.reverb, &mix.phaser, &mix.tremolo };
    mix.instrument.value = i8 (in);
    skip (in, mixInstrumentTail);
    for (auto* item : items)
        item->value = i8 (in);
    mix.tempoName = sizedText (in);
    mix.tempo = i32 (in);
    for (auto* item : items)
        if (item->value >= 0)
            item->duration = i8 (in);
    if (mix.tempo >= 0)
    {
        mix.tempoDuration = i8 (in);
        measure.header.tempo = mix.tempo;
        mix.hideTempo = isVersion500() ? false : i8 (in) > 0;
    }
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
    const int flags = u8 (in);
    note.string = tuning.number;
    effect.isAccented = (flags & 0x40) != 0;
    effect.isHeavyAccented = (flags & 0x02) != 0;
    effect.isGhostNote = (flags & 0x04) != 0;
    if (flags & 0x20)
    {
        const int kind = u8 (in);
        note.isTied = kind == 2;
        effect.isDeadNote = kind == 3;
    }
    if (flags & 0x10)
        note.velocity = 16 * i8 (in) - 1;
    if (flags & 0x20)
        readFret (in, note, track, effect);
    if (flags & 0x80)
    {
        effect.leftHandFinger = i8 (in);
        effect.rightHandFinger = i8 (in);
        effect.hasFingering = true;
    }
    if (flags & 0x01)
        skip (in, noteDurationBytes);
    skip (in, 1);
    if (flags & 0x08)
    {
        readNoteEffects (in, effect);
        if (effect.hasHarmonic && effect.harmonicData >= 100)
        {
            if (effect.harmonicData >= 200)
                effect.harmonicData = 5;
            else
            {
                const int d = effect.harmonicData - note.fret + 1;
                const int k = note.string + (bassLayout ? 2 : 0);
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
    effect.graceVelocity = 16 * u8 (in) - 1;
    const int transition = i8 (in);
    effect.graceDuration = u8 (in);
    effect.graceIsDead = (u8 (in) & 0x01) != 0;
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
            effect.harmonicData = 100 * r + q + p;
            break;
        }
        case 3:
            effect.harmonicType = 2;
            u8 (in);
            break;
        case 4: effect.harmonicType = 3; break;
        case 5: effect.harmonicType = 4; break;
        default: effect.harmonicType = 0; break;
    }
}
