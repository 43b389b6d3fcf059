/*
 * Builds label text from MIDI notes, finds harmonic pitches, draws weighted picks and steps a
 * sine. The numbered name and the string label both build on the plain note name, so a change
 * there shows in all three. Both picks run through one routine that takes an already drawn value.
 */
#include "tab/KSTabHelpers.h"

#include "base/KSTranslations.h"
#include "base/MusicalVocabulary.h"
#include "engine/KSChord.h"
#include "engine/KSRandom.h"

#include <cmath>

namespace
{
    struct HarmonicInterval
    {
        int fret;
        int semitones;
    };
    constexpr HarmonicInterval naturalHarmonics[] = { { 3, 31 }, { 5, 24 }, { 7, 19 }, { 9, 28 }, { 12, 12 } };

    // C++ division truncates toward zero, this rounds down: note 23 gives floorDiv (-1, 12) = -1,
    // where plain division would put it in octave 0 beside note 24.
    int floorDiv (int a, int b) noexcept
    {
        const int q = a / b;
        return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
    }
}

juce::String noteNameFromMidiNote (int note)
{
    const int pitchClass = ((note - 24) % 12 + 12) % 12;
    const int octave = floorDiv (note - 24, 12);
    return juce::String (NoteNames[pitchClass]) + juce::String (octave);
}

juce::String noteNameWithNumber (int note)
{
    return noteNameFromMidiNote (note) + "(" + juce::String (note) + ")";
}

juce::String stringFretLabel (bool chinese, int note, int string, int fret)
{
    const juce::String number (6 - string);
    if (chinese)
        return number + juce::String (juce::CharPointer_UTF8 ("\xe5\xbc\xa6, ")) + juce::String (fret)
               + juce::String (juce::CharPointer_UTF8 ("\xe5\x93\x81")) + ", " + noteNameFromMidiNote (note);
    return KSTranslations::translateWith ("String %1, Fret %2, %3",
                                          { number, juce::String (fret), noteNameFromMidiNote (note) });
}

int harmonicNote (int string, int fret) noexcept
{
    if (string < 0 || string >= KSChord::numStrings)
        return 0;
    int interval = 0;
    // A fret outside the table leaves the interval at 0, which gives the open note.
    for (const auto& h : naturalHarmonics)
        if (h.fret == fret)
            interval = h.semitones;
    return KSChord::openStringNotes[string] + interval;
}

int pickWeightedRandom (int count, const int* weights) noexcept
{
    return pickWeightedIndex (KSRandom::next(), count, weights);
}

int pickWeightedIndex (uint32_t r, int count, const int* weights) noexcept
{
    if (count <= 0 || weights == nullptr)
        return 0;
    uint32_t total = 0;
    // Negative weights count as 0 here and in the loop below; the two sums must agree for the pick
    // to land.
    for (int i = 0; i < count; ++i)
        total += (uint32_t) juce::jmax (0, weights[i]);
    if (total == 0)
        return 0;
    const uint32_t pick = r % total;
    uint32_t running = 0;
    for (int i = 0; i < count; ++i)
    {
        // Weights { 1, 0, 3 } total 4: pick 0 gives index 0, picks 1 to 3 give index 2. The strict
        // comparison keeps a zero weight from being chosen.
        running += (uint32_t) juce::jmax (0, weights[i]);
        if (running > pick)
            return i;
    }
    return count - 1;
}

float KSSineOscillator::nextSample() noexcept
{
    // The sample is taken before the step, so the first one is the sine of the starting phase.
    const float out = std::sin ((float) phase);
    phase += increment;
    if (period > 0.0)
        while (phase >= period)
            phase -= period;
    return out;
}
