/*
 * Sets up the preset browser for chord banks and loads an opened file through the parameter list.
 */
#include "ui/kit/ChordPresetContent.h"

#include "KSKitPictures.h"
#include "params/KFGParameterList.h"

ChordPresetContent::ChordPresetContent (juce::Component* window, KFGParameterList* list)
    : KindPresetContent (window, list, 7, KindPresetRules::chordKind, KSKitPictures::kind_strummer_png,
                         KSKitPictures::kind_strummer_pngSize)
{
    setSize (820, 420);
}

ChordPresetContent::~ChordPresetContent() = default;

void ChordPresetContent::openPreset (const juce::String& path, std::function<void()> onLoaded)
{
    // juce::File expects an absolute path, so other text is dropped before one is built.
    if (parameterList == nullptr || path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    KSChordBankInfo record;
    // The bank is identified by folder and bare name: Jazz.xyz in /banks gives "/banks" and
    // "Jazz".
    record.folder = file.getParentDirectory().getFullPathName();
    record.name = file.getFileNameWithoutExtension();
    // Author, category and key come from the file when it reads.
    if (parameterList->loadChordBank (record) && onLoaded)
        onLoaded();
}
