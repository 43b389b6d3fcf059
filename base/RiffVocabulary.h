/*
 * Gives the riff code fixed text tables in which a row's position is its value: indexOf turns a
 * text into an index, and subscripting the table turns it back. Where a Names table has a Keys
 * twin, both list the same choices in the same order, so one index serves both.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <array>

// Read-only texts shared by the riff editor, the riff files, the strummer page
// and the riff MIDI-generation panel. Texts starting with "__" are translation
// keys. The file-value tables fix what riff files carry: never reorder them.
namespace RiffVocabulary
{
    // The count is part of the type, which lets indexOf deduce it; a count larger than its list
    // would leave null pointers at the end.
    template <size_t N>
    using Texts = std::array<const char*, N>;

    constexpr Texts<10> RiffToolKeys { "__RiffSel", "__RiffMove", "__RiffMute", "__RiffDraw", "__RiffErase",
                                       "__RiffCopyMove", "__RiffLengthDrag", "__RiffSplit", "__RiffGlue",
                                       "__RiffStrum" };
    constexpr Texts<8> RiffFileMenuKeys { "", "__RiffNew", "__RiffLoad", "__RiffSave", "__RiffSaveAs",
                                          "__RiffImportMIDI", "__RiffExportMIDI", "__RiffExportAudio" };
    constexpr Texts<3> StringAssignModeNames { "None", "StringAssignment", "Channel" };
    constexpr Texts<3> StringAssignModeKeys { "__RiffNone", "__RiffStrAss", "__RiffChannel" };
    constexpr Texts<6> RiffNoteDisplayKeys { "__RiffFret", "__RiffPitch", "__RiffPitchFret",
                                             "__RiffVel", "__RiffOffVel", "__RiffDispNone" };
    // The digit is not the index: "Mute2" is at 2, "Mute1" at 3.
    constexpr Texts<4> StrumDirectionNames { "Down", "Up", "Mute2", "Mute1" };
    constexpr Texts<4> StrumDirectionKeys { "__strumDn", "__strumUp", "__strumMute2", "__strumMute1" };
    constexpr Texts<2> StrumReleaseModeNames { "strummerRel", "settingsRel" };
    constexpr Texts<4> BendTypeNames { "No Bend", "Bend", "Bend/Release", "Release" };
    constexpr Texts<5> VibratoRateNames { "NV", "Vib Rate 1/8", "Vib Rate 1/16", "Vib Rate 1/32", "Vib Rate 1/64" };
    constexpr Texts<2> ControllerCurveKeys { "__riffCCStair", "__riffCCCurve" };
    constexpr Texts<4> RiffCategoryNames { "Riff", "Fill", "ARP", "Strum" };
    constexpr Texts<2> ChordMapPageNames { "1 - 12", "13 - 24" };
    constexpr Texts<3> MainPageKnobLabels { "REL", "FXG", "FSR" };
    // Index is channel minus one, so "16" is at 15; "Random" at 16 has no number to parse.
    constexpr Texts<17> MidiChannelChoices { "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                             "10", "11", "12", "13", "14", "15", "16", "Random" };
    constexpr Texts<4> MidiStyleNames { "Arp1", "Arp2", "Strum1", "Strum2" };
    constexpr Texts<11> MidiPercentChoices { "0", "5", "10", "15", "20", "25", "30", "35", "40", "45", "50" };
    // Not in order of size (0.75 precedes 2/3), and a plain decimal parse would stop at the slash
    // and read "2/3" as 2.
    constexpr Texts<6> MidiStretchChoices { "0.5", "0.75", "2/3", "4/3", "3/2", "2" };

    constexpr const char* RiffFileExtension = ".griff";

    // Position of text in a table by exact, case-sensitive comparison; -1 when absent.
    template <size_t N>
    int indexOf (const Texts<N>& table, const juce::String& text)
    {
        for (size_t i = 0; i < N; ++i)
            if (text == table[i])
                return (int) i;
        // Check for -1 before subscripting, since std::array does not check its bounds.
        return -1;
    }
}
