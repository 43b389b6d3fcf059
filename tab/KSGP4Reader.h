#pragma once

#include "tab/KSGP3Reader.h"

// Reads a Guitar Pro 4 file: the Guitar Pro 3 layout with lyrics, two-byte
// beat and note effects, harmonics, trills and tremolo picking.
class KSGP4Reader : public KSGP3Reader
{
public:
    using KSGP3Reader::KSGP3Reader;

protected:
    void readSongSettings (juce::InputStream& in, KSTabSong& song) override;
    const ChordLayout& chordLayout() const override;
    void readBeatEffects (juce::InputStream& in, KSTabBeat& beat, KSTabNoteEffect& noteEffectTemplate) override;
    void readTremoloBar (juce::InputStream& in, KSTabBeatEffect& effect) override;
    void readMixTableChange (juce::InputStream& in, KSTabMeasure& measure, KSTabBeat& beat) override;
    void readNoteEffects (juce::InputStream& in, KSTabNoteEffect& effect) override;

    virtual void readLyrics (juce::InputStream& in, KSTabSong& song);
    virtual void readTremoloPicking (juce::InputStream& in, KSTabNoteEffect& effect);
    virtual void readHarmonic (juce::InputStream& in, KSTabNoteEffect& effect);
    virtual void readTrill (juce::InputStream& in, KSTabNoteEffect& effect);

    // The all-tracks byte that ends a mix table change from version 4 on.
    static void readAllTracks (juce::InputStream& in, KSTabMixTableChange& mix);
    // Later files store the stroke speeds up first, earlier ones down first.
    bool strokesUpFirst() const;
    bool slideOutUpwardsIsFour() const;
};
