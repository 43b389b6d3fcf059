#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>

// Process-wide values that every plug-in instance shares and only reads
// (ParameterSection excepted).

// Settings vocabulary. The interface language is 0 English, 1 Chinese,
// 2 Japanese; Japanese has no entry and is stored as the empty text.
inline constexpr const char* LanguageNames[] = { "English", "Chinese" };
// Keyboard skins in skin order (setting "KBSkin").
inline constexpr const char* KeyboardSkinNames[] = { "Control Keys", "Seaboard Keys", "Dark Keys" };

// Cached amp lookup tables: <application data>/Kelvane Sound/Caches/Table.
// An empty File when there is no application-data folder.
juce::File getAmpCacheFolder();

// Serialises parameter dispatches under the plug-in format that needs it,
// and the engine's fill of its velocity table. Never held on the audio
// thread for longer than one dispatch.
extern juce::CriticalSection ParameterSection;

// Half-band allpass coefficients of the 2:1 decimator, and the same four
// split into the two polyphase paths of the 1:2 interpolator.
inline constexpr std::array<float, 4> HalfbandCoefficients { 0.1108f, 0.3651f, 0.6428f, 0.8853f };
inline constexpr float HalfbandPaths[2][2] = { { 0.1108f, 0.6428f }, { 0.3651f, 0.8853f } };

// Ends of the logarithmic EQ frequency axis (20 Hz .. 20 kHz).
inline const float EqAxisLog10Low = std::log10 (20.0f);
inline const float EqAxisLog10High = std::log10 (20000.0f);
// Curve ranges (dB) the EQ editor offers.
inline constexpr std::array<int, 6> EqRangeChoices { 6, 12, 18, 24, 30, 36 };

// Length of the preset menu button's rounded outline: two half circles of
// radius 13 and straight parts of 348.
inline const float PresetOutlineArc = 13.0f * juce::MathConstants<float>::pi;
inline const float PresetOutlineLength = 2.0f * PresetOutlineArc + 348.0f;

// The amp's compressor models leave samples at or below this level (-60 dB) alone.
inline const float CompressorLevelFloor = std::pow (10.0f, -3.0f);

// On-screen keyboard: an octave is 140 units; key n starts at
// (n / 12) * 140 + offset[n mod 12]. Skin 2 has its own offsets.
inline constexpr int KeyboardOctaveWidth = 140;
inline constexpr std::array<int, 12> KeyOffsetsDefault { 0, 11, 20, 35, 40, 60, 71, 80, 93, 100, 115, 120 };
inline constexpr std::array<int, 12> KeyOffsetsSkin2 { 0, 12, 20, 36, 40, 60, 72, 80, 94, 100, 116, 120 };
int keyStartPosition (int note, int skin);

// Fretboard position markers: circles inscribed in (0, 0, 20, 20) and (0, 0, 8, 8).
const juce::Path& FretMarkerLarge();
const juce::Path& FretMarkerSmall();

// Stream buffer size in frames ("BufSize" in section "info"). Values
// outside the sane range would give zero-length or absurd stream buffers,
// so they fall back to the default.
inline constexpr int StreamBufferFramesDefault = 16384;
inline constexpr int StreamBufferFramesMin = 1024;
inline constexpr int StreamBufferFramesMax = 1048576;
int sanitiseStreamBufferFrames (int frames);
// Reads "BufSize" through the settings store and sanitises it.
int readStreamBufferFrames();
