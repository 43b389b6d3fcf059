#pragma once

// Names of the guitar's playing techniques and the key-switch keyboard map:
// which key does what, how the on-screen keyboard colours it, and which
// strum lane key plays which stroke. Constant data, usable from any thread.

inline constexpr const char* ArticulationNames[7] = { "Sustain",    "Pop",          "Natural Harmonic", "Palm Mute",
                                                      "Slide In",   "Slide Guitar", "Pinch Harmonic" };
inline constexpr const char* ArticulationShortNames[7] = { "Sus", "Pop", "NH", "PM", "SI", "SG", "PH" };
inline constexpr const char* ArticulationKeys[7] = { "__RiffSus", "__RiffPop/PH", "__RiffNH", "__RiffPM",
                                                     "__RiffSI",  "__RiffSG",     "__RiffPH" };

inline constexpr const char* FxNoiseNames[12] = { "Scratch",           "Slap",
                                                  "Silent Press",      "Silent Stroke",
                                                  "Downstroke Noise 1", "Upstroke Noise 1",
                                                  "Downstroke Noise 2", "Upstroke Noise 2",
                                                  "Raking",            "Pick Scrape",
                                                  "FX Slide 1",        "FX Slide 2" };
inline constexpr const char* FxNoiseShortNames[12] = { "Scr", "Sla", "SP",  "SS",   "DN1", "UN1",
                                                       "DN2", "UN2", "Rak", "ScrP", "FX1", "FX2" };
inline constexpr const char* FxNoiseKeys[12] = { "__RiffFxS1",       "__RiffFxSlap",     "__RiffFxSP",
                                                 "__RiffFxSStroke",  "__RiffFxDStroke1", "__RiffFxUStroke1",
                                                 "__RiffFxDStroke2", "__RiffFxUStroke2", "__RiffFxRaking",
                                                 "__RiffFxScrape",   "__RiffFxFX1",      "__RiffFxFX2" };

inline constexpr const char* LegatoNames[3] = { "No Legato", "Legato Slide", "Hammer-On/Pull-Off" };
inline constexpr const char* LegatoKeys[3] = { "__RiffNoLegato", "__RiffLegatoSlide", "__RiffLegatoHP" };
// The slide-out kind the riff document adds after the three legato kinds.
inline constexpr const char* LegatoExtraNames[1] = { "SO" };
inline constexpr const char* LegatoExtraKeys[1] = { "__RiffLegatoSO" };

inline constexpr const char* MetronomeSoundNames[1] = { "Slap" };
inline constexpr const char* MetronomeSoundKey = "__RiffFxSlap";

inline constexpr const char* ArticulationFilterNames[3] = { "Sustain", "Harmonic", "Palm Mute" };

// Per-key names of keys 23..107 (entry i names key 23 + i); "" = no name.
inline constexpr int KeySwitchFirstKey = 23;
inline constexpr int KeySwitchNameCount = 85;
extern const char* const KeySwitchNames[KeySwitchNameCount];
extern const char* const StrumKeySwitchNames[KeySwitchNameCount];

// Name of key k; the strummer's list while the keyboard is in strummer mode.
// Never null; "" for keys without a name.
const char* keySwitchName (int key, bool strummerMode) noexcept;

// Colour kinds of the key-colour layouts; kind 5 means no colour.
inline constexpr int NoKeyColour = 5;
inline constexpr int KeyboardColourLayoutCount = 4;

// Colour kind of key k in layout m (0..3): the first entry whose groups hold
// the key; NoKeyColour when none does or the layout does not exist.
int keyboardColourKind (int key, int layout) noexcept;

// The strummer's sequencer lanes, lane 0 first.
inline constexpr int StrumLaneKeys[14] = { 83, 81, 79, 78, 77, 76, 74, 72, 71, 69, 67, 65, 64, 62 };

// Stroke kind of a strum lane key ("Single", "D.Stroke", "U.Stroke", "Mute"); nullptr for other keys.
const char* strumKeyStrokeType (int key) noexcept;
