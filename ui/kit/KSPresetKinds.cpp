/*
 * Maps a preset kind number to the manager that a parameter list holds for it. Kinds with a single
 * manager return its pointer directly, the four effect kinds are searched for by the manager's own
 * kind number, and tuning goes by instrument name. The list keeps ownership, and a failed lookup
 * gives null, so callers must test the result.
 */
#include "ui/kit/KSPresetKinds.h"

#include "base/LocalAppInfo.h"
#include "base/KSSharedText.h"
#include "params/KFGParameterList.h"
#include "presets/KSPresetAlerts.h"

namespace
{
    KSPresetManager* effectManager (KFGParameterList& list, int kind)
    {
        // Matching on getKind() means the order of the managers in the list does not matter.
        for (auto* manager : list.effectPresets)
            if (manager->getKind() == kind)
                return manager;
        return nullptr;
    }
}

KSPresetManager* tuningManagerFor (KFGParameterList* list, const KSSharedText* instrumentName)
{
    if (list == nullptr || instrumentName == nullptr)
        return nullptr;
    auto& appInfo = LocalAppInfo::getInstance();
    // The position of the matching code is also the index into sampleSetPresets, so both must keep
    // the same order.
    for (int i = 0; i < appInfo.getSubInstrumentCount(); ++i)
        if (appInfo.getSubInstrumentCode (i) == instrumentName->get())
            return list->sampleSetPresets[i];
    return nullptr;
}

KSPresetManager* presetManagerForKind (KFGParameterList* list, int kind, const KSSharedText* instrumentName)
{
    if (list == nullptr)
        return nullptr;
    switch (kind)
    {
        case KSPresetKinds::global: return list->globalPresets.get();
        case KSPresetKinds::compressor:
        case KSPresetKinds::echo:
        case KSPresetKinds::eq:
        case KSPresetKinds::reverb: return effectManager (*list, kind);
        case KSPresetKinds::tuning: return tuningManagerFor (list, instrumentName);
        case KSPresetKinds::chordBank: return list->chordBankPresets.get();
        case KSPresetKinds::strumPattern: return list->strumPatternPresets.get();
        case KSPresetKinds::riff: return list->riffPresets.get();
        case KSPresetKinds::amp: return list->ampPresets.get();
        default: return nullptr;
    }
}

juce::MessageBoxOptions makePresetUnsavedWarning (juce::Component* associated)
{
    return KSPresetAlerts::showUnsavedPresetAlert (associated);
}
