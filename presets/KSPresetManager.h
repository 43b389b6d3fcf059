#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <vector>

// What a preset manager loads through: the parameter list's state restore and
// its effect and amp preset readers.
class KSPresetTarget
{
public:
    virtual ~KSPresetTarget() = default;
    // False, changing nothing, when the element is not a state document.
    virtual bool restoreStateXml (const juce::XmlElement* state) = 0;
    virtual bool loadFxPresetFile (const juce::String& path, int kind) = 0;
    virtual bool loadAmpPresetFile (const juce::String& path) = 0;
};

// One preset file and its metadata.
struct KSPresetInfo
{
    juce::String name, path;
    juce::String author, category, key, inst, quantize, timeSignature, type, chord, dist, lib;
    int32_t measures = 0;
    int32_t tempo = 0;
    juce::Time modified;
    float rating = 0.0f;
};

// One library folder of one preset kind: 0 global, 1 compressor, 2 echo, 3 EQ,
// 4 reverb, 6 sample set, 7 chord bank, 8 strum pattern, 9 riff, 10 amp.
// Listeners hear "0" when the current preset changes. Message thread only.
class KSPresetManager : public juce::ActionBroadcaster
{
public:
    KSPresetManager (KSPresetTarget* list, const juce::String& userText, const juce::String& folderName,
                     const juce::String& wildcard, int kind);
    ~KSPresetManager() override;

    // The library folder of a kind: its "info" setting unless that is empty or
    // a miss, else the kind's default folder. A kind without a setting gives
    // whatever the read answered.
    static juce::String getPresetDirectory (int kind);
    static juce::File getDefaultDirectory (int kind);
    juce::String getPresetDirectory() const { return getPresetDirectory (kind); }

    // Loads a file of this kind and makes it current; false when the file does
    // not parse, the loader refuses it, or the kind is loaded by its own page.
    bool loadPreset (const juce::String& path);

    // Makes the listed record at index current; a negative or the current index does nothing.
    void selectPreset (int index);

    // Makes the listed file at path current; a path not in the list changes nothing.
    void setCurrentPreset (const juce::String& path, bool notify);

    KSPresetInfo getCurrentPresetInfo() const;
    const KSPresetInfo& getCurrentPreset() const { return currentPreset; }
    juce::String getCurrentName() const { return currentPreset.name; }
    void setCurrentName (const juce::String& name) { currentPreset.name = name; }
    void setCurrentAuthor (const juce::String& author) { currentPreset.author = author; }
    void resetCurrentAuthor() { currentPreset.author = initialUserText; }

    const juce::StringArray& getExtensions() const { return extensions; }
    juce::String getFileExtension() const { return extensions.isEmpty() ? juce::String() : extensions[0]; }
    const juce::String& getFolderName() const { return folderName; }
    const juce::String& getWildcard() const { return wildcard; }
    const juce::String& getRootPath() const { return rootPath; }
    int getKind() const { return kind; }
    int getCurrentIndex() const { return currentIndex; }

    // The flat list of the library's records, filled by the listing.
    std::vector<KSPresetInfo> presetList;

private:
    void takeRecord (const KSPresetInfo& record);

    KSPresetTarget* list = nullptr;
    juce::String folderName;
    int currentIndex = -1;
    KSPresetInfo currentPreset;
    juce::String rootPath;
    juce::String wildcard { "*" };
    juce::StringArray extensions;
    int kind = 0;
    juce::String initialUserText;

    JUCE_DECLARE_NON_COPYABLE (KSPresetManager)
};
