/*
 * Works out the per-user folders at construction and again on each refreshFolders call, with an
 * empty File standing for no folder.
 */
#include "core/LocalAppInfo.h"

LocalAppInfo& LocalAppInfo::getInstance()
{
    // Built on first use; the language makes that first call thread-safe.
    static LocalAppInfo instance;
    return instance;
}

LocalAppInfo::LocalAppInfo()
{
    refreshFolders();
}

void LocalAppInfo::refreshFolders()
{
    const auto documents = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    if (documents == juce::File() || documents.isRoot())
    {
        makerFolder = productFolder = juce::File();
        return;
    }
    makerFolder = documents.getChildFile ("Kelvane Sound");
    productFolder = makerFolder.getChildFile (getProductCode());
}

juce::File LocalAppInfo::child (const juce::File& parent, const char* name)
{
    // Handing an empty parent on keeps nested calls such as getTabFolder empty at each level.
    return parent == juce::File() ? juce::File() : parent.getChildFile (name);
}

juce::String LocalAppInfo::getSubInstrumentCode (int index) const
{
    static const char* const codes[] = { "ZUNONk", "ZUNOBt", "ZUNOBg", "ZUNOFg" };
    return index >= 0 && index < 4 ? juce::String (codes[index]) : juce::String ("Error");
}
