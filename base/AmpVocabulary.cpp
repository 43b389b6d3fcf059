/*
 * Linear searches over the header's small tables; a miss gives an empty string, or -1 for a
 * microphone row.
 */
#include "base/AmpVocabulary.h"

juce::String AmpVocabulary::presetFolderKey (int kind)
{
    for (const auto& entry : PresetFolderKeys)
        if (entry.kind == kind)
            return entry.key;
    return {};
}

juce::String AmpVocabulary::pickupName (const juce::String& code)
{
    for (const auto& entry : PickupNames)
        if (code == entry.code)
            return entry.name;
    return {};
}

// Inverts MicrophoneBoxOrder: microphone 5 stands at index 2, so it gives row 2.
int AmpVocabulary::microphoneBoxRow (int microphone)
{
    for (size_t p = 0; p < MicrophoneBoxOrder.size(); ++p)
        if (MicrophoneBoxOrder[p] == microphone)
            return (int) p;
    return -1;
}
