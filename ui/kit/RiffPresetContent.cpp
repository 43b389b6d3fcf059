/*
 * Sets up the riff flavour of the shared preset browser and loads a chosen file into the riffer.
 * The constructor hands the base its kind, rules and picture, then adds the type filter and fixes
 * the size; opening a row goes through openPreset, which reports a failed load in a warning box.
 */
#include "ui/kit/RiffPresetContent.h"

#include "KSKitPictures.h"
#include "base/KSTranslations.h"
#include "base/RiffVocabulary.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "ui/kit/KSPresetLaunchers.h"

RiffPresetContent::RiffPresetContent (juce::Component* window, KFGParameterList* list)
    : KindPresetContent (window, list, 9, KindPresetRules::riffKind, KSKitPictures::kind_riffer_png,
                         KSKitPictures::kind_riffer_pngSize)
{
    addSecondFilterBox (RiffVocabulary::RiffCategoryNames.data(), (int) RiffVocabulary::RiffCategoryNames.size(), KSKitPictures::combo_white_png,
                        KSKitPictures::combo_white_pngSize, "PLTypeBox", "Type", 48);
    // The base owns the box, so this is a plain pointer that can be taken only once the box has
    // been added.
    riffTypeBox = secondFilterBox.get();
    setSize (1220, 420);
}

RiffPresetContent::~RiffPresetContent() = default;

void RiffPresetContent::openPreset (const juce::String& path, std::function<void()> onLoaded)
{
    // The loader runs its completion only for a riff it opened; a file it
    // refused leaves the riff as it was, and the user is told.
    bool opened = false;
    // The callback refers to locals of this call, so it may run only before the loader returns;
    // the flag is read right after.
    loadRiffFileIntoRiffer (parameterList, path, [&opened, &onLoaded] {
        opened = true;
        if (onLoaded)
            onLoaded();
    });
    if (! opened)
        KSPresetLaunchers::showBox (unreadableRiffBox (path, this), nullptr);
}

juce::MessageBoxOptions RiffPresetContent::unreadableRiffBox (const juce::String& path, juce::Component* associated)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle (KSTranslations::translate ("Warning"))
        .withMessage (KSTranslations::translate ("RiffFileUnreadable") + "\n" + juce::File (path).getFileName())
        .withButton (KSTranslations::translate ("OK"))
        .withAssociatedComponent (associated);
}
