/*
 * Checks the fixed texts for MIDI controllers and the table that sorts keyboard keys into kinds
 * and names. The keyboard state is driven through its colour mode and fret span, and both tests of
 * it walk one object through several modes, so the order of the steps matters.
 */
#include "base/ControllerNames.h"
#include "base/KSMidiKeyboardState.h"

#include <gtest/gtest.h>

// Rows past either end must give an empty text, not null, since EXPECT_STREQ tells the two apart.
TEST (ControllerNames, LearnRowsAndControllerTexts)
{
    const std::pair<int, const char*> rows[] = { { 0, "Note On Velocity" }, { 2, "Aftertouch" }, { 3, "Bend" },
                                                 { 4, "0.BankSel MSB" },    { 78, "74.Brightness" },
                                                 { 131, "127.Poly Mode On" }, { -1, "" }, { 132, "" } };
    for (const auto& [row, text] : rows)
        EXPECT_STREQ (midiLearnRowName (row), text) << row;

    // Here controller 65 is entry 66, an offset of one, while the learn rows above are offset by
    // four: controller 74 is row 78.
    EXPECT_STREQ (MidiControllerNames[66], "65.Porta On/Off");
    EXPECT_STREQ (MidiControllerKeys[66], "65.PortaOnOff");
    // Keys are the names without spaces and slashes, row for row.
    for (int r = 0; r < MidiControllerNameCount; ++r)
        EXPECT_EQ (juce::String (MidiControllerKeys[r]),
                   juce::String (MidiControllerNames[r]).removeCharacters (" /")) << r;
}

namespace
{
    // Kinds of keys first..last in the state's current mode.
    void expectKinds (const KSMidiKeyboardState& s, int first, int last, int kind)
    {
        for (int k = first; k <= last; ++k)
            EXPECT_EQ (s.keyType (k), kind) << "mode " << s.getColourMode() << " key " << k;
    }
}

TEST (KeyboardState, KindsFollowModeAndFretSpan)
{
    KSMidiKeyboardState s;
    // A new state asks for a first repaint; the flag is cleared by hand below to see which later
    // calls raise it.
    EXPECT_TRUE (s.needsRepaint.load());
    expectKinds (s, 40, 86, 1);
    expectKinds (s, 89, 96, 3);
    expectKinds (s, 100, 103, 3);
    EXPECT_EQ (s.keyType (22), 5);
    EXPECT_EQ (s.keyType (108), 5);
    EXPECT_EQ (s.keyType (38), 5);

    s.needsRepaint = false;
    s.setColourMode (0); // unchanged mode: nothing recomputed
    EXPECT_FALSE (s.needsRepaint.load());

    s.setColourMode (1);
    EXPECT_TRUE (s.needsRepaint.load());
    // Key 36 changes kind along with the mode, so a mode does not just recolour the playable
    // range.
    EXPECT_EQ (s.keyType (36), 2);
    EXPECT_EQ (s.keyType (60), 4);
    EXPECT_EQ (s.keyType (80), 5);

    s.setColourMode (2);
    expectKinds (s, 40, 83, 1);
    expectKinds (s, 84, 86, 5);
    EXPECT_EQ (s.keyType (89), 3); // other kinds of layout 0 stay

    s.setColourMode (3);
    // The marked keys run from 40 to 40 plus the span: up to 50 here, and up to 58 once the span
    // is 18.
    expectKinds (s, 40, 50, 2);
    expectKinds (s, 51, 86, 1);
    s.needsRepaint = false;
    s.setFretSpan (18);
    EXPECT_TRUE (s.needsRepaint.load());
    expectKinds (s, 40, 58, 2);
    expectKinds (s, 59, 86, 1);

    s.setColourMode (0);
    s.needsRepaint = false;
    s.setFretSpan (10); // nothing visible changes outside mode 3
    EXPECT_FALSE (s.needsRepaint.load());
    expectKinds (s, 40, 86, 1);

    s.setColourMode (7);
    // A mode without a layout gives kind 5 to every key from 23 to 107.
    expectKinds (s, 23, 107, 5);
}

TEST (KeyboardState, KeyNamesFollowStrumMode)
{
    KSMidiKeyboardState s;
    EXPECT_EQ (s.keyName (37), "CapoForceC_ZUNO");
    EXPECT_EQ (s.keyName (60), "");
    EXPECT_EQ (s.keyName (22), "");
    EXPECT_EQ (s.keyName (108), "");
    s.setColourMode (1);
    // The same key has another name in mode 1, and a key can have a name in one mode only, as key
    // 60 shows.
    EXPECT_EQ (s.keyName (37), "StrumChord2");
    EXPECT_EQ (s.keyName (60), "StrumPlaySEQ1");
    EXPECT_EQ (s.keyName (31), "");
}
