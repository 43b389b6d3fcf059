/*
 * Works out the user-data folders from two roots, pinned or taken from the system, and keeps them
 * cached under one lock. Each public folder getter here takes the lock, recomputes the cache if
 * HOME has changed since the last refresh, and returns a copy. An unusable root becomes an empty
 * File, which passes down to the folders derived from it. The language half converts between
 * indices and stored names, and saves a new choice before loading its translation.
 */
#include "base/LocalAppInfo.h"

#include "base/KSConfigStore.h"
#include "base/KSStaticConstants.h"
#include "base/KSTranslations.h"

#include <cstdlib>

namespace AppInfoDetail
{
    constexpr const char* makerFolderName = "Kelvane Sound";
    constexpr const char* subInstrumentCodes[] = { "ZUNONk", "ZUNOBt", "ZUNOBg", "ZUNOFg" };

    // A location that is missing or the file system root is no folder at
    // all: paths under it would reach places that are not the user's.
    juce::File usable (const juce::File& folder)
    {
        return folder == juce::File() || folder.isRoot() ? juce::File() : folder;
    }
}

LocalAppInfo& LocalAppInfo::getInstance()
{
    static LocalAppInfo instance;
    return instance;
}

LocalAppInfo::LocalAppInfo()
{
    refreshFolders();
}

void LocalAppInfo::setDataRoots (const juce::File& documents, const juce::File& applicationData)
{
    {
        const std::lock_guard<std::mutex> lock (folderLock);
        documentsOverride = documents;
        applicationDataOverride = applicationData;
    }
    // The block above has released folderLock by now: refreshFolders takes it again, and a
    // std::mutex locked twice by one thread can deadlock.
    refreshFolders();
}

void LocalAppInfo::refreshFolders()
{
    const std::lock_guard<std::mutex> lock (folderLock);
    refreshLocked();
}

void LocalAppInfo::followHome() const
{
    // The system locations derive from HOME; when it changes (tests, or an
    // embedding program), the folders follow. Called under folderLock.
    const char* home = std::getenv ("HOME");
    // An unset HOME compares as the empty text, so a change from unset to empty causes no refresh.
    if (homeSeen != juce::String (home != nullptr ? home : ""))
        refreshLocked();
}

void LocalAppInfo::refreshLocked() const
{
    using namespace AppInfoDetail;
    const char* home = std::getenv ("HOME");
    homeSeen = home != nullptr ? home : "";

    // A pinned root passes the same check as a system one, so pinning "/" leaves these folders
    // empty.
    const auto documents = usable (documentsOverride != juce::File()
                                       ? documentsOverride
                                       : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    // The maker folder is set first because the product folder is built from it: /home/u/Documents
    // gives /home/u/Documents/Kelvane Sound, then /home/u/Documents/Kelvane Sound/ZUNO.
    makerFolder = child (documents, makerFolderName);
    productFolder = child (makerFolder, getProductCode().toRawUTF8());

    applicationDataFolder = usable (applicationDataOverride != juce::File()
                                        ? applicationDataOverride
                                        : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

juce::File LocalAppInfo::getMakerFolder() const
{
    const std::lock_guard<std::mutex> lock (folderLock);
    followHome();
    return makerFolder;
}

juce::File LocalAppInfo::getProductFolder() const
{
    const std::lock_guard<std::mutex> lock (folderLock);
    followHome();
    return productFolder;
}

juce::File LocalAppInfo::getApplicationDataFolder() const
{
    const std::lock_guard<std::mutex> lock (folderLock);
    followHome();
    return applicationDataFolder;
}

juce::File LocalAppInfo::child (const juce::File& parent, const char* name)
{
    return parent == juce::File() ? juce::File() : parent.getChildFile (name);
}

juce::String LocalAppInfo::getSubInstrumentCode (int index) const
{
    const auto& codes = AppInfoDetail::subInstrumentCodes;
    // An index outside 0..3 gives the text "Error", so a test for an empty result does not catch
    // it.
    return index >= 0 && index < (int) std::size (codes) ? juce::String (codes[index]) : juce::String ("Error");
}

//==============================================================================
int LocalAppInfo::languageIndexForStoredName (const juce::String& name)
{
    if (name == LanguageNames[1])
        return 1;
    // The empty text has to map to 2, since storedNameForLanguage writes Japanese that way; an
    // unknown name falls back to 0.
    return name.isEmpty() ? 2 : 0;
}

juce::String LocalAppInfo::storedNameForLanguage (int index)
{
    // Japanese has no entry in the name table and is stored as the empty text.
    return index >= 0 && index < (int) std::size (LanguageNames) ? juce::String (LanguageNames[index]) : juce::String();
}

void LocalAppInfo::setLanguageByName (const juce::String& name)
{
    setLanguage (languageIndexForStoredName (name));
}

void LocalAppInfo::setLanguage (int index)
{
    // currentLanguage starts at -1, so the first valid selection gets through, even for index 0.
    if (index < 0 || index >= KSTranslations::languageCount || index == currentLanguage.load())
        return;

    currentLanguage = index;
    KSConfigStore::writeConfigValue ("info", "Language", storedNameForLanguage (index));

    const auto folder = getLocalisationFolder();
    // Missing files are written first so that install can read them. Neither result is checked:
    // the language stays selected, and the carried copy answers when its file cannot be read.
    KSTranslations::installMissing (folder);
    KSTranslations::install (folder, index);
}
