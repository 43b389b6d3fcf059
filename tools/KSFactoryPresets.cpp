/*
 * Fills the preset folders by driving one parameter list through a series of states and saving
 * them as files. A recipe is a row of parameter names and values: apply puts it on the list, a
 * writer saves the result, and the list goes back to a snapshot so that nothing carries over into
 * the next recipe. A folder is claimed by creating it, and one that already exists is left alone.
 * installLibrary runs these passes, then the riff, strum pattern and chord bank installers, and
 * rescans the managers once the files are there.
 */
#include "tools/KSFactoryPresets.h"

#include "base/AmpVocabulary.h"
#include "base/KSAtomicFile.h"
#include "base/LocalAppInfo.h"
#include "base/MusicalVocabulary.h"
#include "params/KFGParameterList.h"
#include "presets/GlobalPresetRules.h"
#include "tools/KSFactoryChordBanks.h"
#include "tools/KSFactoryRiffs.h"
#include "tools/KSFactoryStrumPatterns.h"

namespace
{
    // Stored in tagged global presets and passed to the effect and amp savers; "Default" is
    // written without it.
    constexpr const char* author = "Kelvane Sound";

    // One parameter, found by its exact name, and the plain value it gets, such as -24 or 120
    // rather than a 0..1 fraction.
    struct Setting
    {
        const char* parameter;
        float value;
    };

    // A global preset as its tags plus the parameters that differ from the defaults; whatever
    // settings leaves out keeps its default value.
    struct GlobalPreset
    {
        const char* name;
        const char* type;
        const char* dist;
        // Must equal the display name of one of the library codes LocalAppInfo lists, or the
        // preset is not written.
        const char* lib;
        // Serves twice: as the "Category" tag and as the subfolder the file goes into.
        const char* category;
        int rating;
        std::vector<Setting> settings;
    };

    // Types, distortion classes and libraries each appear at least once. Each
    // preset sounds as its tags say: its amp's gain fits its distortion
    // class, the library it names is the one it loads, and the effects it
    // sets are switched on.
    const GlobalPreset globalPresets[] = {
        { "Glass Lead", "Lead", "Clean", "Neck", "Pop", 4, { { "AMP-Type-Index", 3 }, { "FX-Reverb-Size", 120 } } },
        { "Sunday Strum", "Strum", "Clean", "Finger", "Folk", 5, { { "AMP-Type-Index", 2 } } },
        { "Blue Crunch",
          "Rhythm",
          "Overdrive",
          "Neck+Bridge",
          "Blues",
          3,
          { { "AMP-Type-Index", 0 }, { "AMP-57D-Gain", 7.5f } } },
        { "Texas Drive",
          "Lead",
          "Overdrive",
          "Bridge",
          "Country",
          2,
          { { "AMP-Type-Index", 1 }, { "AMP-65T-PreODEnabled", 1 }, { "AMP-65T-PreOD-Drive", 6 } } },
        { "Arena Lead",
          "Lead",
          "Distortion",
          "Bridge",
          "Rock",
          5,
          { { "AMP-Type-Index", 4 }, { "AMP-Rock800-Preamp", 8 }, { "FX-Delay-Toggle", 1 }, { "FX-Delay-Send", -9 } } },
        { "Wall Of Chug",
          "Rhythm",
          "Metal",
          "Bridge",
          "Metal",
          4,
          { { "AMP-Type-Index", 5 }, { "FX-Comp-Toggle", 1 }, { "FX-Comp-Thres", -24 } } },
        // Drop D: the lowest string tuned down a whole step.
        { "Drop Riff",
          "Rhythm",
          "Metal",
          "Neck+Bridge",
          "Alternative",
          1,
          { { "AMP-Type-Index", 6 }, { "Str 6 Tuner", -2 } } },
        { "Night Pad",
          "Ambience",
          "Clean",
          "Neck",
          "Jazz",
          3,
          { { "AMP-Type-Index", 3 }, { "AMP-JC120-Chorus", 1 }, { "FX-Reverb-Size", 150 }, { "FX-Reverb-Send", -3 } } },
        { "Skank Up", "Strum", "Clean", "Finger", "Reggae", 0, { { "AMP-Type-Index", 3 } } },
        { "Funk Scratch",
          "Other",
          "Distortion",
          "Neck",
          "Funk",
          2,
          { { "AMP-Type-Index", 4 }, { "AMP-Rock800-Preamp", 6 }, { "FX-Comp-Toggle", 1 }, { "FX-Comp-Ratio", 6 } } },
    };

    // A preset for one effect, saved by the manager pass whose kind matches.
    struct EffectPreset
    {
        // Compared with the manager's getKind and handed to the saver, so it decides both the
        // folder and what is saved.
        int kind;
        const char* folder;
        // Held without its dot, which install adds.
        const char* extension;
        const char* name;
        // A row of GenreNames; the file gets the text of that row.
        int genre;
        std::vector<Setting> settings;
    };

    // Each switches its effect on and sets what its name promises.
    const EffectPreset effectPresets[] = {
        { 1,
          "Compressor",
          "fxcompstate",
          "Gentle Glue",
          1,
          { { "FX-Comp-Toggle", 1 },
            { "FX-Comp-Thres", -12 },
            { "FX-Comp-Ratio", 2 },
            { "FX-Comp-AttackTime", 10 },
            { "FX-Comp-ReleaseTime", 200 },
            { "FX-Comp-SoftKnee", 1 } } },
        { 1,
          "Compressor",
          "fxcompstate",
          "Squash",
          5,
          { { "FX-Comp-Toggle", 1 },
            { "FX-Comp-Thres", -30 },
            { "FX-Comp-Ratio", 8 },
            { "FX-Comp-AttackTime", 1 },
            { "FX-Comp-ReleaseTime", 100 },
            { "FX-Comp-AutoGain", 1 } } },
        // One short tap of its own tempo: a sixteenth at 120 is an eighth of a second.
        { 2,
          "Echo",
          "fxechostate",
          "Slapback",
          8,
          { { "FX-Delay-Toggle", 1 },
            { "FX-Delay-BPMSync", 0 },
            { "FX-Delay-BPM", 120 },
            { "FX-Delay-Grid", 4 },
            { "FX-Delay-Time1", 1 },
            { "FX-Delay-Feedback1", 10 },
            { "FX-Delay-Pan1", 0 },
            { "FX-Delay-Activated2", 0 },
            { "FX-Delay-Enabled2", 0 },
            { "FX-Delay-Send", -14 } } },
        { 2,
          "Echo",
          "fxechostate",
          "Wide Repeats",
          9,
          { { "FX-Delay-Toggle", 1 },
            { "FX-Delay-Grid", 3 },
            { "FX-Delay-Time1", 3 },
            { "FX-Delay-Time2", 4 },
            { "FX-Delay-Pan1", -60 },
            { "FX-Delay-Pan2", 60 },
            { "FX-Delay-Feedback1", 45 },
            { "FX-Delay-Feedback2", 45 },
            { "FX-Delay-Send", -8 } } },
        // A low cut, a high shelf up and a presence lift.
        { 3,
          "EQ",
          "fxeqstate",
          "Bright Lift",
          1,
          { { "FX-EQ-Toggle", 1 },
            { "FX-EQ-FilterType1", 0 },
            { "FX-EQ-Freq1", 80 },
            { "FX-EQ-Order1", 2 },
            { "FX-EQ-Activated2", 1 },
            { "FX-EQ-Enabled2", 1 },
            { "FX-EQ-FilterType2", 3 },
            { "FX-EQ-Freq2", 6000 },
            { "FX-EQ-Q2", 0.7f },
            { "FX-EQ-Gain2", 4 },
            { "FX-EQ-Activated3", 1 },
            { "FX-EQ-Enabled3", 1 },
            { "FX-EQ-FilterType3", 2 },
            { "FX-EQ-Freq3", 2500 },
            { "FX-EQ-Q3", 1.2f },
            { "FX-EQ-Gain3", 2 },
            { "FX-EQ-MakeupGain", -1 } } },
        // A low shelf up, a high cut and a dip where the pick bites.
        { 3,
          "EQ",
          "fxeqstate",
          "Warm Cut",
          3,
          { { "FX-EQ-Toggle", 1 },
            { "FX-EQ-FilterType1", 1 },
            { "FX-EQ-Freq1", 200 },
            { "FX-EQ-Q1", 0.7f },
            { "FX-EQ-Gain1", 3 },
            { "FX-EQ-Activated2", 1 },
            { "FX-EQ-Enabled2", 1 },
            { "FX-EQ-FilterType2", 4 },
            { "FX-EQ-Freq2", 7000 },
            { "FX-EQ-Order2", 2 },
            { "FX-EQ-Activated3", 1 },
            { "FX-EQ-Enabled3", 1 },
            { "FX-EQ-FilterType3", 2 },
            { "FX-EQ-Freq3", 3000 },
            { "FX-EQ-Q3", 1.5f },
            { "FX-EQ-Gain3", -3 } } },
        { 4,
          "Reverb",
          "fxreverbstate",
          "Small Room",
          0,
          { { "FX-Reverb-IRType", 0 }, { "FX-Reverb-Size", 30 }, { "FX-Reverb-Send", -18 } } },
        { 4,
          "Reverb",
          "fxreverbstate",
          "Big Hall",
          3,
          { { "FX-Reverb-IRType", 3 },
            { "FX-Reverb-Size", 140 },
            { "FX-Reverb-PreDelay", 30 },
            { "FX-Reverb-Send", -6 } } },
        { 4,
          "Reverb",
          "fxreverbstate",
          "Plate Wash",
          9,
          { { "FX-Reverb-IRType", 2 },
            { "FX-Reverb-Size", 90 },
            { "FX-Reverb-PreDelay", 10 },
            { "FX-Reverb-TrebleGainEnabled", 1 },
            { "FX-Reverb-TrebleGain", 4 },
            { "FX-Reverb-Send", -10 } } },
    };

    // The genre each amp model is known for (GenreNames).
    constexpr int ampGenres[] = { 4, 8, 1, 3, 0, 2, 2 };

    // False, changing nothing after the first unknown name, when a setting
    // names no parameter: such a preset is not written.
    bool apply (KFGParameterList& list, const std::vector<Setting>& settings)
    {
        // Settings made before an unknown name stay on the list, which is why the loops in install
        // restore it whether or not this succeeds.
        for (const auto& s : settings)
        {
            const auto index = list.findParameterIndex (s.parameter);
            // A misspelt name stops a debug build here; a release build goes on to return false
            // and the preset is skipped.
            jassert (index >= 0);
            if (index < 0)
                return false;
            list.setParameterValue (index, s.value);
        }
        // A head plays through the cabinet it comes with, as on the amp page.
        const auto model = (int) list.getParameterValue (list.findParameterIndex ("AMP-Type-Index"));
        // The model is read back from the list, so a recipe that sets no amp still gets the
        // cabinet of the one selected. This runs after the settings, so a cabinet chosen by a
        // recipe would be overwritten. A model beyond the table leaves the cabinet as it is.
        if (model >= 0 && model < (int) AmpVocabulary::AmpHeadOrderToCabinet.size())
            list.setParameterValue (list.findParameterIndex ("AMP-Cabinet Type Index"),
                                    (float) AmpVocabulary::AmpHeadOrderToCabinet[(size_t) model]);
        return true;
    }

    // The sample library a global preset's "Lib" tag names; empty for none.
    juce::String libraryCode (const juce::String& lib)
    {
        // Tags hold display names while the state holds codes, so this goes through the codes and
        // returns the first whose display name equals the tag.
        const auto& info = LocalAppInfo::getInstance();
        for (int i = 0; i < info.getSubInstrumentCount(); ++i)
        {
            const auto code = info.getSubInstrumentCode (i);
            if (GlobalPresetRules::getLibraryDisplayName (code.toStdString()) == lib)
                return code;
        }
        // No match: writeGlobal takes the empty code as a reason not to write.
        return {};
    }

    // A folder of the library that is new: created here, so it may be filled.
    bool claimFolder (const juce::File& folder)
    {
        // The order counts: once ensureFolder has run, the folder exists and could no longer be
        // told from a user's own. An empty path is turned down first.
        return folder != juce::File() && ! folder.exists() && KSAtomicFile::ensureFolder (folder);
    }

    // Saves the list's present state, with tags and a library for a preset or as it stands when
    // preset is null, which is how "Default" is made. The tags and the library go into the XML
    // document and not into the list, so they need no undoing afterwards.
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
            // The state names the library in use; a preset made with the one
            // its tag names loads that one.
            const auto code = libraryCode (preset->lib);
            // Without a known library or an element to put it in, the preset is dropped rather
            // than saved naming a library other than its tag's.
            auto* library = state->getChildByName ("DBName");
            if (code.isEmpty() || library == nullptr)
                return false;
            // Just the value is replaced; the rest of the element stays as the list wrote it.
            library->setAttribute ("Value", code);
        }
        return KSAtomicFile::replaceWithText (file, state->toString());
    }
}

// Three passes, global, effects and amps, each behind its own claimFolder, so someone who already
// has one of the folders still gets the others filled. A pass takes its snapshot before changing
// the list and puts it back before the next pass begins.
int KSFactoryPresets::install (KFGParameterList& list)
{
    int written = 0;

    // Every document starts from the defaults, so "Default" is written first.
    const juce::File globalFolder (list.getGlobalPresets().getRootPath());
    // getFileExtension gives the extension without a dot.
    const auto globalExtension = "." + list.getGlobalPresets().getFileExtension();
    if (claimFolder (globalFolder))
    {
        written += writeGlobal (list, globalFolder.getChildFile ("Default" + globalExtension), nullptr) ? 1 : 0;
        // Taken before the first recipe is applied, so restoring it brings back the state
        // "Default" was written from.
        const auto defaults = list.createStateXml();
        for (const auto& preset : globalPresets)
        {
            // "Blue Crunch" goes into the subfolder "Blues", its category.
            const auto folder = globalFolder.getChildFile (preset.category);
            if (apply (list, preset.settings))
                written +=
                    writeGlobal (list, folder.getChildFile (juce::String (preset.name) + globalExtension), &preset) ? 1
                                                                                                                    : 0;
            // Also needed after a failed apply, which may have set some of its parameters.
            list.restoreStateXml (defaults.get());
        }
    }

    // The managers decide which folders are filled; a recipe whose kind no manager has is not
    // written.
    for (auto* manager : list.effectPresets)
    {
        const juce::File folder (manager->getRootPath());
        // An existing folder skips this effect alone, and the other effects go on.
        if (! claimFolder (folder))
            continue;
        const auto defaults = list.createStateXml();
        for (const auto& preset : effectPresets)
        {
            // The table holds the effects together, so each manager picks out its own: the one of
            // kind 3 writes "Bright Lift" and "Warm Cut".
            if (preset.kind != manager->getKind())
                continue;
            const auto file = folder.getChildFile (juce::String (preset.name) + "." + preset.extension);
            // The && in effect: a recipe that could not be fully applied never reaches the saver.
            if (apply (list, preset.settings))
                written += list.saveFxPresetFile (file.getFullPathName(), preset.kind, author, GenreNames[preset.genre])
                    ? 1
                    : 0;
            list.restoreStateXml (defaults.get());
        }
    }

    const juce::File ampFolder (list.ampPresets->getRootPath());
    if (claimFolder (ampFolder))
    {
        const auto defaults = list.createStateXml();
        const auto typeIndex = list.findParameterIndex ("AMP-Type-Index");
        // model indexes AmpModelNames and ampGenres alike, so a model added to the first needs a
        // row in the second.
        for (int model = 0; model < (int) AmpVocabulary::AmpModelNames.size(); ++model)
        {
            list.setParameterValue (typeIndex, (float) model);
            // With no settings this does nothing but choose the cabinet for the model, so it has
            // to follow the line that sets the model.
            apply (list, {});
            const auto file = ampFolder.getChildFile (juce::String (AmpVocabulary::AmpModelNames[(size_t) model]) + ".gamp");
            written += list.saveAmpPresetFile (file.getFullPathName(), author, GenreNames[ampGenres[model]]) ? 1 : 0;
        }
        // Once is enough here: the loop sets just the model and its cabinet, and the next round
        // sets the model anew.
        list.restoreStateXml (defaults.get());
    }

    // Done after the writing so that the managers find the new files, and done even when nothing
    // was written.
    for (auto* manager : { list.globalPresets.get(), list.ampPresets.get() })
        manager->rescanAll();
    for (auto* manager : list.effectPresets)
        manager->rescanAll();
    return written;
}

// The presets go first and are rescanned by install itself, which is why the loop below covers
// only the other three libraries.
KSFactoryPresets::Written KSFactoryPresets::installLibrary (KFGParameterList& list)
{
    Written w;
    w.presets = install (list);
    auto& riffs = list.getRiffPresets();
    auto& patterns = *list.strumPatternPresets;
    auto& banks = list.getChordBankPresets();
    // These installers create their folder themselves and do nothing when it exists, so it must
    // not be made beforehand.
    w.riffs = KSFactoryRiffs::install (juce::File (riffs.getRootPath()));
    w.strumPatterns = KSFactoryStrumPatterns::install (juce::File (patterns.getRootPath()));
    w.chordBanks = KSFactoryChordBanks::install (juce::File (banks.getRootPath()));
    // The three managers must share one pointer type for this braced list to compile.
    for (auto* manager : { &riffs, &patterns, &banks })
        manager->rescanAll();
    return w;
}
