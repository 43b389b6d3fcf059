/*
 * Declares the version 5 layer over the version 4 reader. The overrides replace just the steps
 * whose bytes differ, and the inherited constructors leave it without state of its own.
 * isVersion500() is consulted inside those steps wherever 5.00 and later files part.
 */
#pragma once

#include "tab/KSGP4Reader.h"

// Reads a Guitar Pro 5 file (versions 5.00 and 5.10, told apart by the
// version text): page setup, two voices per measure, richer notes.
class KSGP5Reader : public KSGP4Reader
{
public:
    using KSGP4Reader::KSGP4Reader;

protected:
    void readWordsAndMusic (juce::InputStream& in, KSTabSong& song) override;
    void readSongSettings (juce::InputStream& in, KSTabSong& song) override;
    void readMidiChannels (juce::InputStream& in, std::vector<KSTabMidiChannel>& channels) override;
    KSTabMeasureHeader readMeasureHeader (juce::InputStream& in, int index, KSTabTimeSignature& running,
                                          KSTabSong& song) override;
    void readTracks (juce::InputStream& in, KSTabSong& song, int count,
                     const std::vector<KSTabMidiChannel>& channels) override;
    int voicesPerMeasure() const override { return 2; }
    void betweenMeasures (juce::InputStream& in) override;
    void readBeatStatus (juce::InputStream& in, KSTabVoice& voice) override;
    void finishBeat (juce::InputStream& in) override;
    const ChordLayout& chordLayout() const override;
    void readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat) override;
    void readNote (juce::InputStream& in, KSTabNote& note, const KSTabStringTuning& tuning, KSTabTrack& track,
                   KSTabNoteEffect& effect) override;
    void readGrace (juce::InputStream& in, KSTabNoteEffect& effect) override;
    void readHarmonic (juce::InputStream& in, KSTabNoteEffect& effect) override;

    // Called from readSongSettings between the lyrics and the tempo name; it must consume the
    // whole block, or the tempo is read from the wrong place.
    virtual void readPageSetup (juce::InputStream& in, KSTabSong& song);

    // An exact comparison: any other version text, not just that of 5.10, is read with the later
    // layout.
    bool isVersion500() const { return versionText == "FICHIER GUITAR PRO v5.00"; }
};
