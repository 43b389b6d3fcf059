#include "presets/KSPresetManager.h"

#include "base/AmpVocabulary.h"
#include "base/KSConfigStore.h"
#include "base/KSXmlReader.h"
#include "base/LocalAppInfo.h"

namespace PresetManagerDetail
{
    // First entry of the genre list: the category of a preset nobody has described yet.
    constexpr const char* defaultCategory = "Rock";
}

KSPresetManager::KSPresetManager (KSPresetTarget* l, const juce::String& userText, const juce::String& name,
                                  const juce::String& newWildcard, int k)
    : list (l), folderName (name)
{
    wildcard = newWildcard;
    for (const auto& pattern : juce::StringArray::fromTokens (wildcard, ";", ""))
        extensions.add (pattern.contains (".") ? pattern.fromFirstOccurrenceOf (".", false, false) : juce::String());

    kind = k;
    initialUserText = userText;
    rootPath = getPresetDirectory();

    currentPreset.name = "Preset";
    currentPreset.dist = "Clean";
    currentPreset.type = "Lead";
    currentPreset.path = rootPath.isEmpty() ? juce::String()
                                            : juce::File (rootPath).getChildFile ("Preset." + getFileExtension())
                                                  .getFullPathName();
    currentPreset.category = PresetManagerDetail::defaultCategory;
    currentPreset.author = initialUserText;
}

KSPresetManager::~KSPresetManager() = default;

juce::File KSPresetManager::getDefaultDirectory (int kind)
{
    const auto& info = LocalAppInfo::getInstance();
    const auto maker = info.getMakerFolder();
    auto below = [&maker] (const char* a, const char* b) {
        return maker == juce::File() ? juce::File() : maker.getChildFile (a).getChildFile (b);
    };

    switch (kind)
    {
        case 0: return info.getPresetFolder();
        case 1: return below ("FX", "Compressor");
        case 2: return below ("FX", "Echo");
        case 3: return below ("FX", "EQ");
        case 4: return below ("FX", "Reverb");
        case 6: return info.getTuneFolder();
        case 7: return info.getChordBankFolder();
        case 8: return info.getStrumPatternFolder();
        case 9: return info.getRiffFolder();
        case 10: return below ("AMP", "Guitar");
        default: return {};
    }
}

juce::String KSPresetManager::getPresetDirectory (int kind)
{
    const auto key = AmpVocabulary::presetFolderKey (kind);
    const auto value = KSConfigStore::readConfigValue ("info", key);
    if (key.isEmpty())
        return value;

    if (value.isNotEmpty() && ! value.equalsIgnoreCase ("FileNotFound") && ! value.equalsIgnoreCase ("KeyNotFound"))
        return value;

    const auto folder = getDefaultDirectory (kind);
    return folder == juce::File() ? juce::String() : folder.getFullPathName();
}

void KSPresetManager::takeRecord (const KSPresetInfo& record)
{
    currentPreset.author = record.author;
    currentPreset.path = record.path;
    currentPreset.name = record.name;
    currentPreset.category = record.category;
    if (kind == 0)
    {
        currentPreset.dist = record.dist;
        currentPreset.type = record.type;
    }
}

void KSPresetManager::setCurrentPreset (const juce::String& path, bool notify)
{
    // A plain search: the list's folder order and a path comparison can disagree,
    // and callers expect every listed file to be found.
    for (size_t i = 0; i < presetList.size(); ++i)
    {
        if (presetList[i].path.equalsIgnoreCase (path))
        {
            currentIndex = (int) i;
            takeRecord (presetList[i]);
            if (notify)
                sendActionMessage ("0");
            return;
        }
    }
}

void KSPresetManager::selectPreset (int index)
{
    if (index < 0 || index == currentIndex)
        return;

    currentIndex = index;
    if ((size_t) index < presetList.size())
    {
        takeRecord (presetList[(size_t) index]);
        sendActionMessage ("0");
    }
}

KSPresetInfo KSPresetManager::getCurrentPresetInfo() const
{
    if (currentIndex >= 0 && (size_t) currentIndex < presetList.size())
        return presetList[(size_t) currentIndex];
    return {};
}

bool KSPresetManager::loadPreset (const juce::String& path)
{
    auto* target = list;
    if (target == nullptr || path.isEmpty())
        return false;

    const juce::File file (path);
    bool loaded = false;

    if (kind == 0)
    {
        const auto state = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
        if (state == nullptr)
            return false;
        loaded = target->restoreStateXml (state.get());
    }
    else if (kind >= 1 && kind <= 4)
    {
        loaded = target->loadFxPresetFile (path, kind);
    }
    else if (kind == 10)
    {
        loaded = target->loadAmpPresetFile (path);
    }

    if (loaded)
        setCurrentPreset (path, true);
    return loaded;
}
