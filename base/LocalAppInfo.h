#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

// The maker's description of one product: its codes, its sub-instruments
// and the folders that hold its user data.
class KSAppInfo
{
public:
    virtual juce::String getProductCode() const = 0;
    virtual int getSampleChannelCount() const = 0;
    virtual juce::String getDefaultSubInstrumentCode() const = 0;
    virtual int getSubInstrumentCount() const = 0;
    virtual juce::String getCommonInstrumentCode() const = 0;
    virtual juce::String getSubInstrumentCode (int index) const = 0;
    virtual ~KSAppInfo() = default;
    virtual juce::File getPresetFolder() const = 0;
    virtual juce::File getTuneFolder() const = 0;
    virtual juce::File getLocalisationFolder() const = 0;
    virtual juce::File getProductFolder() const = 0;
    virtual juce::File getRiffFolder() const = 0;
    virtual juce::File getStrumPatternFolder() const = 0;
    virtual juce::File getChordBankFolder() const = 0;
    virtual juce::File getTabFolder() const = 0;
    virtual juce::File getMakerFolder() const = 0;
    virtual juce::StringArray getExtraList() const = 0;
};

// This product's codes, sub-instruments, user-data folders and interface
// language. One instance per process.
//
// Folders are children of the user's Documents folder ("Kelvane Sound",
// then the product code); with no usable Documents folder every folder is
// an empty File, so every access misses instead of landing at the file
// system root. Folders are never created here.
//
// Folder getters are safe on any thread but the audio thread (they copy
// under a small lock). setLanguage runs on the message thread.
class LocalAppInfo final : public KSAppInfo
{
public:
    static LocalAppInfo& getInstance();

    juce::String getProductCode() const override { return "ZUNO"; }
    int getSampleChannelCount() const override { return 1; }
    juce::String getDefaultSubInstrumentCode() const override { return getSubInstrumentCode (0); }
    int getSubInstrumentCount() const override { return 4; }
    juce::String getCommonInstrumentCode() const override { return getProductCode() + "Cm"; }
    juce::String getSubInstrumentCode (int index) const override;

    juce::File getPresetFolder() const override { return productChild ("Presets4"); }
    juce::File getTuneFolder() const override { return productChild ("Tune"); }
    juce::File getLocalisationFolder() const override { return productChild ("Localisation"); }
    juce::File getProductFolder() const override;
    juce::File getRiffFolder() const override { return child (makerChild ("Riff4"), "Guitar4"); }
    juce::File getStrumPatternFolder() const override { return makerChild ("Strum Patterns"); }
    juce::File getChordBankFolder() const override { return makerChild ("Chord Banks"); }
    juce::File getTabFolder() const override { return child (makerChild ("Tabs"), "Guitar"); }
    juce::File getMakerFolder() const override;
    juce::StringArray getExtraList() const override { return {}; }

    // Where the settings files of this product live.
    juce::File getConfigsFolder() const { return productChild ("Configs"); }
    // The user's roaming application-data folder (empty when unavailable).
    juce::File getApplicationDataFolder() const;

    // The roots default to juce::File's Documents and application-data
    // locations (which follow HOME on Linux). Tests and embedders may pin
    // them; an empty File returns a root to the system location.
    void setDataRoots (const juce::File& documents, const juce::File& applicationData);
    // Re-reads the system locations. Done by itself when HOME changes.
    void refreshFolders();

    //==============================================================================
    // Interface language: 0 English, 1 Chinese, 2 Japanese; -1 before the
    // first selection. Selecting a language stores its name under "Language"
    // in section "info", installs any missing translation file into the
    // Localisation folder and makes that language's translation current.
    // Selecting the current language again does nothing; indices outside
    // 0..2 are ignored.
    void setLanguage (int index);
    // "Chinese" selects 1, the empty text 2, anything else 0.
    void setLanguageByName (const juce::String& name);
    int getLanguage() const noexcept { return currentLanguage.load(); }

    static int languageIndexForStoredName (const juce::String& name);
    static juce::String storedNameForLanguage (int index);

private:
    LocalAppInfo();

    static juce::File child (const juce::File& parent, const char* name);
    void refreshLocked() const;
    void followHome() const;
    juce::File productChild (const char* name) const { return child (getProductFolder(), name); }
    juce::File makerChild (const char* name) const { return child (getMakerFolder(), name); }

    mutable std::mutex folderLock;
    juce::File documentsOverride, applicationDataOverride;
    // Derived from the roots; refreshed under folderLock when HOME changes.
    mutable juce::File makerFolder, productFolder, applicationDataFolder;
    mutable juce::String homeSeen;

    std::atomic<int> currentLanguage { -1 };
};
