/*
 * Holds two parallel tables of controller texts, one for display and one for identifiers, and maps
 * a MIDI-learn row to its display text. Both tables share one index, so a controller's label and
 * key sit at the same position. The learn rows put three further sources in front, which
 * midiLearnRowName() takes from the header's own list before it shifts into the display table.
 * Everything is constant, so no setup call is needed.
 */
#include "base/ControllerNames.h"

// Position alone ties a text to its controller; the number in front is just part of the text. An
// entry inserted or dropped in the middle would shift every later name, and a list that is too
// short would still compile, leaving null pointers at the end.
const char* const MidiControllerNames[MidiControllerNameCount] = {
    "Bend", "0.BankSel MSB", "1.Mod", "2.Breath", "3.Control", "4.Foot", "5.Portamento", "6.DataEnt MSB",
    "7.Volume", "8.Balance", "9.Control", "10.Pan", "11.Exp", "12.Control", "13.Control", "14.Control",
    "15.Control", "16.Gen Purp 1", "17.Gen Purp 2", "18.Gen Purp 3", "19.Gen Purp 4", "20.Control",
    "21.Control", "22.Control", "23.Control", "24.Control", "25.Control", "26.Control", "27.Control",
    "28.Control", "29.Control", "30.Control", "31.Control", "32.BankSel LSB", "33.Modulation LSB",
    "34.Breath LSB", "35.Control", "36.Foot LSB", "37.Porta LSB", "38.DataEnt LSB", "39.Volume LSB",
    "40.Balance LSB", "41.Control", "42.Pan LSB", "43.Expr LSB", "44.Control", "45.Control", "46.Control",
    "47.Control", "48.Control", "49.Control", "50.Control", "51.Control", "52.Control", "53.Control",
    "54.Control", "55.Control", "56.Control", "57.Control", "58.Control", "59.Control", "60.Control",
    "61.Control", "62.Control", "63.Control", "64.Hold", "65.Porta On/Off", "66.Sostenuto", "67.Soft Pedal",
    "68.Legato FS", "69.Hold 2", "70.Sound Var", "71.Harmonic", "72.Release Time", "73.Attack Time",
    "74.Brightness", "75.Control", "76.Control", "77.Control", "78.Control", "79.Control", "80.Gen Purp 5",
    "81.Gen Purp 6", "82.Gen Purp 7", "83.Gen Purp 8", "84.Porta Ctrl", "85.Control", "86.Control",
    "87.Control", "88.Control", "89.Control", "90.Control", "91.ExtEff 1 Depth", "92.ExtEff 2 Depth",
    "93.ExtEff 3 Depth", "94.ExtEff 4 Depth", "95.ExtEff 5 Depth", "96.DataIncr", "97.DataDecr",
    "98.NRPN LSB", "99.NRPN MSB", "100.RPN LSB", "101.RPN MSB", "102.Control", "103.Control", "104.Control",
    "105.Control", "106.Control", "107.Control", "108.Control", "109.Control", "110.Control", "111.Control",
    "112.Control", "113.Control", "114.Control", "115.Control", "116.Control", "117.Control", "118.Control",
    "119.Control", "120.AllSndOff", "121.Reset Ctrl", "122.Local Ctrl", "123.AllNoteOff",
    "124.Omni Mode Off", "125.Omni Mode On", "126.Mono Mode On", "127.Poly Mode On"
};

// The number prefix keeps the keys unique: "3.Control" and "9.Control" differ in nothing else.
// Because riff files carry these texts, changing a spelling here would break the match with files
// already written, whereas a display name can change without touching them.
const char* const MidiControllerKeys[MidiControllerNameCount] = {
    "Bend", "0.BankSelMSB", "1.Mod", "2.Breath", "3.Control", "4.Foot", "5.Portamento", "6.DataEntMSB",
    "7.Volume", "8.Balance", "9.Control", "10.Pan", "11.Exp", "12.Control", "13.Control", "14.Control",
    "15.Control", "16.GenPurp1", "17.GenPurp2", "18.GenPurp3", "19.GenPurp4", "20.Control", "21.Control",
    "22.Control", "23.Control", "24.Control", "25.Control", "26.Control", "27.Control", "28.Control",
    "29.Control", "30.Control", "31.Control", "32.BankSelLSB", "33.ModulationLSB", "34.BreathLSB",
    "35.Control", "36.FootLSB", "37.PortaLSB", "38.DataEntLSB", "39.VolumeLSB", "40.BalanceLSB",
    "41.Control", "42.PanLSB", "43.ExprLSB", "44.Control", "45.Control", "46.Control", "47.Control",
    "48.Control", "49.Control", "50.Control", "51.Control", "52.Control", "53.Control", "54.Control",
    "55.Control", "56.Control", "57.Control", "58.Control", "59.Control", "60.Control", "61.Control",
    "62.Control", "63.Control", "64.Hold", "65.PortaOnOff", "66.Sostenuto", "67.SoftPedal", "68.LegatoFS",
    "69.Hold2", "70.SoundVar", "71.Harmonic", "72.ReleaseTime", "73.AttackTime", "74.Brightness",
    "75.Control", "76.Control", "77.Control", "78.Control", "79.Control", "80.GenPurp5", "81.GenPurp6",
    "82.GenPurp7", "83.GenPurp8", "84.PortaCtrl", "85.Control", "86.Control", "87.Control", "88.Control",
    "89.Control", "90.Control", "91.ExtEff1Depth", "92.ExtEff2Depth", "93.ExtEff3Depth", "94.ExtEff4Depth",
    "95.ExtEff5Depth", "96.DataIncr", "97.DataDecr", "98.NRPNLSB", "99.NRPNMSB", "100.RPNLSB", "101.RPNMSB",
    "102.Control", "103.Control", "104.Control", "105.Control", "106.Control", "107.Control", "108.Control",
    "109.Control", "110.Control", "111.Control", "112.Control", "113.Control", "114.Control", "115.Control",
    "116.Control", "117.Control", "118.Control", "119.Control", "120.AllSndOff", "121.ResetCtrl",
    "122.LocalCtrl", "123.AllNoteOff", "124.OmniModeOff", "125.OmniModeOn", "126.MonoModeOn",
    "127.PolyModeOn"
};

// The row is tested against both ranges before any array access, so any int may be passed.
const char* midiLearnRowName (int row) noexcept
{
    if (row >= 0 && row < 3)
        return MidiLearnSourceNames[row];
    // The three velocity and aftertouch rows come first, so subtracting 3 lands on the display
    // table: row 3 gives entry 0, "Bend", row 11 gives entry 8, "7.Volume", and row 131 gives the
    // last entry, 128. The row count must stay 3 plus the table size, or this index would run past
    // the end.
    if (row >= 3 && row < MidiLearnRowCount)
        return MidiControllerNames[row - 3];
    // Like the table texts, this literal lives as long as the program, so callers may keep the
    // pointer and must not free it.
    return "";
}
