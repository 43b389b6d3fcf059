#include "base/MusicalVocabulary.h"

juce::String midiNoteName (int note)
{
    // Floor division so notes below 24 get a negative octave and a pitch class 0..11.
    const int offset = note - 24;
    const int octave = offset >= 0 ? offset / 12 : -((11 - offset) / 12);
    const int pitchClass = offset - octave * 12;
    return juce::String (NoteNames[pitchClass]) + juce::String (octave);
}

bool isTripletTimeSignature (int index)
{
    return tableText (TimeSignatureNames, index).contains ("Tri");
}
