/*
 * Drives parameter rows by index on a fully prepared processor and checks what arrives in the
 * engine, effects, amp rack, chord slots, strummer and sequencer. A change goes through the list's
 * dispatcher; engine and effect values can be read back straight after it, while the amp rack
 * applies its values only when a block is processed, so amp checks call runAmpBlock first. Getters
 * with "Requested" in their name show the posted state before that block. Later tests cover rows
 * that write other rows, out-of-range indices, and which thread may rebuild the voice pool.
 */
#include "tests/params/DispatchFixture.h"
#include "tests/support/AllocationCounter.h"

#include "engine/KSSequencer.h"
#include "engine/KSStrummer.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
    // Uses EXPECT rather than ASSERT because googletest's fatal assertions need a void function.
    // If the copy fails, the test is marked failed but still goes on with whatever the chord
    // holds.
    KSChord currentChordOf (const KSStrummer& strummer)
    {
        KSChord chord;
        EXPECT_TRUE (strummer.copyCurrentChord (chord));
        return chord;
    }
}


// Runs a table of changes on one processor without resetting it between entries, so a row keeps
// its value for the entries after it. Chord index 11 relies on this: it can only turn the page
// back because index 13 turned it first.
TEST_F (DispatchTest, ChangesReachWhatUsesThem)
{
    auto& amp = Zuno3ProcessorAccess::ampModule (processor);
    auto& fx = Zuno3ProcessorAccess::fxModule (processor);
    auto& engine = Zuno3ProcessorAccess::engine (processor);

    // The lambdas capture the test's locals by reference, so the table must not outlive the test
    // body.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::function<void()> check;
    };

    // Worked values: a pan of -50 leaves the right side 1 - 50/100 = 0.5. A bend of 0.5 over a
    // range of 2 is one semitone, a ratio of 2^(1/12), about 1.0595. A DI delay of 5 ms at 44.1
    // kHz is 220.5 samples and is cut to 220. Where a value is limited on its way, as with the
    // voice count and the delay grid, the row still reads back what was set.
    const Case cases[] = {
        { "pan -50 halves the right side", [&] { set (3, -50.0f); },
          [&] { EXPECT_FLOAT_EQ (list().panLeftGain.get(), 1.0f); EXPECT_FLOAT_EQ (list().panRightGain.get(), 0.5f); } },
        { "pan 50 halves the left side", [&] { set (3, 50.0f); },
          [&] { EXPECT_FLOAT_EQ (list().panLeftGain.get(), 0.5f); EXPECT_FLOAT_EQ (list().panRightGain.get(), 1.0f); } },
        { "doubling width in ms becomes seconds", [&] { set (8, 20.0f); },
          [&] { EXPECT_FLOAT_EQ (fx.haasDelay.getLengthSeconds(), 0.02f); } },
        { "pitch bend over the bend range", [&] { set (317, 2.0f); set (16, 0.5f); },
          [&] { EXPECT_NEAR (engine.pitchBendRatio, std::pow (2.0f, 1.0f / 12.0f), 1.0e-4f); } },
        { "master tune", [&] { set (419, 442.0f); }, [&] { EXPECT_EQ (engine.masterTune, 442); } },
        { "max voices 1 gives 2", [&] { set (420, 1.0f); },
          [&] { EXPECT_EQ (engine.getMaxVoices(), 2); EXPECT_EQ (get (420), 1.0f); } },
        { "max voices 300 gives 256", [&] { set (420, 300.0f); }, [&] { EXPECT_EQ (engine.getMaxVoices(), 256); } },
        { "chord index 13 turns the page", [&] { set (409, 13.0f); }, [&] { EXPECT_EQ (get (410), 1.0f); } },
        { "chord index 11 turns it back", [&] { set (409, 11.0f); }, [&] { EXPECT_EQ (get (410), 0.0f); } },
        { "compressor threshold redraws the curve", [&] { set (53, 4.0f); set (52, -20.0f); },
          [&] {
              EXPECT_FLOAT_EQ (fx.compressor.getThreshold(), -20.0f);
              EXPECT_FLOAT_EQ (fx.compressor.getRatio(), 4.0f);
              // A signal at 0 dB is 20 dB over the threshold, and a ratio of 4 takes 20 x (1 -
              // 1/4) = 15 dB off it. The expected offset is half of that, with a negative sign.
              EXPECT_DOUBLE_EQ (fx.compressor.getAutoGainOffsetDb(), -7.5);
          } },
        { "EQ band gain reaches its band", [&] { set (89, 3.0f); },
          [&] { EXPECT_FLOAT_EQ (fx.eq.getBandSettings (3).gainDb, 3.0f); } },
        { "EQ upper band-pass edge reaches its band", [&] { set (121, 9000.0f); },
          [&] { EXPECT_FLOAT_EQ (fx.eq.getBandSettings (3).frequencyEx, 9000.0f); } },
        { "EQ switch", [&] { set (60, 1.0f); }, [&] { EXPECT_TRUE (fx.eq.isOn.load()); } },
        { "delay tap pan", [&] { set (158, 10.0f); },
          [&] { EXPECT_FLOAT_EQ (fx.delay.tap (2).getPan(), 10.0f); EXPECT_FLOAT_EQ (fx.delay.tap (3).getPan(), 0.0f); } },
        { "delay grid beyond its table stays inside", [&] { set (127, 99.0f); },
          [&] { EXPECT_EQ (fx.delay.tap (5).getGrid(), 17); EXPECT_EQ (get (127), 99.0f); } },
        { "reverb predelay in samples at 44.1 kHz", [&] { set (197, 10.0f); },
          [&] { EXPECT_EQ (fx.reverb.getPreDelaySamples(), 440); } },
        { "reverb response type 4 is the user's", [&] { set (195, 4.0f); },
          [&] { EXPECT_EQ (fx.reverb.getIRType(), 4); EXPECT_EQ (get (195), 4.0f); } },
        { "amp off", [&] { set (202, -1.0f); runAmpBlock(); },
          [&] { EXPECT_FALSE (amp.isEnabledRequested()); EXPECT_FALSE (amp.isOn()); } },
        { "cabinet pan", [&] { set (290, -50.0f); runAmpBlock(); },
          [&] { EXPECT_FLOAT_EQ (amp.getMic1().getRightTarget(), 0.5f); } },
        { "DI delay in samples", [&] { set (293, 5.0f); runAmpBlock(); },
          [&] { EXPECT_EQ (amp.getDI().getDelaySamples(), 220); } },
        { "mic 2 inverted", [&] { set (301, 1.0f); runAmpBlock(); },
          [&] { EXPECT_FLOAT_EQ (amp.getMic2().getSignTarget(), -1.0f); } },
        { "room gain", [&] { set (297, 1.5f); runAmpBlock(); },
          [&] { EXPECT_FLOAT_EQ (amp.getRoom().getTargetGain(), 1.5f); } },
        { "cabinet type moves both microphones", [&] { set (289, 3.0f); runAmpBlock(); },
          [&] {
              // The entries lie in blocks of eight per cabinet type, so type 3 starts at 24 and
              // the expected entry is 25 for both microphones.
              EXPECT_EQ (amp.getMic1().getCabinet().getSelectedEntry(), 3 * 8 + 1);
              EXPECT_EQ (amp.getMic2().getCabinet().getSelectedEntry(), 3 * 8 + 1);
          } },
        { "JC120 distortion takes its code and value", [&] { set (232, 5.0f); runAmpBlock(); },
          [&] {
              // A cast to a reference throws std::bad_cast if the slot holds another model, so a
              // wrong amp index ends the test here instead of giving a null pointer.
              auto& model = dynamic_cast<KSGuitarAmpJC120&> (amp.getModel (KSGuitarAmpModule::jc120));
              // The row's 5 arrives as a drive of 0.4, and the same change also switches the
              // distortion on.
              EXPECT_FLOAT_EQ (model.zentor.getDrive(), 0.4f);
              EXPECT_TRUE (model.distortionSwitch.isEnabled());
          } },
        { "a NaN becomes the row's default", [&] { set (2, std::nanf ("")); }, [&] { EXPECT_FLOAT_EQ (get (2), 0.9f); } },
    };

    for (const auto& c : cases)
    {
        // Names the entry in each failure message, as every entry fails on the same few source
        // lines otherwise.
        SCOPED_TRACE (c.what);
        c.act();
        c.check();
    }
}

// Selecting an amp model also decides whether a pedal is on, which one it is and how its knobs
// stand, and the pedal rows are rewritten to match.
TEST_F (DispatchTest, AmpTypeLinksThePedals)
{
    auto& amp = Zuno3ProcessorAccess::ampModule (processor);

    // The pedal is switched on first, so that finding it off afterwards can only come from
    // selecting type 3.
    set (445, 1.0f);
    set (203, 3.0f);
    EXPECT_EQ (amp.getCurrentAmp(), 3);
    EXPECT_FALSE (amp.isPedalOnRequested());
    EXPECT_FALSE (list().isOn (445));

    // These two rows are set while type 3 is still selected; they take effect on the pedal when
    // type 6 is chosen below.
    set (265, 1.0f);
    set (285, 0.0f);
    set (203, 6.0f);
    EXPECT_TRUE (amp.isPedalOnRequested());
    EXPECT_EQ (amp.getRequestedPedal(), KSGuitarAmpModule::hm2Pedal);
    // Up to here only the request has changed. The selectors of the amp and the pedal module move
    // when the rack processes a block.
    runAmpBlock();
    EXPECT_EQ (amp.getAmpSelector().getCurrent(), 6);
    EXPECT_EQ (amp.getPedalModule().getSelector().getCurrent(), KSGuitarAmpModule::hm2Pedal);
    // The knob in the pedal and its row must agree: both the pedal's knob 0 and row 460 hold 10.
    EXPECT_FLOAT_EQ (amp.getPedalModule().getPedal (KSGuitarAmpModule::hm2Pedal).getKnob (0), 10.0f);
    EXPECT_EQ (get (460), 10.0f);
    EXPECT_EQ (get (461), 5.0f);
    EXPECT_EQ (get (451), 3.0f);
    EXPECT_TRUE (list().isOn (450));

    // The 65T's drive knob drives the Champ pedal only while the 65T is selected.
    set (213, 10.0f);
    // Type 6 is still selected, so the change to row 213 is stored without touching row 452.
    EXPECT_EQ (get (452), 0.0f);
    // Row 213 already holds 10, so the value set after the selection is an equal one. The pedal
    // row has to read 10 once both steps are done.
    set (203, 1.0f);
    set (213, 10.0f);
    EXPECT_FLOAT_EQ (get (452), 10.0f);
}

// Follows two knobs and a switch of one model through three situations: another model selected,
// the moment of selection, and changes made while it is selected.
TEST_F (DispatchTest, DelightFeedsTheChampPedalOnlyWhileSelectedAndOnSelection)
{
    auto& amp = Zuno3ProcessorAccess::ampModule (processor);
    auto& champ = amp.getPedalModule().getPedal (KSGuitarAmpModule::champPedal);
    constexpr int ampType = 203, reverb = 222, speed = 223, preDrive = 225, champDrive = 452, champLevel = 453;

    // Another model selected: the knobs are only stored.
    set (ampType, 3.0f);
    // The present values are remembered instead of assumed, since the check is that they do not
    // move, whatever they are.
    const float driveBefore = get (champDrive), levelBefore = get (champLevel);
    set (reverb, 10.0f);
    set (speed, 5.5f);
    set (preDrive, 1.0f);
    EXPECT_EQ (get (reverb), 10.0f);
    EXPECT_EQ (get (champDrive), driveBefore);
    EXPECT_EQ (get (champLevel), levelBefore);
    EXPECT_FALSE (amp.isPedalOnRequested());

    // Selecting "65 Delight" applies them.
    set (ampType, 2.0f);
    runAmpBlock();
    EXPECT_TRUE (amp.isPedalOnRequested());
    EXPECT_EQ (amp.getRequestedPedal(), KSGuitarAmpModule::champPedal);
    // Both come from the values stored while another model was selected: 10 gives (10 - 1) / 9 x
    // 10 = 10 and 5.5 gives (5.5 - 1) / 9 x 10 = 5.
    EXPECT_FLOAT_EQ (get (champDrive), 10.0f);
    EXPECT_FLOAT_EQ (get (champLevel), 5.0f);
    EXPECT_FLOAT_EQ (champ.getKnob (0), 10.0f);
    EXPECT_FLOAT_EQ (champ.getKnob (1), 5.0f);

    // While selected, each change goes through at once: (v - 1) / 9 x 10.
    struct Case
    {
        int row;
        float value, expected;
    };
    // Covers the bottom, middle and top of each knob. The order makes each entry differ from the
    // value before it in the same row, so a change that was not passed on would show.
    const Case cases[] = { { reverb, 1, 0 }, { reverb, 5.5f, 5 }, { reverb, 10, 10 },
                           { speed, 1, 0 },  { speed, 10, 10 },   { speed, 5.5f, 5 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "row " << c.row << " value " << c.value);
        set (c.row, c.value);
        runAmpBlock();
        // The reverb row feeds the pedal's knob 0 and row 452, the speed row its knob 1 and row
        // 453.
        const int knob = c.row == reverb ? 0 : 1;
        EXPECT_NEAR (get (knob == 0 ? champDrive : champLevel), c.expected, 1e-5f);
        EXPECT_NEAR (champ.getKnob (knob), c.expected, 1e-5f);
    }
    // Needs no amp block, because the request changes as soon as the row is set.
    set (preDrive, -1.0f);
    EXPECT_FALSE (amp.isPedalOnRequested());

    // The model's own knobs and bright switch reach it by row.
    auto& delight = dynamic_cast<KSGuitarAmp65Delux&> (amp.getModel (KSGuitarAmpModule::delux65));
    // The volume row at 10 ends at +12 dB, and the bass row at 1, the bottom of its travel here,
    // at -18 dB.
    set (217, 10.0f);
    set (220, 1.0f);
    set (221, 1.0f);
    runAmpBlock();
    EXPECT_NEAR (delight.volume.getGain().getGainDecibels(), 12.0f, 1e-4f);
    EXPECT_NEAR (delight.bass.shelf.getGainDb(), -18.0f, 1e-4f);
    EXPECT_TRUE (delight.preEQ.isBright());
}

// The selected channel and that channel's own mode together choose the pre-drive: one of two
// pedals, or none. Each of the three channels has a separate mode row.
TEST_F (DispatchTest, MetalTrebleChannelAndModeSwitchThePreDrive)
{
    auto& amp = Zuno3ProcessorAccess::ampModule (processor);
    auto& triple = dynamic_cast<KSGuitarAmpTriple&> (amp.getModel (KSGuitarAmpModule::triple));
    constexpr int channelRow = 243, ch1Mode = 264, ch2Mode = 263, ch3Mode = 262, onRow = 448, typeRow = 449;
    constexpr int tone808 = 457, drive808 = 458, level808 = 459, hm2Dist = 460, hm2Level = 461, hm2Bass = 462,
                  hm2Treble = 463;

    // The type row is left as it was when the pre-drive goes off.
    struct Case
    {
        // A pedal of -1 stands for no pre-drive; the loop then skips the checks of pedal and
        // knobs.
        int channel, modeRow, mode;
        bool on;
        int pedal;
        float typeValue;
    };
    // Each entry sets the channel first and the mode second, and both steps can write the type
    // row. The fifth entry shows it: the entry before leaves 2, yet 3 is expected with the
    // pre-drive off. Switching to the third channel applies the mode stored for it and writes 3,
    // then mode 2 turns the pre-drive off and leaves that 3 in place.
    const Case cases[] = {
        { 0, ch1Mode, 0, true, KSGuitarAmpModule::pedal808, 2 },
        { 0, ch1Mode, 1, false, -1, 2 },
        { 1, ch2Mode, 0, true, KSGuitarAmpModule::hm2Pedal, 3 },
        { 1, ch2Mode, 1, true, KSGuitarAmpModule::pedal808, 2 },
        { 2, ch3Mode, 2, false, -1, 3 },
        { 2, ch3Mode, 0, true, KSGuitarAmpModule::hm2Pedal, 3 },
    };

    // The model has to be selected before the loop, as its channel and mode rows act on the
    // pre-drive through it.
    set (203, 5.0f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "channel " << c.channel + 1 << " mode " << c.mode);
        set (channelRow, (float) c.channel);
        set (c.modeRow, (float) c.mode);
        runAmpBlock();
        // The model itself must have followed as well, and not just the pedal rows; this is why a
        // block runs before the checks.
        EXPECT_EQ (triple.getChannelIndex(), c.channel);
        EXPECT_EQ (triple.getChannel (c.channel).getModeIndex(), c.mode);
        EXPECT_EQ (amp.isPedalOnRequested(), c.on);
        EXPECT_EQ (list().isOn (onRow), c.on);
        EXPECT_EQ (get (typeRow), c.typeValue);
        // The knob rows are checked only with a pedal on. Choosing a pedal writes a fixed set of
        // knob values, so those a user had there are replaced.
        if (c.pedal == KSGuitarAmpModule::pedal808)
        {
            EXPECT_EQ (amp.getRequestedPedal(), c.pedal);
            EXPECT_EQ (get (tone808), 5.0f);
            EXPECT_EQ (get (drive808), 10.0f);
            EXPECT_EQ (get (level808), 5.0f);
            // Knob 1 of this pedal is the one behind the drive row, which has just been checked to
            // hold 10.
            EXPECT_FLOAT_EQ (amp.getPedalModule().getPedal (c.pedal).getKnob (1), 10.0f);
        }
        else if (c.pedal == KSGuitarAmpModule::hm2Pedal)
        {
            EXPECT_EQ (amp.getRequestedPedal(), c.pedal);
            EXPECT_EQ (get (hm2Dist), 10.0f);
            EXPECT_EQ (get (hm2Level), 5.0f);
            EXPECT_EQ (get (hm2Bass), 0.0f);
            EXPECT_EQ (get (hm2Treble), 0.0f);
        }
    }

    // Selecting the model with channel 1 on Clean writes the pre-drive off.
    set (203, 4.0f);
    // Channel and mode are changed under model 4, then the pre-drive is turned on by hand.
    // Selecting model 5 must therefore write it off itself; without the hand-set on, an earlier
    // off could pass for it.
    set (channelRow, 0.0f);
    set (ch1Mode, 1.0f);
    set (onRow, 1.0f);
    set (203, 5.0f);
    EXPECT_FALSE (amp.isPedalOnRequested());
    EXPECT_FALSE (list().isOn (onRow));
}

// A solo on mic 1 is carried out through the mute rows of the other sources, so their earlier
// state has to be kept somewhere and given back when the solo ends.
TEST_F (DispatchTest, CabinetSoloMutesTheOthersAndClearingRestoresTheirMutes)
{
    auto& amp = Zuno3ProcessorAccess::ampModule (processor);
    set (438, -1.0f); // mic 2 audible
    set (439, 1.0f);  // room muted by the user
    set (432, 1.0f);
    // While the solo lasts, all three rows read as muted, whether they were muted before or not.
    for (int k : { 438, 439, 440 })
        EXPECT_TRUE (list().isOn (k)) << k;
    runAmpBlock();
    EXPECT_TRUE (amp.getMic1().isOn());
    EXPECT_FALSE (amp.getMic2().isOn());

    // Each mute returns to its own earlier state: row 438 was off and goes off, row 439 was on and
    // stays on. Simply clearing all of them would lose the user's mute.
    set (432, -1.0f);
    EXPECT_FALSE (list().isOn (438));
    EXPECT_TRUE (list().isOn (439));
    runAmpBlock();
    EXPECT_TRUE (amp.getMic2().isOn());
    EXPECT_FALSE (amp.getRoom().isOn());
}

// A chord normally takes its frets from the voicing table when its root, type or position changes.
// Two markers, position 3 and type 41, say that the frets are the user's, and then these changes
// must leave them alone.
TEST_F (DispatchTest, HandSetFretsSurviveTheRowsThatMarkThem)
{
    const int handFrets[6] = { -1, 5, 7, 5, 8, -1 };
    struct Case
    {
        const char* what;
        int markRow;   // the row that marks the frets as set by hand
        float markValue;
        int type, variation;
    };
    // The first entry marks by position and keeps type 0, the second marks by type and keeps
    // position 1, so each marker is tried without the other.
    const Case cases[] = {
        { "position 3 over variation 0", 382, 3.0f, 0, 3 },
        { "user type over variation 1", 357, 41.0f, 41, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Takes the slot back to an unmarked chord first. The row that is not the marker gets its
        // final value here, before the frets are written, since changing it later could replace
        // them.
        set (357, 0.0f);
        set (382, c.markRow == 357 ? (float) c.variation : 0.0f);
        set (332, 0.0f);
        // This is a reference into the bank, so the copy below edits the live slot without going
        // through the dispatcher.
        auto& chord = list().chordSlots[0];
        std::copy (std::begin (handFrets), std::end (handFrets), chord.frets);
        // Set by hand so that the false expected further down must come from the two row changes.
        list().chordBank.saved = true;

        set (c.markRow, c.markValue);
        set (332, 2.0f); // a new root keeps hand-set frets
        EXPECT_EQ (chord.type, c.type);
        EXPECT_EQ (chord.variation, c.variation);
        EXPECT_EQ (chord.root, 2);
        // The bass is expected to follow the new root, although only the root row was set.
        EXPECT_EQ (chord.bass, 2);
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (chord.frets[s], handFrets[s]) << s;
        EXPECT_FALSE (list().chordBank.saved); // a user's change after prepare
    }

    // Back to a table position: the row's frets return.
    set (382, 0.0f);
    set (357, 0.0f);
    // The table has 36 rows per type, which is 12 roots with 3 positions each. Type 0, root 2,
    // position 0 is row 0 + 6 + 0 = 6. With just three positions in the table, 3 is free to mark
    // hand-set frets.
    const int* row = KSChord::voicingRow (0 * 36 + 2 * 3 + 0);
    for (int s = 0; s < 6; ++s)
        EXPECT_EQ (list().chordSlots[0].frets[s], row[s]) << s;
}

// A change of the transposition moves the chords by the difference between the old and the new
// value, and both roots and frets have to wrap within an octave.
TEST_F (DispatchTest, TransposingMovesRootsAndHandSetFrets)
{
    // The starting values are set with this flag up, and it is lowered before the step under test,
    // which has to act as a user's change.
    list().applyingPreset = true;
    set (29, 10.0f);
    set (332, 4.0f);
    set (357, 41.0f); // slot 0 holds user frets
    list().applyingPreset = false;
    list().chordSlots[0].frets[0] = 0;
    list().chordSlots[0].frets[1] = -1;

    set (29, 1.0f);
    // From 10 to 1 is -9, and 4 - 9 = -5 wraps by 12 to 7.
    EXPECT_EQ (get (332), 7.0f); // nine steps down from 4
    // The fret wraps in the same way: 0 - 9 = -9, plus 12 gives 3. A fret of -1 is no position on
    // the neck and must not be moved.
    EXPECT_EQ (list().chordSlots[0].frets[0], 3);
    EXPECT_EQ (list().chordSlots[0].frets[1], -1);
    EXPECT_EQ (get (29), 1.0f);
}

// While the riffer plays, rows 314 and 315 are held at 0 and the user's values are kept aside.
// They must come back on stopping and must not be lost if the state is saved in between.
TEST_F (DispatchTest, RifferPlayParksPlayModeAndGivesItBack)
{
    set (314, 3.0f);
    set (315, 2.0f);
    set (414, 1.0f);
    EXPECT_EQ (get (314), 0.0f);
    EXPECT_EQ (get (315), 0.0f);

    // The state keeps the user's values while the riffer has them parked.
    const auto state = list().createStateXml();
    // The live rows read 0 at this point, so a document written straight from them would store 0
    // for both.
    for (auto* p : state->getChildWithTagNameIterator ("Parameter"))
    {
        if (p->getIntAttribute ("Index") == 314)
        {
            EXPECT_EQ (p->getStringAttribute ("Value"), "3");
        }
        if (p->getIntAttribute ("Index") == 315)
        {
            EXPECT_EQ (p->getStringAttribute ("Value"), "2");
        }
    }

    set (414, -1.0f);
    EXPECT_EQ (get (314), 3.0f);
    EXPECT_EQ (get (315), 2.0f);
}

// Tries the three ways into the parameters, the list, the notifying setter and the control setter,
// with indices below and far above the rows. Comparing whole documents shows a write into any row
// that the state holds.
TEST_F (DispatchTest, OutOfRangeIndicesChangeNothing)
{
    const auto before = list().createStateXml()->toString();
    for (int index : { -1, -100, 475, 100000 })
    {
        set (index, 1.0f);
        processor.setParameterNotifying (index, 1.0f, true);
        processor.setParameterFromControl (index, 1.0f, nullptr);
    }
    EXPECT_EQ (list().createStateXml()->toString(), before);
}

// Host automation and internal commands set parameters on the audio thread
// while voices sound: nothing there allocates or frees, and the voice pool is
// rebuilt on the message thread.
TEST_F (SoundingDispatchTest, OnTheAudioThreadParameterChangesAllocateNothingAndThePoolWaits)
{
    // Fatal, because without the generated instrument no voice would sound and the rest would
    // prove nothing.
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    const int voicesBefore = Zuno3ProcessorAccess::engine (processor).getMaxVoices();
    juce::MidiBuffer chord, none;
    for (int note : { 45, 52, 57 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
    // Room is reserved ahead, so that handling the empty buffer in the counted part has no reason
    // to grow it.
    none.ensureSize (1024);

    // Starts at 1 so that the check for zero fails if the function below never gets to its end.
    size_t heapCalls = 1;
    float before = 0.0f, after = 0.0f;
    runOnAudioThread ([&] {
        before = block (chord);
        // Counting starts after the first block, so whatever starting the notes costs is left out;
        // the parameter changes and the block after them are counted.
        AllocationCounter counter;
        // Gives the rows a spread of plain values: row 6 gets 1 as a multiple of three, row 5 gets
        // 0.25 x (5 % 4) = 0.25.
        for (int i = 0; i < KFGParameterList::numParameters; ++i)
            if (i != 411 && i != 409) // slot and page changes renotify through the processor only
                list().setParameterValue (i, i % 3 == 0 ? 1.0f : 0.25f * (float) (i % 4));
        // The loop has already set this row to 1, as 420 is a multiple of three. The last request
        // is the one that must win when the pool is rebuilt.
        list().setParameterValue (420, 100.0f);
        list().setParameterValue (9, 1.0f);
        after = block (none);
        // Read while the counter is still alive and before the function returns, so that the
        // test's own work afterwards is not counted.
        heapCalls = counter.heapCalls();
    });

    EXPECT_GT (before, 0.01f) << "voices sound";
    EXPECT_EQ (heapCalls, 0u);
    // With so many rows changed at once the level can be anything, so the block is only required
    // to hold no broken numbers.
    EXPECT_TRUE (std::isfinite (after));
    // Still the old count: on the audio thread the change was noted as pending and the pool left
    // alone.
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).getMaxVoices(), voicesBefore);
    ASSERT_TRUE (list().hasPendingStructuralWork());
    // Does on this thread what was put off, and only then does the new count appear.
    list().runPendingStructuralWork();
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).getMaxVoices(), 100);
}

// The same row set on any other thread (a host's state thread among them)
// rebuilds the pool at once, so no timer cuts the notes that follow.
TEST_F (DispatchTest, OffTheAudioThreadThePoolIsRebuiltAtOnce)
{
    std::thread hostThread ([&] { list().setParameterValue (420, 64.0f); });
    // Joining first makes the thread's writes visible here, so reading the engine afterwards is no
    // race.
    hostThread.join();
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).getMaxVoices(), 64);
    EXPECT_FALSE (list().hasPendingStructuralWork());
}

// Builds its own strummer and sequencer on the processor's engine and hangs them into the list, so
// that it can look at the objects the rows act on.
TEST_F (DispatchTest, StrummerAndSequencerFollowTheirRows)
{
    KSStrummer strummer (Zuno3ProcessorAccess::engine (processor));
    // The tempo source always answers 120, so the sequencer does not depend on a host's play
    // position.
    KSSequencer sequencer (Zuno3ProcessorAccess::engine (processor), [] { return 120.0; });
    // The list holds plain pointers to these two locals. The processor outlives the test body, so
    // the pointers have to be cleared before the end.
    list().strummer = &strummer;
    list().sequencer = &sequencer;

    set (26, 40.0f);
    set (31, 30.0f);
    set (32, 3.0f);
    set (33, 1.0f);
    EXPECT_EQ (strummer.timeSpread.load(), 40);
    EXPECT_EQ (sequencer.getSwing(), 30);
    EXPECT_EQ (sequencer.getQuantize(), 3);
    EXPECT_EQ (sequencer.getTimeSignature(), 1);

    // The two slots get different chords, so that an equal chord also tells which slot it came
    // from.
    list().chordSlots[5].set (5, 0, 0, 5);
    list().chordSlots[23].set (11, 1, 0, 11);
    // At 0 this row makes the strummer take its chord from the selected slot, at 1 from the
    // detected chord.
    set (28, 0.0f);
    set (409, 5.0f);
    EXPECT_EQ (currentChordOf (strummer), list().chordSlots[5]);
    set (409, 99.0f); // a slot index from outside stays inside the bank
    EXPECT_EQ (currentChordOf (strummer), list().chordSlots[23]);
    set (28, 1.0f);
    EXPECT_EQ (currentChordOf (strummer), list().detectedChord);

    // Starting the sequencer stops the riffer and the tab player and turns the strum mode on.
    set (18, -1.0f);
    // Rows 413 and 18 are both expected on afterwards, though 18 was turned off just before and
    // only 413 is set here.
    set (413, 1.0f);
    EXPECT_TRUE (list().isOn (413));
    EXPECT_TRUE (list().isOn (18));
    EXPECT_FALSE (list().isOn (414));

    // The clocks are dropped while the strummer and sequencer still exist, and then the pointers
    // are cleared; both must be done before the locals are destroyed.
    Zuno3ProcessorAccess::engine (processor).dropAllClocks();
    list().strummer = nullptr;
    list().sequencer = nullptr;
}
