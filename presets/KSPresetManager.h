#pragma once

#include "presets/KSPresetInfo.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

// What a preset manager loads through and saves through: the parameter
// list's state, its effect and amp preset files, and the riff, chord-bank
// and strum-pattern documents it holds. Message thread.
class KSPresetTarget
{
public:
    virtual ~KSPresetTarget() = default;
    // False, changing nothing, when the element is not a state document.
    virtual bool restoreStateXml (const juce::XmlElement* state) = 0;
    virtual bool loadFxPresetFile (const juce::String& path, int kind) = 0;
    virtual bool loadAmpPresetFile (const juce::String& path) = 0;

    // The current state document; null when it cannot be built.
    virtual std::unique_ptr<juce::XmlElement> createStateXml() const = 0;
    virtual bool saveFxPresetFile (const juce::String& path, int kind, const juce::String& author,
                                   const juce::String& category) = 0;
    virtual bool saveAmpPresetFile (const juce::String& path, const juce::String& author,
                                    const juce::String& category) = 0;
    // Each writes folder/name plus its own extension (".griff", ".chords",
    // ".strumseq"); true only when written.
    virtual bool saveRiffPresetFile (const juce::String& folder, const juce::String& name, const juce::String& author,
                                     int categoryIndex, int typeIndex) = 0;
    virtual bool saveChordBankPresetFile (const juce::String& folder, const juce::String& name,
                                          const juce::String& author) = 0;
    virtual bool saveStrumPatternPresetFile (const juce::String& folder, const juce::String& name,
                                             const juce::String& author, int categoryIndex, int timeSignatureIndex,
                                             int quantizeIndex, int bpm) = 0;

    // The component that owns the managers' message boxes (the open editor), or none.
    virtual juce::Component* getMessageBoxOwner() const { return nullptr; }
};

// Puts up an asynchronous question and later hands its answer to the step.
// Tests replace the box with an answer of their own.
using KSPresetQuestion = std::function<void (const juce::MessageBoxOptions&, std::function<void (int)>)>;

// One library folder of one preset kind: 0 global, 1 compressor, 2 echo, 3 EQ,
// 4 reverb, 6 sample set, 7 chord bank, 8 strum pattern, 9 riff, 10 amp.
//
// The folder is mirrored as a tree of nodes and a flat list in tree order
// (a folder's own files by name, then its sub-folders by name, depth first).
// Listeners hear "0" when the current preset changes, "1:path" when a saved
// file joined the list, "3:path" when a saved file's record was read again,
// "4:folder" when files moved into or out of a folder and "5:folder" when a
// saved file brought a new folder into the tree.
//
// Paths are identities compared exactly (two files may differ only in case);
// names sort and filter ignoring case. A path outside the library has no node.
//
// The current preset is a file, not a place in the list: its index is found
// again after every rebuild of the list (and is -1 while that file is not
// listed), and a move inside the library takes it along. The library is read
// from disk only when something first needs the tree or the list, so a
// manager costs the same to build whatever the library holds.
// Message thread only.
class KSPresetManager : public juce::ActionBroadcaster
{
public:
    KSPresetManager (KSPresetTarget* list, const juce::String& userText, const juce::String& folderName,
                     const juce::String& wildcard, int kind);
    ~KSPresetManager() override;

    // The library folder of a kind: its "info" setting unless that is empty,
    // a miss or not an absolute path, else the kind's default folder. A kind
    // without a setting gives whatever the read answered.
    static juce::String getPresetDirectory (int kind);
    static juce::File getDefaultDirectory (int kind);
    juce::String getPresetDirectory() const { return getPresetDirectory (kind); }
    // Stores the folder in the settings (creating the settings file when
    // needed) and rescans from it.
    void setPresetDirectory (const juce::String& path);

    // Rescans the tree from a folder and rebuilds the flat list; an empty path does nothing.
    void setRootFolder (const juce::String& path);
    // Reads the library now unless it was read already.
    void ensureScanned() const;
    bool isScanned() const noexcept { return scanned; }
    // Fills one node from disk: its files, and unless filesOnly its
    // sub-folders to any depth (links back into folders already seen are not followed).
    void scanFolder (KSPresetFolder& node, const juce::String& path, bool filesOnly);
    void flattenFolder (const KSPresetFolder& node);
    void rebuildPresetList();
    // Rescans, rebuilds and finds the current file again, without a message.
    void rescanAll();

    // Makes the listed file with this exact path current; anything else
    // changes nothing. Before the library was read, a file the scan would
    // list (a preset file of the kind below the library folder) is read alone.
    void setCurrentPreset (const juce::String& path, bool notify);
    // The same for a file the caller found at `listIndex` of the list: that
    // entry is checked first, so a large library is not searched.
    void setCurrentPreset (const juce::String& path, bool notify, int listIndex);
    // Makes the listed record at index current; an index outside the list or the current one does nothing.
    void selectPreset (int index);

    KSPresetInfo getCurrentPresetInfo() const;
    const KSPresetInfo& getCurrentPreset() const { return currentPreset; }
    juce::String getCurrentName() const { return currentPreset.name; }
    // A name that is not the current file's (a restored session's) names no
    // file: the current preset is then no longer a listed file.
    void setCurrentName (const juce::String& name);
    // The file the current preset is; empty when it is none.
    const juce::String& getCurrentFile() const noexcept { return currentFile; }
    // Whether the current file is in the library's list (or, before the
    // library was read, would be): what Ctrl+S may write to without asking.
    bool hasListedCurrentFile() const;
    void setCurrentAuthor (const juce::String& author) { currentPreset.author = author; }
    void resetCurrentAuthor() { currentPreset.author = initialUserText; }

    // Loads a file of this kind and makes it current; false when the file does
    // not parse, the loader refuses it, or the kind is loaded by its own page.
    bool loadPreset (const juce::String& path);
    // Load the neighbour of the current preset, wrapping; what the load answered.
    bool loadPreviousPreset();
    bool loadNextPreset();
    KSPresetInfo getPreviousPresetInfo() const;
    KSPresetInfo getNextPresetInfo() const;
    // Index and path of the neighbour; -1 and "" for an empty list.
    std::pair<int, juce::String> getPreviousPresetPath() const;
    std::pair<int, juce::String> getNextPresetPath() const;
    // Restores a state file without touching the current preset.
    bool applyGlobalPresetFile (const juce::String& path);

    // The node of the library folder or of a folder below it; null otherwise.
    KSPresetFolder* findFolderNode (const juce::String& folderPath);
    std::vector<KSPresetInfo> getPresetsInFolder (const juce::String& folderPath);
    bool isPresetFile (const juce::String& path) const;
    // The path relative to the library folder; empty when it lies outside.
    juce::String getRelativePath (const juce::String& path) const;

    // Metadata: modified time, then the root element's attributes by extension.
    void readPresetInfo (KSPresetInfo& record, const juce::String& path) const;
    void makePresetInfo (KSPresetInfo& record, const juce::String& path) const;

    // After a file of this kind was written: its record or its new folder
    // joins the tree and the list, and the listeners hear of it.
    void presetFileChanged (const juce::File& file);
    struct FolderLookup
    {
        KSPresetFolder* node = nullptr;
        KSPresetFolder* created = nullptr;
    };
    // The node of a folder inside the library, adding the first missing level (read from disk).
    FolderLookup findOrCreateFolderNode (const juce::String& folderPath);
    // Index of a file's record in a node; -1 when none.
    int findPresetInFolder (const KSPresetFolder& node, const juce::String& path) const;

    // Saves; true only when the file was written. A failed save changes
    // neither the tree, the list nor the current preset, and sends nothing.
    bool saveGlobalPreset (const juce::String& path, const juce::String& author, const juce::String& lib,
                           const juce::String& dist, const juce::String& type, const juce::String& category);
    bool saveFxPreset (const juce::String& path, const juce::String& author, int categoryIndex);
    bool saveAmpPreset (const juce::String& path, const juce::String& author, int categoryIndex);
    bool saveRiffPreset (const juce::String& path, const juce::String& author, int categoryIndex, int typeIndex);
    bool saveChordBankPreset (const juce::String& path, const juce::String& author);
    bool saveStrumPatternPreset (const juce::String& path, const juce::String& author, int categoryIndex,
                                 int timeSignatureIndex, int quantizeIndex, int bpm);

    // The rating the browser wrote into a file, taken into its records.
    void setRecordRating (const juce::String& path, float rating);

    // Drops on the library's folder tree.
    bool acceptsDroppedFile (const juce::String& path) const;
    bool acceptsDroppedFiles (const juce::StringArray& paths) const;
    bool acceptsDragDescription (const juce::var& description) const;
    // Moves preset files into a folder; a name already taken there gets the
    // next free "name1", "name2" ... instead of replacing the file.
    void moveFilesIntoFolder (const juce::StringArray& paths, const juce::String& folder);
    // Copies dropped folders into a folder, asking when the name is taken.
    // Folders are compared with links resolved: a folder dropped onto itself,
    // onto the folder it lies in or into a folder inside it is refused.
    // Replace copies into a temporary folder beside the target and swaps it
    // in only after every file was copied; a failed copy leaves the library's
    // folder as it was and says so.
    void importDroppedItems (const juce::StringArray& paths, const juce::String& folder);
    // Copies dropped preset files into a folder, leaving the originals; a
    // name already taken asks "FileAlreadyExisted" and replaces only on OK.
    void copyFilesIntoFolder (const juce::StringArray& paths, const juce::String& folder);
    void setQuestion (KSPresetQuestion question) { askQuestion = std::move (question); }
    // How an import copies one file; tests put in one that fails. True when copied.
    using FileCopier = std::function<bool (const juce::File& source, const juce::File& destination)>;
    void setFileCopier (FileCopier copier);

    const juce::StringArray& getExtensions() const { return extensions; }
    juce::String getFileExtension() const { return extensions.isEmpty() ? juce::String() : extensions[0]; }
    const juce::String& getFolderName() const { return folderName; }
    const juce::String& getWildcard() const { return wildcard; }
    const juce::String& getRootPath() const { return root.path; }
    // These read the library first when it was not read yet.
    const KSPresetFolder& getRoot() const;
    const std::vector<KSPresetInfo>& getPresetList() const;
    int getKind() const { return kind; }
    int getCurrentIndex() const;

    // The flat list of the library's records in tree order; read it through
    // getPresetList, which reads the library first.
    std::vector<KSPresetInfo> presetList;

private:
    void takeRecord (const KSPresetInfo& record);
    bool matchesWildcard (const juce::String& fileName) const;
    void scanInto (KSPresetFolder& node, const juce::String& path, bool filesOnly, int depth,
                   juce::StringArray& visited);
    int neighbourIndex (bool next) const;
    bool loadNeighbour (bool next);
    bool finishSave (const juce::String& writtenPath);
    static void keepRating (const juce::String& path, int rating);
    void ask (const juce::MessageBoxOptions& options, std::function<void (int)> step);
    void scanLibrary();
    // Finds the current file's index in the rebuilt list.
    void findCurrentIndex();
    // Whether a scan would list this path: a regular file of the kind inside the library.
    bool wouldBeListed (const juce::String& path) const;
    // The import of one dropped folder over an existing one (answer 1) or into a free name.
    bool copyFolderReplacing (const juce::File& source, const juce::File& destination);
    void announceImport (const juce::File& destination);
    void tellImportFailed();

    KSPresetTarget* list = nullptr;
    juce::String folderName;
    int currentIndex = -1;
    KSPresetInfo currentPreset;
    juce::String currentFile;
    bool scanned = false;
    FileCopier copier;
    // The boxes this manager put up; closed when it goes.
    std::vector<juce::Component::SafePointer<juce::Component>> openBoxes;
    KSPresetFolder root;
    juce::String wildcard { "*" };
    juce::StringArray extensions;
    int kind = 0;
    juce::String initialUserText;
    KSPresetQuestion askQuestion;

    JUCE_DECLARE_WEAK_REFERENCEABLE (KSPresetManager)
    JUCE_DECLARE_NON_COPYABLE (KSPresetManager)
};

// Copies the regular files directly inside source (not its sub-folders, not
// names beginning with ".") into destination; a taken name becomes name1,
// name2 ...
void mergeFolderInto (const juce::File& source, const juce::File& destination);
// The first free "base<n>.ext" (n from 1) beside a taken target.
juce::File firstFreeNumberedName (const juce::File& destinationFolder, const juce::String& fileName);
