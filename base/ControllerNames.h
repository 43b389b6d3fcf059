#pragma once

// Names of the pitch-bend wheel and the 128 MIDI controllers, the extra
// sources of MIDI learn and the controllers with fixed functions. Constant
// data, usable from any thread.

inline constexpr int MidiControllerNameCount = 129;

// Row 0 is "Bend"; row c + 1 is controller c. What users read.
extern const char* const MidiControllerNames[MidiControllerNameCount];
// The same rows without spaces (and without the slash of "65.Porta On/Off"):
// the identifiers of controller lanes inside riff files.
extern const char* const MidiControllerKeys[MidiControllerNameCount];

inline constexpr const char* MidiLearnSourceNames[3] = { "Note On Velocity", "Note Off Velocity", "Aftertouch" };

// Controllers 118 and 119 drive the strum events and the cycle reset; the
// learn table shows these in place of a parameter.
inline constexpr const char* RifferStrumControllerText = "Riffer Strum";
inline constexpr const char* CycleResetControllerText = "Cycle Reset (127)";

// MIDI-learn slots: 0 note-on velocity, 1 note-off velocity, 2 aftertouch,
// 3 pitch bend, 4 + c controller c.
inline constexpr int MidiLearnRowCount = 132;

// Name of learn row r; "" outside 0..131. Never null.
const char* midiLearnRowName (int row) noexcept;
