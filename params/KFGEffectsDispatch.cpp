// The dispatcher's cases of the effects chain and the amp module, with the
// rules that keep the amp pedals and the cabinet mixer consistent.

#include "params/KFGParameterList.h"

#include "amp/KSGuitarAmpModule.h"
#include "fx/KSFxModuleV1.h"

#include <cmath>

namespace KFGEffectsDispatchDetail
{
    // The comparison is strict, so a value of exactly 0.5 counts as off.
    bool on (float value) { return value > 0.5f; }
    // Both ends belong to the range, so callers pass the last row itself and not one past it.
    bool inRange (int index, int first, int last) { return index >= first && index <= last; }

    // Rows of the pedal knobs the linked rules write.
    constexpr int champDrive = 452, champLevel = 453, deluxDrive = 455, deluxLevel = 456;
    constexpr int tone808 = 457, drive808 = 458, level808 = 459;
    constexpr int hm2Dist = 460, hm2Level = 461, hm2Bass = 462, hm2Treble = 463;

    // JC120 (226..235) and Triple / Double model codes by row; -1 where a row is a plain stage.
    int jc120Code (int index)
    {
        static constexpr int codes[] = { 0, 2, 1, 3, 4, 6, 5, 7, 8, 9 };
        // There is no bounds check here: index must lie in 226..235, which dispatchAmp tests
        // before calling. Row 227, for example, reads codes[1] and gives code 2.
        return codes[index - 226];
    }

    // Rows 245 and 253 have no model code and fall to -1. dispatchAmp sends those two to
    // setStageValue before it reaches the range that calls this, so the -1 does not get to
    // setModelParameter from there.
    int tripleCode (int index)
    {
        switch (index)
        {
            case 243: return 0;  case 264: return 1;  case 250: return 2;  case 251: return 3;
            case 252: return 4;  case 259: return 5;  case 260: return 6;  case 261: return 7;
            case 263: return 8;  case 247: return 9;  case 248: return 10; case 249: return 11;
            case 256: return 12; case 257: return 13; case 258: return 14; case 262: return 15;
            case 244: return 16; case 246: return 18; case 254: return 20; case 255: return 21;
            default: return -1;
        }
    }

    int doubleCode (int index)
    {
        // The position in this table is the code, so the order of the entries matters and must not
        // be sorted. Row 284 stands fourth and therefore has code 3. Each row from 265 to 286
        // appears once.
        static constexpr int rows[] = { 265, 268, 267, 284, 277, 275, 276, 266, 271, 270, 285,
                                        280, 278, 279, 269, 274, 273, 286, 283, 281, 282, 272 };
        for (int code = 0; code < (int) std::size (rows); ++code)
            if (rows[code] == index)
                return code;
        return -1;
    }
}

//==============================================================================
void KFGParameterList::dispatchEffects (int index, float value)
{
    using namespace KFGEffectsDispatchDetail;
    // The index is used unchecked, so the caller must pass a valid row. The value goes into the
    // row first and is read back from it, so the numeric setters below receive what the row really
    // holds. Switches are judged on the incoming value instead.
    auto* entry = parameters[(size_t) index];
    entry->setFromFloat (value);
    const float stored = entry->getValueAsFloat();
    const bool isSet = on (value);
    const int n = KSTruncateToInt (stored);

    // The row has already been stored at this point, so a change made while no effects module
    // exists is kept in the list; it just isn't forwarded.
    if (fxModule == nullptr)
        return;
    auto& fx = *fxModule;
    auto& comp = fx.compressor;

    switch (index)
    {
        case fxBypassed: fx.setFxBypass (isSet); return;
        // These two rows are only stored; nothing in the effects chain is told about them.
        case 48: case 126: return;
        case 49: comp.setAttack (stored); return;
        case 50: comp.setRelease (stored); return;
        case 51: comp.setSoftKnee (isSet); return;
        case 52: comp.setThreshold (stored); return;
        case 53: comp.setRatio (stored); return;
        case 54: comp.setRmsDetection (isSet); return;
        case 55: comp.setAutoGain (isSet); return;
        case 56: comp.setAutoRelease (isSet); return;
        case 57: comp.setMakeupDb (stored); return;
        case 58: comp.setLevelAttack (stored); return;
        case 59: comp.setLevelRelease (stored); return;
        case 60: fx.eq.setEnabled (isSet); return;
        case 61: fx.eq.setOutputGainDb (stored); return;
        case 127:
            // The grid indexes the note-length table: keep it inside.
            fx.delay.setGrid (juce::jlimit (0, 17, n));
            return;
        case 128:
            // While the delay follows the synced tempo, a new manual tempo is only stored. It
            // takes effect when sync is switched off, because the delayBpmSync case then reads row
            // 128 again.
            if (! isOn (delayBpmSync))
                fx.delay.setTempo (stored, timeSigDenominator);
            return;
        case delayBpmSync:
            // Toggling sync hands over the tempo at once in either direction: the current tempoBpm
            // when it goes on, the stored manual value of row 128 when it goes off.
            fx.delay.setTempo (isSet ? tempoBpm.load() : (double) getParameterValue (128), timeSigDenominator);
            return;
        case 130: fx.delay.setSendLevelDb (stored); return;
        case 131: fx.delay.setReverbSendLevelDb (stored); return;
        default: break;
    }

    // Sixty-four rows form eight families of eight bands. Row 79 is offset 17, which gives family
    // 2 and band 1, and controls[2] names control 1. Row 126 lies just outside and was handled
    // above.
    if (inRange (index, 62, 125))
    {
        // Families in row order and the band control each one names.
        static constexpr int controls[] = { 0, 4, 1, 2, 3, 5, 6, 7 };
        const int family = (index - 62) / 8;
        fx.eq.setBandParameter ((index - 62) % 8, controls[family], stored);
        return;
    }

    // Sixty rows form ten families of six taps. Row 150 is offset 18, which gives family 3 and tap
    // 0, and controls[3] names control 7. The divisor and the modulus must both match the family
    // size.
    if (inRange (index, 132, 191))
    {
        // Families of six in row order and the tap control each one names.
        static constexpr int controls[] = { 8, 9, 4, 7, 2, 3, 6, 5, 1, 0 };
        const int family = (index - 132) / 6;
        fx.delay.setTapParameter ((index - 132) % 6, controls[family], stored);
        return;
    }

    // While the reverb is not ready (a loader is writing its values) its
    // setters only store; the loader reloads the response once at the end.
    auto& reverb = fx.reverb;
    switch (index)
    {
        case 192: reverb.setEnabled (isSet); return;
        case 193: reverb.setBassEnabled (isSet); return;
        case 194: reverb.setTrebleEnabled (isSet); return;
        case 195: reverb.setIRType (n); return;
        case 196: reverb.setSize (n); return;
        case 197: reverb.setPreDelay (n); return;
        case 198: reverb.setBassGain (stored); return;
        case 199: reverb.setTrebleGain (stored); return;
        case 200: reverb.setVolumeDb (stored); return;
        case 201: reverb.setSendDb (stored); return;
        default: return;
    }
}

// Writes only the stored switch and does not call the effects module, so a caller that wants the
// sound to change must do that itself. Rows for which getBool returns null are skipped.
void KFGParameterList::storeFxSwitch (int index, bool on)
{
    if (auto* entry = getBool (index))
        entry->setValue (on);
}

//==============================================================================
void KFGParameterList::dispatchAmp (int index, float value)
{
    using namespace KFGEffectsDispatchDetail;
    // Storing comes before everything else, because the link rules called further down read their
    // inputs back from the rows and must see the new value.
    auto* entry = parameters[(size_t) index];
    entry->setFromFloat (value);
    const float stored = entry->getValueAsFloat();
    const bool isSet = on (value);
    const int n = KSTruncateToInt (stored);

    if (ampModule == nullptr)
        return;
    auto& amp = *ampModule;
    // Several models share one pedal slot, so the pedal rows below act only while their own model
    // is selected. The values of the other models stay in their rows; for models 0, 1, 2 and 4
    // applyAmpLinks picks up the stored pedal switch when the model is chosen.
    const int ampType = getIntValue (ampTypeIndex);

    auto champFrom = [this, &amp] (int row, int knobRow, int stage) {
        // Stretches an amp knob running from 1 to 10 onto a pedal knob running from 0 to 10: 1
        // becomes 0, 5.5 becomes 5 and 10 stays 10. The result is also written to the pedal's own
        // row, so the list and the module agree.
        const float v = (getParameterValue (row) - 1.0f) / 9.0f * 10.0f;
        parameters[(size_t) knobRow]->setFromFloat (v);
        amp.setPedalKnob (KSGuitarAmpModule::champPedal, stage, v);
    };

    switch (index)
    {
        case 202: amp.setEnabled (isSet); return;
        case ampTypeIndex:
            amp.selectAmp (juce::jlimit (0, KSGuitarAmpModule::numModels - 1, n));
            // The pedal setup depends on the model, so it is rebuilt after every selection. The
            // link rules take the type from the stored row, which already holds the new value.
            applyAmpLinks();
            return;
        case 207: if (ampType == 0) amp.setPedalOn (isSet); return;
        case 208: amp.setModelParameter (KSGuitarAmpModule::twinReverb, 0, stored); return;
        case 212: amp.setBright65T (isSet); return;
        // Models 1 and 2 both drive the champ pedal and write the same two rows, 452 and 453. The
        // type check keeps a knob of the unselected model from overwriting the settings of the
        // active one.
        case 213: if (ampType == 1) champFrom (213, champDrive, 0); return;
        case 214: if (ampType == 1) champFrom (214, champLevel, 1); return;
        case 216: if (ampType == 1) amp.setPedalOn (isSet); return;
        case 221:
            amp.set65DeluxBright (isSet);
            return;
        case 222: if (ampType == 2) champFrom (222, champDrive, 0); return;
        case 223: if (ampType == 2) champFrom (223, champLevel, 1); return;
        case 225: if (ampType == 2) amp.setPedalOn (isSet); return;
        case 236: amp.setModelParameter (KSGuitarAmpModule::jcm800, 0, stored); return;
        // This row has two roles: it is a stage value that is passed on for whichever model is
        // selected, and it also switches the pedal while model 4 is active.
        case 242:
            if (ampType == 4)
                amp.setPedalOn (isSet);
            amp.setStageValue (242, isSet ? 1.0f : 0.0f);
            return;
        // These two must be caught before the 243..264 range below, since tripleCode has no code
        // for them.
        case 245: case 253: amp.setStageValue (index, stored); return;
        case 287: amp.setMicrophone (KSGuitarAmpModule::mic1Channel, n); return;
        case 288: amp.setMicrophone (KSGuitarAmpModule::mic2Channel, n); return;
        case 289: amp.setCabinet (n); return;
        // The row offset is the channel number, 0 to 2. The output pan sits apart at row 294
        // because row 293 between them is the DI delay.
        case 290: case 291: case 292: amp.setPan (index - 290, stored); return;
        case 293: amp.setDiDelayMs (stored); return;
        case 294: amp.setPan (KSGuitarAmpModule::output, stored); return;
        case 295: case 296: case 297: case 298: amp.setGain (index - 295, stored); return;
        case 299: amp.setGain (KSGuitarAmpModule::output, stored); return;
        case 300: case 301: case 302: case 303: amp.setInverted (index - 300, isSet); return;
        case 448: if (ampType == 5) amp.setPedalOn (isSet); return;
        case 450: if (ampType == 6) amp.setPedalOn (isSet); return;
        case 449: if (ampType == 5) amp.selectPedal (juce::jlimit (0, KSGuitarAmpModule::numPedals - 1, n)); return;
        case 451: if (ampType == 6) amp.selectPedal (juce::jlimit (0, KSGuitarAmpModule::numPedals - 1, n)); return;
        default: break;
    }

    // The rows in these ranges are passed on under their own row number, with no translation to a
    // model code.
    if (inRange (index, 204, 206) || inRange (index, 209, 211) || index == 215 || inRange (index, 217, 220)
        || index == 224 || inRange (index, 237, 241))
    {
        amp.setStageValue (index, stored);
        return;
    }
    if (inRange (index, 226, 235))
    {
        amp.setModelParameter (KSGuitarAmpModule::jc120, jc120Code (index), stored);
        return;
    }
    if (inRange (index, 243, 264))
    {
        amp.setModelParameter (KSGuitarAmpModule::triple, tripleCode (index), stored);
        // Row 243 selects the channel and rows 262 to 264 hold the mode of each channel. Any of
        // them can change which pedal belongs in front of the amp, so the links run again, but
        // only while this model is selected.
        if ((index == 243 || inRange (index, 262, 264)) && ampType == 5)
            applyAmpModeLinks (true);
        return;
    }
    if (inRange (index, 265, 286))
    {
        amp.setModelParameter (KSGuitarAmpModule::dual, doubleCode (index), stored);
        // The same rule as for the triple: row 265 is the channel and rows 284 to 286 are the
        // modes.
        if ((index == 265 || inRange (index, 284, 286)) && ampType == 6)
            applyAmpModeLinks (false);
        return;
    }
    if (inRange (index, cabinetSoloFirst, cabinetSoloAll))
    {
        if (guarded())
        {
            // The solo rule rewrites the mute rows, and the channel states are then computed from
            // both sets of rows, so this order must be kept.
            applyToggleGroupB (index == cabinetSoloAll);
            applyCabinetChannelStates();
        }
        return;
    }
    if (inRange (index, cabinetMuteFirst, cabinetMuteAll))
    {
        // Remembers the mute chosen for this channel itself, apart from the mutes that a solo
        // forces, so that applyToggleGroupB can bring it back when the last solo ends. The
        // mute-all row is left out here because applyToggleGroupA fills the memory for all four
        // channels.
        if (index != cabinetMuteAll)
            channelMuteMemory[(size_t) (index - cabinetMuteFirst)] = isSet ? 1 : 0;
        if (guarded())
        {
            applyToggleGroupA (index == cabinetMuteAll);
            applyCabinetChannelStates();
        }
        return;
    }
}

//==============================================================================
void KFGParameterList::applyAmpLinks()
{
    using namespace KFGEffectsDispatchDetail;
    if (ampModule == nullptr)
        return;
    auto& amp = *ampModule;

    // A pedal that is already requested is not selected a second time, so running the links again
    // does not repeat the switch. The index is also capped at the last pedal.
    auto selectNode = [&amp] (int node) {
        node = juce::jmin (node, KSGuitarAmpModule::numPedals - 1);
        if (amp.getRequestedPedal() != node)
            amp.selectPedal (node);
    };
    // Sets the knob in the module and in its row together. Writing only one of them would leave
    // the list and the sound apart.
    auto setKnob = [this, &amp] (int pedal, int stage, int row, float v) {
        amp.setPedalKnob (pedal, stage, v);
        parameters[(size_t) row]->setFromFloat (v);
    };
    auto champFrom = [this, &setKnob] (int driveRow, int levelRow) {
        setKnob (KSGuitarAmpModule::champPedal, 0, champDrive, (getParameterValue (driveRow) - 1.0f) / 9.0f * 10.0f);
        setKnob (KSGuitarAmpModule::champPedal, 1, champLevel, (getParameterValue (levelRow) - 1.0f) / 9.0f * 10.0f);
    };

    switch (getIntValue (ampTypeIndex))
    {
        // The pedal's on state comes from the stored switch, but both knobs are reset to 5 each
        // time this model is linked, whatever their rows held before.
        case 0:
            amp.setPedalOn (isOn (207));
            selectNode (KSGuitarAmpModule::deluxPedal);
            setKnob (KSGuitarAmpModule::deluxPedal, 0, deluxDrive, 5.0f);
            setKnob (KSGuitarAmpModule::deluxPedal, 1, deluxLevel, 5.0f);
            break;
        case 1:
            amp.setPedalOn (isOn (216));
            selectNode (KSGuitarAmpModule::champPedal);
            champFrom (213, 214);
            break;
        case 2:
            amp.setPedalOn (isOn (225));
            selectNode (KSGuitarAmpModule::champPedal);
            champFrom (222, 223);
            break;
        // This model runs without the pedal, and its stored pre-overdrive switch is cleared along
        // with it.
        case 3:
            amp.setPedalOn (false);
            getBool (jc120PreOdEnabled)->setValue (false);
            break;
        case 4:
            amp.setPedalOn (isOn (242));
            selectNode (KSGuitarAmpModule::pedal808);
            setKnob (KSGuitarAmpModule::pedal808, 0, tone808, 5.0f);
            setKnob (KSGuitarAmpModule::pedal808, 1, drive808, 10.0f);
            setKnob (KSGuitarAmpModule::pedal808, 2, level808, 7.5f);
            break;
        case 5: applyAmpModeLinks (true); break;
        case 6: applyAmpModeLinks (false); break;
        default: break;
    }
}

// Chooses the pedal for the triple (true) or the double (false) from the current channel and that
// channel's mode, then writes the choice to the module and to the switch, type and knob rows.
// Settings made by hand in the rows of the engaged pedal are overwritten.
void KFGParameterList::applyAmpModeLinks (bool triple)
{
    using namespace KFGEffectsDispatchDetail;
    if (ampModule == nullptr)
        return;
    auto& amp = *ampModule;

    // Clamping keeps the lookup inside the three-entry mode tables. The tables run against the row
    // order: channel 0 of the triple has its mode in row 264 and channel 2 has it in row 262.
    const int channel = juce::jlimit (0, 2, getIntValue (triple ? 243 : 265));
    static constexpr int tripleModes[] = { 264, 263, 262 };
    static constexpr int doubleModes[] = { 286, 285, 284 };
    const int mode = getIntValue ((triple ? tripleModes : doubleModes)[channel]);
    const int switchRow = triple ? 448 : 450;
    const int typeRow = triple ? 449 : 451;

    auto selectNode = [&amp] (int node) {
        if (amp.getRequestedPedal() != node)
            amp.selectPedal (node);
    };
    auto setKnob = [this, &amp] (int pedal, int stage, int row, float v) {
        amp.setPedalKnob (pedal, stage, v);
        parameters[(size_t) row]->setFromFloat (v);
    };

    // Channel 0 engages the 808 in mode 0 and no pedal otherwise. Channels 1 and 2 engage the HM2
    // in mode 0, the 808 in mode 1 and nothing in higher modes. With row 243 at 1 and row 263 at
    // 1, for instance, the triple gets the 808, row 448 turns on and row 449 becomes 2.
    enum { engage808, engageHm2, pedalOff } choice;
    if (channel == 0)
        choice = mode == 0 ? engage808 : pedalOff;
    else
        choice = mode == 0 ? engageHm2 : (mode == 1 ? engage808 : pedalOff);

    if (choice == engage808)
    {
        amp.setPedalOn (true);
        selectNode (KSGuitarAmpModule::pedal808);
        setKnob (KSGuitarAmpModule::pedal808, 0, tone808, 5.0f);
        setKnob (KSGuitarAmpModule::pedal808, 1, drive808, 10.0f);
        // The level is 5 here, while model 4 runs the same pedal at 7.5, so the two setups can't
        // be merged without changing a sound.
        setKnob (KSGuitarAmpModule::pedal808, 2, level808, 5.0f);
        getBool (switchRow)->setValue (true);
        parameters[(size_t) typeRow]->setFromFloat (2.0f);
    }
    else if (choice == engageHm2)
    {
        amp.setPedalOn (true);
        selectNode (KSGuitarAmpModule::hm2Pedal);
        setKnob (KSGuitarAmpModule::hm2Pedal, 0, hm2Dist, 10.0f);
        setKnob (KSGuitarAmpModule::hm2Pedal, 1, hm2Level, 5.0f);
        setKnob (KSGuitarAmpModule::hm2Pedal, 2, hm2Bass, 0.0f);
        setKnob (KSGuitarAmpModule::hm2Pedal, 3, hm2Treble, 0.0f);
        getBool (switchRow)->setValue (true);
        parameters[(size_t) typeRow]->setFromFloat (3.0f);
    }
    else
    {
        // Only the switch changes; the type row and the knob rows keep their last values.
        amp.setPedalOn (false);
        getBool (switchRow)->setValue (false);
    }
}

// Makes the mutes follow the solos after a solo row has changed. It reads the stored solo rows, so
// these must be up to date before the call.
void KFGParameterList::applyToggleGroupB (bool all)
{
    if (all)
    {
        // The solo-all switch is copied to the four solos whether it went on or off. Every mute
        // and its memory is cleared in both cases, so switching it off leaves all channels open
        // and restores no earlier mute.
        const bool soloAll = isOn (cabinetSoloAll);
        for (int k = 0; k < 4; ++k)
        {
            getBool (cabinetSoloFirst + k)->setValue (soloAll);
            getBool (cabinetMuteFirst + k)->setValue (false);
            channelMuteMemory[(size_t) k] = 0;
        }
        getBool (cabinetMuteAll)->setValue (false);
        // The loop relies on the solo and mute rows being contiguous, from the first solo to the
        // mute-all row.
        for (int i = cabinetSoloFirst; i <= cabinetMuteAll; ++i)
            parameters[(size_t) i]->markControlsChanged (nullptr);
        return;
    }

    bool any = false;
    for (int k = 0; k < 4; ++k)
        any = any || isOn (cabinetSoloFirst + k);
    for (int k = 0; k < 4; ++k)
    {
        // With a solo active, each mute is the opposite of its solo; with none, the remembered
        // mutes return. If only channel 1 was muted, soloing channel 0 gives mutes 0,1,1,1, and
        // releasing that solo gives 0,1,0,0 again.
        getBool (cabinetMuteFirst + k)->setValue (any ? ! isOn (cabinetSoloFirst + k) : channelMuteMemory[(size_t) k] != 0);
        parameters[(size_t) (cabinetMuteFirst + k)]->markControlsChanged (nullptr);
    }
}

// The mirror of applyToggleGroupB: makes the solos follow the mutes after a mute row has changed.
void KFGParameterList::applyToggleGroupA (bool all)
{
    if (all)
    {
        const bool muteAll = isOn (cabinetMuteAll);
        for (int k = 0; k < 4; ++k)
        {
            getBool (cabinetSoloFirst + k)->setValue (false);
            getBool (cabinetMuteFirst + k)->setValue (muteAll);
            // The memory is set along with the rows, so a later solo that is released returns to
            // this state and not to older single mutes.
            channelMuteMemory[(size_t) k] = muteAll ? 1 : 0;
        }
        getBool (cabinetSoloAll)->setValue (false);
        for (int i = cabinetSoloFirst; i <= cabinetMuteAll; ++i)
            parameters[(size_t) i]->markControlsChanged (nullptr);
        return;
    }

    bool any = false;
    for (int k = 0; k < 4; ++k)
        any = any || isOn (cabinetSoloFirst + k);
    // Without a solo the mutes are independent, so there is nothing to adjust.
    if (! any)
        return;
    for (int k = 0; k < 4; ++k)
    {
        // While a solo is active the two sets stay opposite. With channel 0 soloed and mutes at
        // 0,1,1,1, unmuting channel 2 gives mutes 0,1,0,1 and therefore solos 1,0,1,0.
        getBool (cabinetSoloFirst + k)->setValue (! isOn (cabinetMuteFirst + k));
        parameters[(size_t) (cabinetSoloFirst + k)]->markControlsChanged (nullptr);
    }
}

// Turns the stored solo and mute rows into the on state of the four channels. It changes no rows,
// so it can be repeated freely, but it has to run after the toggle rules.
void KFGParameterList::applyCabinetChannelStates()
{
    if (ampModule == nullptr)
        return;
    // A solo wins over a mute: a channel is off only when it is muted and not soloed.
    for (int k = 0; k < 4; ++k)
        ampModule->setChannelOn (k, isOn (cabinetSoloFirst + k) || ! isOn (cabinetMuteFirst + k));
}
