#include "tools/KSFactoryPresets.h"

#include "base/AmpVocabulary.h"
#include "base/KSAtomicFile.h"
#include "base/MusicalVocabulary.h"
#include "params/KFGParameterList.h"

namespace
{
    constexpr const char* author = "Kelvane Sound";

    struct Setting
    {
        const char* parameter;
        float value;
    };

    struct GlobalPreset
    {
        const char* name;
        const char* type;
        const char* dist;
        const char* lib;
        const char* category;
        int rating;
        std::vector<Setting> settings;
    };

    // Types, distortion classes and libraries each appear at least once.
    const GlobalPreset globalPresets[] = {
        { "Glass Lead", "Lead", "Clean", "Neck", "Pop", 4, { { "AMP-Type-Index", 3 }, { "FX-Reverb-Size", 120 } } },
        { "Sunday Strum", "Strum", "Clean", "Finger", "Folk", 5, { { "AMP-Type-Index", 2 } } },
        { "Blue Crunch", "Rhythm", "Overdrive", "Neck+Bridge", "Blues", 3, { { "AMP-Type-Index", 0 } } },
        { "Texas Drive", "Lead", "Overdrive", "Bridge", "Country", 2, { { "AMP-Type-Index", 1 } } },
        { "Arena Lead", "Lead", "Distortion", "Bridge", "Rock", 5, { { "AMP-Type-Index", 4 }, { "FX-Delay-Send", -9 } } },
        { "Wall Of Chug", "Rhythm", "Metal", "Bridge", "Metal", 4, { { "AMP-Type-Index", 5 }, { "FX-Comp-Thres", -24 } } },
        { "Drop Riff", "Rhythm", "Metal", "Neck+Bridge", "Alternative", 1, { { "AMP-Type-Index", 6 } } },
        { "Night Pad", "Ambience", "Clean", "Neck", "Jazz", 3, { { "FX-Reverb-Size", 150 }, { "FX-Reverb-Send", -3 } } },
        { "Skank Up", "Strum", "Clean", "Finger", "Reggae", 0, { { "AMP-Type-Index", 3 } } },
        { "Funk Scratch", "Other", "Distortion", "Neck", "Funk", 2, { { "FX-Comp-Ratio", 6 } } },
    };

    struct EffectPreset
    {
        int kind;
        const char* folder;
        const char* extension;
        const char* name;
        int genre;
        std::vector<Setting> settings;
    };

    const EffectPreset effectPresets[] = {
        { 1, "Compressor", "fxcompstate", "Gentle Glue", 1, { { "FX-Comp-Thres", -12 }, { "FX-Comp-Ratio", 2 } } },
        { 1, "Compressor", "fxcompstate", "Squash", 5, { { "FX-Comp-Thres", -30 }, { "FX-Comp-Ratio", 8 } } },
        { 2, "Echo", "fxechostate", "Slapback", 8, { { "FX-Delay-Send", -14 }, { "FX-Delay-BPM", 160 } } },
        { 2, "Echo", "fxechostate", "Wide Repeats", 9, { { "FX-Delay-Send", -8 }, { "FX-Delay-BPM", 90 } } },
        { 3, "EQ", "fxeqstate", "Bright Lift", 1, { { "FX-EQ-MakeupGain", 2 } } },
        { 3, "EQ", "fxeqstate", "Warm Cut", 3, { { "FX-EQ-MakeupGain", -2 } } },
        { 4, "Reverb", "fxreverbstate", "Small Room", 0, { { "FX-Reverb-Size", 30 }, { "FX-Reverb-Send", -18 } } },
        { 4, "Reverb", "fxreverbstate", "Big Hall", 3, { { "FX-Reverb-Size", 140 }, { "FX-Reverb-Send", -6 } } },
        { 4, "Reverb", "fxreverbstate", "Plate Wash", 9, { { "FX-Reverb-Size", 90 }, { "FX-Reverb-Send", -10 } } },
    };

    void apply (KFGParameterList& list, const std::vector<Setting>& settings)
    {
        for (const auto& s : settings)
        {
            const auto index = list.findParameterIndex (s.parameter);
            jassert (index >= 0);
            if (index >= 0)
                list.setParameterValue (index, s.value);
        }
    }

    // A folder of the library that is new: created here, so it may be filled.
    bool claimFolder (const juce::File& folder)
    {
        return folder != juce::File() && ! folder.exists() && KSAtomicFile::ensureFolder (folder);
    }

    bool writeGlobal (KFGParameterList& list, const juce::File& file, const GlobalPreset* preset)
    {
        auto state = list.createStateXml();
        if (state == nullptr)
            return false;
        if (preset != nullptr)
        {
            state->setAttribute ("Author", author);
            state->setAttribute ("Category", preset->category);
            state->setAttribute ("Dist", preset->dist);
            state->setAttribute ("Type", preset->type);
            state->setAttribute ("Lib", preset->lib);
            state->setAttribute ("Rating", preset->rating);
        }
        return KSAtomicFile::replaceWithText (file, state->toString());
    }
}

int KSFactoryPresets::install (KFGParameterList& list)
{
    int written = 0;

    // Every document starts from the defaults, so "Default" is written first.
    const juce::File globalFolder (list.getGlobalPresets().getRootPath());
    const auto globalExtension = "." + list.getGlobalPresets().getFileExtension();
    if (claimFolder (globalFolder))
    {
        written += writeGlobal (list, globalFolder.getChildFile ("Default" + globalExtension), nullptr) ? 1 : 0;
        const auto defaults = list.createStateXml();
        for (const auto& preset : globalPresets)
        {
            apply (list, preset.settings);
            const auto folder = globalFolder.getChildFile (preset.category);
            written += writeGlobal (list, folder.getChildFile (juce::String (preset.name) + globalExtension), &preset) ? 1 : 0;
            list.restoreStateXml (defaults.get());
        }
    }

    for (auto* manager : list.effectPresets)
    {
        const juce::File folder (manager->getRootPath());
        if (! claimFolder (folder))
            continue;
        const auto defaults = list.createStateXml();
        for (const auto& preset : effectPresets)
        {
            if (preset.kind != manager->getKind())
                continue;
            apply (list, preset.settings);
            const auto file = folder.getChildFile (juce::String (preset.name) + "." + preset.extension);
            written += list.saveFxPresetFile (file.getFullPathName(), preset.kind, author, GenreNames[preset.genre]) ? 1 : 0;
            list.restoreStateXml (defaults.get());
        }
    }

    const juce::File ampFolder (list.ampPresets->getRootPath());
    if (claimFolder (ampFolder))
    {
        const auto defaults = list.createStateXml();
        const auto typeIndex = list.findParameterIndex ("AMP-Type-Index");
        for (int model = 0; model < (int) AmpVocabulary::AmpModelNames.size(); ++model)
        {
            list.setParameterValue (typeIndex, (float) model);
            const auto file = ampFolder.getChildFile (juce::String (AmpVocabulary::AmpModelNames[(size_t) model]) + ".gamp");
            written += list.saveAmpPresetFile (file.getFullPathName(), author, GenreNames[model % 5]) ? 1 : 0;
        }
        list.restoreStateXml (defaults.get());
    }

    for (auto* manager : { list.globalPresets.get(), list.ampPresets.get() })
        manager->rescanAll();
    for (auto* manager : list.effectPresets)
        manager->rescanAll();
    return written;
}
