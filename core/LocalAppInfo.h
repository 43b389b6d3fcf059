#pragma once

#include <juce_core/juce_core.h>

// This product's codes, sub-instruments and user-data folders. One instance
// per process. Folders are children of the user's Documents folder; with no
// Documents folder every folder is empty (no access at the filesystem root).
class LocalAppInfo
{
public:
    static LocalAppInfo& getInstance();

    juce::String getProductCode() const { return "ZUNO"; }
    int getSampleChannelCount() const { return 1; }
    juce::String getDefaultSubInstrumentCode() const { return getSubInstrumentCode (0); }
    int getSubInstrumentCount() const { return 4; }
    juce::String getCommonInstrumentCode() const { return getProductCode() + "Cm"; }
    juce::String getSubInstrumentCode (int index) const;

    juce::File getMakerFolder() const { return makerFolder; }
    juce::File getProductFolder() const { return productFolder; }
    juce::File getPresetFolder() const { return child (productFolder, "Presets4"); }
    juce::File getTuneFolder() const { return child (productFolder, "Tune"); }
    juce::File getLocalisationFolder() const { return child (productFolder, "Localisation"); }
    juce::File getRiffFolder() const { return child (child (makerFolder, "Riff4"), "Guitar4"); }
    juce::File getStrumPatternFolder() const { return child (makerFolder, "Strum Patterns"); }
    juce::File getChordBankFolder() const { return child (makerFolder, "Chord Banks"); }
    juce::File getTabFolder() const { return child (child (makerFolder, "Tabs"), "Guitar"); }

    // Re-reads the Documents folder (tests point HOME elsewhere).
    void refreshFolders();

private:
    LocalAppInfo();
    static juce::File child (const juce::File& parent, const char* name);

    juce::File makerFolder, productFolder;
};
