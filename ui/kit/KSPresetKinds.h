#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KFGParameterList;
class KSSharedText;
class KSPresetManager;

// The preset kinds by number: 0 global, 1 compressor, 2 echo, 3 EQ,
// 4 reverb, 5 all effects (no manager), 6 tuning of one sub-instrument,
// 7 chord bank, 8 strum pattern, 9 riff, 10 amp. Message thread.
namespace KSPresetKinds
{
    constexpr int global = 0, compressor = 1, echo = 2, eq = 3, reverb = 4, allEffects = 5, tuning = 6,
                  chordBank = 7, strumPattern = 8, riff = 9, amp = 10;
}

// The list's manager of a kind (not owned); null for kind 5, unknown kinds,
// a null list, or a tuning kind without a matching instrument.
KSPresetManager* presetManagerForKind (KFGParameterList* list, int kind, const KSSharedText* instrumentName);

// The tuning manager of the sub-instrument whose code equals the
// instrument's name exactly (case-sensitive); null when none does, so the
// bars show their fallback until the instrument is loaded.
KSPresetManager* tuningManagerFor (KFGParameterList* list, const KSSharedText* instrumentName);

// The OK (1) / Cancel (0) question before unsaved preset changes are lost.
juce::MessageBoxOptions makePresetUnsavedWarning (juce::Component* associated);
