/*
 * Builds the strum-pattern page on the shared preset page and loads a chosen file into the current
 * pattern slot, working on a copy of the slot's record until the list has read the file.
 */
#include "ui/kit/PatternPresetContent.h"

#include "KSKitPictures.h"
#include "base/MusicalVocabulary.h"
#include "params/KFGParameterList.h"

#include <iterator>

PatternPresetContent::PatternPresetContent (juce::Component* window, KFGParameterList* list)
    : KindPresetContent (window, list, 8, KindPresetRules::patternKind, KSKitPictures::kind_strummer_png,
                         KSKitPictures::kind_strummer_pngSize)
{
    addSecondFilterBox (TimeSignatureNames, (int) std::size (TimeSignatureNames), nullptr, 0, "PresetSigBox",
                        "Signature", 47);
    // The base class owns the box through secondFilterBox; this pointer only borrows it.
    timeSignatureBox = secondFilterBox.get();
    setSize (1220, 420);
}

PatternPresetContent::~PatternPresetContent() = default;

void PatternPresetContent::openPreset (const juce::String& path, std::function<void()> onLoaded)
{
    if (parameterList == nullptr || path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    // The stored index is clamped to the patterns that exist: with 8 patterns, 12 picks slot 7 and
    // -1 picks slot 0.
    const auto index = juce::jlimit (0, (int) parameterList->strumPatterns.size() - 1,
                                     parameterList->getIntValue (KFGParameterList::strumPatternIndex));
    auto record = parameterList->strumPatterns[(size_t) index];
    record.location = file.getParentDirectory().getFullPathName();
    record.name = file.getFileNameWithoutExtension();
    record.loaded = true;
    // The list takes the copy as the current slot only when the file read.
    if (parameterList->loadStrumPatternSlot (record, nullptr, true) && onLoaded)
        onLoaded();
}
