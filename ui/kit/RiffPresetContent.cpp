#include "ui/kit/RiffPresetContent.h"

#include "KSKitPictures.h"
#include "base/RiffVocabulary.h"
#include "params/LoadRiffFileIntoRiffer.h"

RiffPresetContent::RiffPresetContent (juce::Component* window, KFGParameterList* list)
    : KindPresetContent (window, list, 9, KindPresetRules::riffKind, KSKitPictures::kind_riffer_png,
                         KSKitPictures::kind_riffer_pngSize)
{
    addSecondFilterBox (RiffVocabulary::RiffCategoryNames.data(), (int) RiffVocabulary::RiffCategoryNames.size(), KSKitPictures::combo_white_png,
                        KSKitPictures::combo_white_pngSize, "PLTypeBox", "Type", 48);
    riffTypeBox = secondFilterBox.get();
    setSize (1220, 420);
}

RiffPresetContent::~RiffPresetContent() = default;

void RiffPresetContent::openPreset (const juce::String& path, std::function<void()> onLoaded)
{
    loadRiffFileIntoRiffer (parameterList, path, std::move (onLoaded));
}
