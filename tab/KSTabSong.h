#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

// The tablature document: song texts, one list of measure headers shared by
// all tracks, and the tracks, each with its own copy of every measure. Musical
// time is counted in ticks of 960 per quarter; the first measure starts at
// tick 960. Records are plain values held by value in their lists; nothing
// points to anything else (cross-references are indices), so a song can be
// copied or moved as a whole.
//
// Threads: filled by one reader on the loading thread, then only read (by
// the player on the audio thread, by the viewer on the message thread). The
// player's hand-over (KSTabPlayer::publishSong) keeps the two apart.

namespace KSTabTicks
{
    constexpr int perQuarter = 960;
    constexpr int perWhole = 3840;
    constexpr int firstMeasureStart = 960;
}

struct KSTabDuration
{
    int value = 1;
    bool isDotted = false;
    bool isDoubleDotted = false;
    int tupletNumber = 1;
    int enters = 1;
    int times = 1;
    int gpifRhythmId = -1;

    // Length of one note of this duration in ticks (dots and tuplet ratio
    // included). A note value below 1 counts as a quarter, and a tuplet with
    // a number below 1 as 1:1, so no file can make this divide by zero.
    int getTicks() const noexcept;
    // The same without the tuplet ratio (tuplet brackets group by it).
    int nominalTicks() const noexcept;

    bool operator== (const KSTabDuration& o) const noexcept
    {
        return value == o.value && isDotted == o.isDotted && isDoubleDotted == o.isDoubleDotted
               && tupletNumber == o.tupletNumber && enters == o.enters && times == o.times;
    }
};

struct KSTabBendPoint
{
    int position = 0; // 0..1200 across the note
    int value = 0;    // quarter tones
    bool vibrato = false;
};

struct KSTabNoteEffect
{
    bool hasBend = false;
    int bendType = 0;
    int bendValue = 0;
    std::vector<KSTabBendPoint> bendPoints;
    bool hasHarmonic = false;
    int harmonicType = 0; // 0 natural, 1 artificial, 2 tapped, 3 pinch, 4 semi
    int harmonicData = 0;
    bool hasGrace = false;
    bool graceIsDead = false;
    int graceDuration = 1;
    int graceVelocity = 100;
    int graceFret = 0;
    int graceTransition = 0; // 0 none, 1 slide, 2 bend, 3 hammer
    bool hasTrill = false;
    int trillFret = 0;
    KSTabDuration trillDuration;
    bool hasTremoloPicking = false;
    KSTabDuration tremoloPickingDuration;
    int leftHandFinger = 0;
    int rightHandFinger = 0;
    bool hasFingering = false;
    bool vibrato = false;
    bool isDeadNote = false;
    bool hasSlide = false;
    int slideType = 6; // 0 shift, 1 legato, 2 out down, 3 out up, 4 in from below, 5 in from above, 6 none
    bool hammer = false;
    bool isGhostNote = false;
    bool isAccented = false;
    bool isHeavyAccented = false;
    bool palmMute = false;
    bool staccato = false;
    bool letRing = false;
};

struct KSTabNote
{
    int independentDuration = 0;
    int independentTuplet = 0;
    int fret = -1;
    int velocity = 100;
    int string = 1; // 1 = highest string
    bool isTied = false;
    bool tieContinues = false;
    int tieSourceMeasure = -1;
    int tieSourceBeat = -1;
    int tieSourceNote = -1;
    KSTabNoteEffect effect;
    int gpifNoteId = -1;
    bool isTapped = false;
    int midiNumber = 0;
};

struct KSTabVoice
{
    KSTabDuration duration;
    std::vector<KSTabNote> notes;
    int index = 0;
    bool isEmpty = true;
};

struct KSTabChord
{
    int firstFret = 0;
    std::vector<int> frets; // string 1 first; -1 = not played
    juce::String name;
};

struct KSTabBeatEffect
{
    int strokeDirection = 0; // 0 none, 1 up, 2 down
    int strokeValue = 0;
    bool rasgueado = false;
    int pickStroke = 0;
    bool hasPickStroke = false;
    KSTabChord chord;
    bool fadeIn = false;
    bool vibrato = false;
    bool hasTremoloBar = false;
    int tremoloBarType = 6;
    int tremoloBarValue = 0;
    std::vector<KSTabBendPoint> tremoloBarPoints;
    bool tapping = false;
    bool slapping = false;
    bool popping = false;
};

struct KSTabMixItem
{
    int value = 0;
    int duration = 0;
    bool allTracks = false;
};

struct KSTabMixTableChange
{
    KSTabMixItem volume, balance, chorus, reverb, phaser, tremolo, instrument;
    juce::String tempoName;
    int tempo = 0;
    int tempoDuration = 0;
    bool tempoAllTracks = false;
    bool hideTempo = true;
};

struct KSTabBeat
{
    KSTabBeat();

    KSTabMixTableChange mixTableChange;
    juce::String text;
    int start = KSTabTicks::firstMeasureStart;
    KSTabBeatEffect effect;
    bool beamFromPrevious = false;
    bool beamToNext = false;
    int swing = 0; // 0 none, 1 long (x 1.5), 2 short (x 0.5)
    int layoutX = 0;
    int beamSegment = -1;

    // Summary of the effects of the beat's notes (applyNoteToBeat; only ever set).
    int hasTiedNote = 0;
    bool hasPalmMute = false;
    bool hasHarmonic = false;
    int harmonicType = 0;
    bool hasStaccato = false;
    bool hasVibrato = false;
    bool hasTremoloPicking = false;
    KSTabDuration tremoloPickingDuration;
    bool hasSlide = false;
    int slideType = 6;
    bool hasHammer = false;
    bool hasBend = false;
    bool hasGhostNote = false;
    bool hasDeadNote = false;
    int deadNoteVelocity = 0;
    bool hasTrill = false;
    bool hasAccent = false;

    // Voice 0 and voice 1, held in the beat: a song has thousands of beats,
    // and a list of two on the heap cost each of them an allocation.
    std::array<KSTabVoice, 2> voices;
    int gpifBeatId = -1;
    int dynamicVelocity = 0;
    bool isGraceBeat = false;

    // Voice 0's length in quarters as the player plays it (swing applied).
    double durationInQuarters() const noexcept;
    // Voice 0's ticks (the duration as written, no swing).
    int ticks() const noexcept { return voices.empty() ? 0 : voices[0].duration.getTicks(); }
    const std::vector<KSTabNote>& notes() const noexcept { return voices[0].notes; }
};

struct KSTabTimeSignature
{
    KSTabDuration denominator;
    int numerator = 4;

    bool operator== (const KSTabTimeSignature& o) const noexcept
    {
        return numerator == o.numerator && denominator.value == o.denominator.value;
    }
    bool operator!= (const KSTabTimeSignature& o) const noexcept { return ! operator== (o); }
};

struct KSTabMeasureHeader
{
    int number = 1;
    bool doubleBar = false;
    int keyRoot = 0;
    int keyType = 0;
    int start = 0;
    KSTabTimeSignature timeSignature;
    int tempo = 0;
    juce::String markerName;
    uint32_t markerColour = 0;
    bool repeatOpen = false;
    int repeatAlternative = 0; // bit n = alternative ending n + 1
    int repeatClose = 0;
    int tripletFeel = 0;
};

// Length of a measure in ticks.
int measureTicks (const KSTabMeasureHeader& header) noexcept;

struct KSTabMeasure
{
    std::vector<KSTabBeat> beats;
    std::vector<std::pair<int, int>> beamSegments;
    std::vector<std::pair<int, int>> tupletBrackets;
    KSTabMeasureHeader header;
    int layoutX = 0;
    int gpifVoiceId = -1;

    // Tuplet brackets, beam segments and swing; once per measure after all its beats are read.
    void finalise();
    // A beat's place in the measure and its length, in ticks.
    struct BeatSpan
    {
        int offset = 0, ticks = 0;
    };

    // Beams spans of beats that exactly fill `length` ticks from a multiple of it, and sets swing.
    // `spans`, when given, holds every beat's span (the beats are not visited for them).
    void beamByLength (int length, const BeatSpan* spans = nullptr);
    // Joins beamable beats between two beat indices.
    void addBeamSegments (int first, int last);

    const KSTabBeat* beatAt (int index) const noexcept
    {
        return index >= 0 && index < (int) beats.size() ? &beats[(size_t) index] : nullptr;
    }
};

struct KSTabStringTuning
{
    int number = 1; // string 1 is the highest
    int tuning = 64;
};

struct KSTabMidiChannel
{
    int channel = 0;
    int effectChannel = 0;
    int program = 25;
    int volume = 127;
    int balance = 64;
    int chorus = 0, reverb = 0, phaser = 0, tremolo = 0;
};

struct KSTabTrack
{
    int fretCount = 0;
    int number = 0;
    int capo = 0;
    bool isPercussion = false;
    bool isTwelveString = false;
    bool isBanjo = false;
    bool hasTwoStaves = false;
    juce::String name;
    std::vector<KSTabMeasure> measures;
    std::vector<KSTabStringTuning> strings;
    int port = 0;
    KSTabMidiChannel channel;
    uint32_t colour = 0xFFFF0000u;
    int layoutWidth = 0;

    const KSTabMeasure* measureAt (int index) const noexcept
    {
        return index >= 0 && index < (int) measures.size() ? &measures[(size_t) index] : nullptr;
    }
};

struct KSTabLyricLine
{
    int startMeasure = 0;
    juce::String text;
};

struct KSTabPageSetup
{
    int pageWidth = 210, pageHeight = 297;
    int marginLeft = 10, marginTop = 15, marginRight = 10, marginBottom = 10;
    float scoreSizeProportion = 1.0f;
    int headerFooterFlags = 0;
    juce::String titleText { "%TITLE%" };
    juce::String subtitleText { "%SUBTITLE%" };
    juce::String artistText { "%ARTIST%" };
    juce::String albumText { "%ALBUM%" };
    juce::String wordsText { "Words by %WORDS%" };
    juce::String musicText { "Music by %MUSIC%" };
    juce::String wordsAndMusicText { "Words & Music by %WORDSMUSIC%" };
    juce::String copyrightText { "Copyright %COPYRIGHT%\nAll Rights Reserved - International Copyright Secured" };
    juce::String pageNumberText { "Page %N%/%P%" };
};

struct KSTabSong
{
    juce::String title, subtitle, artist, album, words, music, copyright, tabAuthor, instructions;
    int lyricsTrack = 0;
    std::vector<KSTabLyricLine> lyrics;
    KSTabPageSetup pageSetup;
    juce::String tempoName;
    int tempo = 0;
    bool hideTempo = true;
    int key = 0;
    int octave = 0;
    std::vector<KSTabMeasureHeader> measureHeaders;
    int tripletFeel = 0;
    std::vector<KSTabTrack> tracks;

    // The tempo to divide by: the stored one, or 120 when it is 0 or less.
    int playableTempo() const noexcept { return tempo > 0 ? tempo : 120; }

    // Restores the invariants the player and the viewer rely on after a
    // reader has finished: track measures beyond the header count are
    // dropped, and notes on strings outside 1..string count are dropped.
    void dropUnreachableContent();
};

// Adds one note's effects to the beat's summary flags; readers call it for
// each note before storing it in its voice.
void applyNoteToBeat (const KSTabNote& note, KSTabBeat& beat);
