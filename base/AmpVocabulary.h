#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Read-only lists naming the amp models, pedals, cabinets and microphones (the
// index is the model number the parameters and the amp module use; preset and
// state files store the names), the amp page's list orders, the global-preset
// categories and the settings key holding each preset kind's folder.
namespace AmpVocabulary
{
    template <size_t N>
    using Texts = std::array<const char*, N>;

    constexpr Texts<7> AmpModelNames { "57 Tweed", "65 Twang", "65 Delight", "Jazz 120",
                                       "Lead 800", "Metal Treble", "Mesa Double" };
    constexpr Texts<4> PedalModelNames { "delux", "champ", "ts808", "bossHm2" };
    constexpr Texts<8> CabinetNames { "1x12-57D", "2x12-65T", "1x12-65D", "2x12-120",
                                      "4x12-60A", "4x12-60B", "4x12-Ro", "4x12-Ri" };
    constexpr Texts<8> MicrophoneNames { "Dyn57", "Dyn421", "Con87", "Con414",
                                         "Con414s", "Dyn609", "Rib121", "Rib160" };

    // Row r of the amp page's microphone boxes shows microphone MicrophoneBoxOrder[r].
    constexpr std::array<int, 8> MicrophoneBoxOrder { 0, 1, 5, 2, 4, 3, 6, 7 };
    // The cabinet that goes with amp model i when the user switches heads (no head has cabinet 5).
    constexpr std::array<int, 7> AmpHeadOrderToCabinet { 0, 1, 2, 3, 4, 6, 7 };

    constexpr Texts<4> GlobalPresetStyleNames { "Clean", "Overdrive", "Distortion", "Metal" };
    constexpr Texts<5> GlobalPresetRoleNames { "Lead", "Rhythm", "Strum", "Ambience", "Other" };

    struct CodeName
    {
        const char* code;
        const char* name;
    };

    constexpr std::array<CodeName, 8> PickupNames { { { "nk", "Neck" }, { "bg", "Bridge" }, { "md", "Middle" },
                                                      { "bt", "Neck+Bridge" }, { "nm", "Neck+Middle" },
                                                      { "mb", "Middle+Bridge" }, { "pk", "Pick" },
                                                      { "fg", "Finger" } } };

    struct KindKey
    {
        int kind;
        const char* key;
    };

    // Preset kind to the "info" setting holding its folder. Kind 5 is the
    // all-effects file format and has no folder of its own.
    constexpr std::array<KindKey, 10> PresetFolderKeys { { { 0, "GlobalPath" }, { 1, "CompPath" }, { 2, "EchoPath" },
                                                          { 3, "EQPath" }, { 4, "ReverbPath" }, { 6, "TunePath" },
                                                          { 7, "ChordPath" }, { 8, "PatternPath" },
                                                          { 9, "RiffPath" }, { 10, "AmpPath" } } };

    // Settings key of a preset kind; empty when the kind has none.
    juce::String presetFolderKey (int kind);

    // Name of a pickup code; empty for an unknown code.
    juce::String pickupName (const juce::String& code);

    // Text of a model value for preset and state files: the value is clamped
    // into the table first, so 9 writes the last name and -1 the first.
    template <size_t N>
    const char* nameOfValue (const Texts<N>& table, int value)
    {
        return table[(size_t) juce::jlimit (0, (int) N - 1, value)];
    }

    // Row of a name by exact comparison; -1 when absent.
    template <size_t N>
    int indexOf (const Texts<N>& table, const juce::String& text)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == table[i])
                return (int) i;
        return -1;
    }

    // Microphone-box row showing a microphone; -1 for a value in no row.
    int microphoneBoxRow (int microphone);
}
