// The dispatcher's rows of the chords: the chord mode and selection, the
// transpose, and the root, type and position rows of the 24 slots and the
// detected chord, with what keeps the players pointed at the chord in use.

#include "params/KFGParameterList.h"

#include "base/KSPluginExtAPI.h"
#include "engine/KSSequencer.h"
#include "engine/KSStrummer.h"
#include "params/KFGDispatchDetail.h"

#include <cmath>

//==============================================================================
void KFGParameterList::dispatchChords (int index, float value)
{
    using namespace KFGDispatchDetail;

    switch (index)
    {
        case chordMode:
            storeRow (index, value);
            if (prepared == 1)
                pointPlayersAtChord();
            return;

        case transpose:
            transposeChordSlots (truncated (value));
            if (prepared == 1)
                pointPlayersAtChord();
            return;

        case chordIndex:
        {
            storeRow (index, value);
            const int slot = juce::jlimit (0, 23, getInt (chordIndex)->get());
            if (prepared == 1 && getIntValue (chordMode) == 0)
                pointPlayersAtChord();
            const int page = (2 * slot) / 24;
            if (prepared == 1 && getIntValue (chordMode) == 0 && page != getIntValue (chordPage))
                notifyProcessor (chordPage, (float) page, true);
            return;
        }

        default:
            // A slot's root, type or position row.
            storeRow (index, value);
            if (guarded())
            {
                applyChordSlot ((index - chordRootFirst) % 25);
                // The players keep copies of the chosen chord: refresh them.
                if (prepared == 1)
                    pointPlayersAtChord();
            }
            return;
    }
}

void KFGParameterList::pointPlayersAtChord()
{
    const bool selectMode = getIntValue (chordMode) == 0;
    const int slot = juce::jlimit (0, 23, getIntValue (chordIndex));
    if (strummer != nullptr)
        strummer->setCurrentChord (selectMode ? &chordSlots[(size_t) slot] : &detectedChord);
    if (sequencer != nullptr)
    {
        int notes[12];
        int count = 1;
        notes[0] = 36 + slot;
        if (! selectMode)
            count = detectedChord.getNotes (notes);
        sequencer->setChordKeys (notes, count);
    }
}

void KFGParameterList::applyChordSlot (int k)
{
    if (k < 0 || k > 24)
        return;
    const int root = juce::jlimit (0, 11, getIntValue (chordRootFirst + k));
    const int type = juce::jlimit (0, KSChord::userType, getIntValue (chordTypeFirst + k));
    const int position = juce::jlimit (0, KSChord::handSetVariation, getIntValue (chordPositionFirst + k));
    auto& chord = k == 24 ? detectedChord : chordSlots[(size_t) k];

    // The slot's three rows are the whole truth: the variation follows the
    // position row before any voicing is looked up, so hand-set frets (user
    // type or position 3) are never overwritten by the old variation's row.
    chord.rebuildFromSlot (root, type, position);

    // The detected chord is no slot of the bank.
    if (k < 24 && prepared == 1 && ! applyingPreset)
        chordBank.saved = false;
}

void KFGParameterList::transposeChordSlots (int request)
{
    const int old = getInt (transpose)->get();

    if (guarded() && request != old)
    {
        const bool up = request > old;
        const int steps = std::abs (request - old);
        for (int step = 0; step < steps; ++step)
        {
            for (int k = 0; k < 24; ++k)
            {
                auto* root = getInt (chordRootFirst + k);
                const int r = root->get();
                root->setValue (up ? (r >= 11 ? 0 : r + 1) : (r <= 0 ? 11 : r - 1));

                if (getParameterValue (chordTypeFirst + k) == (float) KSChord::userType
                    || getParameterValue (chordPositionFirst + k) == (float) KSChord::handSetVariation)
                {
                    for (auto& fret : chordSlots[(size_t) k].frets)
                    {
                        if (fret == -1)
                            continue;
                        if (up)
                            fret = fret == 24 ? 13 : fret + 1;
                        else
                            fret = fret == 0 ? 11 : fret - 1;
                    }
                }
            }
        }
        for (int k = 0; k < 24; ++k)
            if (getParameterValue (chordTypeFirst + k) != (float) KSChord::userType)
                applyChordSlot (k);
    }

    if (request != old)
        for (int i = chordRootFirst; i <= 355; ++i)
            parameters[(size_t) i]->markControlsChanged (nullptr);

    getInt (transpose)->setValue (request);
    transposeApplied = request;
}
