#pragma once

#include <juce_core/juce_core.h>

// Small helpers that live with the tab player but serve the whole plug-in:
// note names for labels, the natural-harmonic pitch, a weighted random pick
// from the shared generator and the sine step of the control module.

// "C3" for 60: octaves by floor division, so names rise with the note
// (0 is C-2, 12 is C-1, 24 is C0).
juce::String noteNameFromMidiNote (int note);
// "C3(60)".
juce::String noteNameWithNumber (int note);
// "String 6, Fret 3, G1" for engine string 0 (the lowest), fret 3, note 43;
// Chinese in its fixed wording, other languages through the translations.
juce::String stringFretLabel (bool chinese, int note, int string, int fret);
// Pitch of the natural harmonic at `fret` on engine string 0..5 in standard
// tuning; the open note where the fret has no natural harmonic.
int harmonicNote (int string, int fret) noexcept;
// An index 0..count-1 drawn by weight from the shared generator, which
// advances once whatever the weights. 0 when count is 0 or less or the
// first `count` weights sum to 0.
int pickWeightedRandom (int count, const int* weights) noexcept;
// The same pick from a value already drawn.
int pickWeightedIndex (uint32_t draw, int count, const int* weights) noexcept;

// A sine oscillator stepped once per sample; the owner sets the increment.
struct KSSineOscillator
{
    double period = juce::MathConstants<double>::twoPi;
    double phase = 0.0;
    double increment = 0.0; // radians per sample

    float nextSample() noexcept;
};
