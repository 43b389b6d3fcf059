/*
 * Checks small tab helpers against fixed results: note names and string labels, harmonic pitches,
 * weighted random picks and a sine oscillator. The label test swaps JUCE's global translation
 * mappings and puts them back, and the pick test rewinds the shared KSRandom sequence to its seeds
 * so that the draws can be predicted.
 */
#include "base/KSTranslations.h"
#include "engine/KSRandom.h"
#include "tab/KSTabHelpers.h"

#include <gtest/gtest.h>


TEST (TabHelpers, NoteNames)
{
    // The octave is note / 12 - 2, so 60 gives 5 - 2 = 3 and 21 gives 1 - 2 = -1.
    const std::pair<int, const char*> cases[] = { { 60, "C3" },  { 127, "G8" }, { 21, "A-1" }, { 24, "C0" },
                                                  { 23, "B-1" }, { 12, "C-1" }, { 13, "C#-1" }, { 0, "C-2" } };
    for (const auto& [note, name] : cases)
        EXPECT_EQ (noteNameFromMidiNote (note), juce::String (name)) << note;
    EXPECT_EQ (noteNameWithNumber (60), "C3(60)");
}

TEST (TabHelpers, StringFretLabels)
{
    EXPECT_EQ (stringFretLabel (false, 43, 0, 3), "String 6, Fret 3, G1");
    EXPECT_EQ (stringFretLabel (true, 43, 0, 3), juce::String (juce::CharPointer_UTF8 ("6\xe5\xbc\xa6, 3\xe5\x93\x81, G1")));

    // Other languages word it through the translations.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (KSTranslations::embeddedText (2), true));
    const juce::String japanese (juce::CharPointer_UTF8 ("6\xe5\xbc\xa6\xe3\x80\x81"
                                                         "3\xe3\x83\x95\xe3\x83\xac\xe3\x83\x83\xe3\x83\x88\xe3\x80\x81G1"));
    EXPECT_EQ (stringFretLabel (false, 43, 0, 3), japanese);
    // The mappings are global and would otherwise translate the labels of later tests.
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}

TEST (TabHelpers, HarmonicNotes)
{
    // Against standard tuning (40, 50 and 64 for strings 0, 2 and 5), fret 12 adds 12, fret 7 adds
    // 19 and fret 4 adds nothing.
    EXPECT_EQ (harmonicNote (0, 12), 52);
    EXPECT_EQ (harmonicNote (5, 7), 83);
    EXPECT_EQ (harmonicNote (2, 4), 50);
}

TEST (TabHelpers, WeightedPicks)
{
    KSRandom::reseed();
    const int single[] = { 0, 5, 0 };
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ (pickWeightedRandom (3, single), 1);

    // Weights 1, 1 follow the parity of the next value of the sequence.
    const int even[] = { 1, 1 };
    for (int i = 0; i < 20; ++i)
    {
        // A private copy of the sequence runs beside the shared one. For i = 3 both move on 53
        // values, and the 54th decides the pick.
        uint32_t x = KSRandom::seedX, y = KSRandom::seedY, z = KSRandom::seedZ;
        KSRandom::reseed();
        for (int k = 0; k < 50 + i; ++k)
            KSRandom::step (x, y, z);
        for (int k = 0; k < 50 + i; ++k)
            KSRandom::next();
        const uint32_t expected = KSRandom::step (x, y, z);
        EXPECT_EQ (pickWeightedRandom (2, even), (int) (expected % 2u));
    }

    // A zero total picks 0 and still moves the sequence on.
    const int zeros[] = { 0, 0, 0 };
    KSRandom::reseed();
    EXPECT_EQ (pickWeightedRandom (3, zeros), 0);
    EXPECT_EQ (pickWeightedRandom (0, zeros), 0);
    // Each zero-total pick used one value, even with a count of 0, so this is the third.
    const uint32_t third = KSRandom::next();
    uint32_t x = KSRandom::seedX, y = KSRandom::seedY, z = KSRandom::seedZ;
    KSRandom::step (x, y, z);
    KSRandom::step (x, y, z);
    EXPECT_EQ (third, KSRandom::step (x, y, z));
}

TEST (TabHelpers, SineOscillator)
{
    KSSineOscillator still;
    still.phase = 1.0;
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ (still.nextSample(), std::sin (1.0f));

    KSSineOscillator osc;
    // A quarter turn per sample: the fifth sample is back at 0, and without wrapping the phase
    // would end at 2.5 pi.
    osc.increment = juce::MathConstants<double>::twoPi / 4.0;
    const float expected[] = { 0.0f, 1.0f, 0.0f, -1.0f, 0.0f };
    for (float e : expected)
        EXPECT_NEAR (osc.nextSample(), e, 1.0e-6f);
    EXPECT_LT (osc.phase, osc.period);
}
