/*
 * Mirrors one kind of preset library on disk as a folder tree plus a flat list made from it, and
 * loads, saves, moves, copies and imports its files. The tree is read on first need; code that
 * changes it must then rebuild the list, which also finds the current index again. Listeners hear
 * of changes through action messages: "0" for a new current preset, or a digit, a colon and a path
 * for records and folders. Loading and writing go through the target given to the constructor.
 * Questions to the user are answered later, so their steps first check that the manager still
 * exists.
 */
#include "presets/KSPresetManager.h"

#include "presets/GlobalPresetRules.h"

#include "base/AmpVocabulary.h"
#include "base/KSAtomicFile.h"
#include "base/KSConfigStore.h"
#include "base/KSXmlReader.h"
#include "base/LocalAppInfo.h"
#include "base/MusicalVocabulary.h"
#include "base/RiffVocabulary.h"
#include "presets/KSPresetAlerts.h"
#include "presets/KSPresetRating.h"
#include "riffer/RiffTypes.h"

#include <algorithm>
#include <filesystem>

namespace PresetManagerDetail
{
    // Far deeper than any library a musician keeps; a bound for folders that
    // a link loop or a runaway tool nested without end.
    constexpr int maxFolderDepth = 64;
    // The root element's start tag sits at the head of a preset; reading more
    // than this only to skip past it is wasted on a library of thousands.
    constexpr size_t firstHeadBytes = 4 * 1024;
    constexpr size_t metadataHeadBytes = 64 * 1024;

    constexpr const char* chordBankExtensions[] = { "chords", "uchords", "bjchords", "mchords", "pchords" };

    bool isAbsolute (const juce::String& path) { return path.isNotEmpty() && juce::File::isAbsolutePath (path); }

    // Resolves links so that two routes to one folder compare equal. A missing file is reported
    // through the error code instead of an exception, and the text then comes back as given.
    juce::String canonicalPath (const juce::String& path)
    {
        std::error_code error;
        const auto canonical = std::filesystem::canonical (path.toStdString(), error);
        return error ? path : juce::String (canonical.string());
    }

    template <typename T>
    void sortByName (std::vector<T>& items)
    {
        std::stable_sort (items.begin(), items.end(),
                          [] (const T& a, const T& b) { return comparePresetNames (a.name, b.name) < 0; });
    }

    std::unique_ptr<juce::XmlElement> readRootElement (const juce::File& file)
    {
        // A named pipe with a preset's name would block the scan for ever.
        if (! KSAtomicFile::isRegularFile (file))
            return nullptr;
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return nullptr;
        // Only the start tag is parsed, so nesting below it is never walked.
        // Most start tags fit in the first few kilobytes; a long comment or
        // declaration before it gets the larger head.
        juce::MemoryBlock head;
        // A file of 3 KB is read whole in the first round, so when it yields no element the stream
        // is exhausted and the loop ends. A longer file gets a second round, again from position
        // 0, because the larger head is parsed from its start.
        for (const auto bytes : { firstHeadBytes, metadataHeadBytes })
        {
            in.setPosition (0);
            head.reset();
            in.readIntoMemoryBlock (head, (ssize_t) bytes);
            juce::XmlDocument document (juce::String::createStringFromData (head.getData(), (int) head.getSize()));
            if (auto element = document.getDocumentElement (true))
                return element;
            if (in.isExhausted())
                break;
        }
        return nullptr;
    }

    bool copyRegularFile (const juce::File& source, const juce::File& destination)
    {
        return source.copyFileTo (destination);
    }

    // The framework's folder copy follows links into loops without end and
    // opens whatever it lists: this one copies each real folder once, only
    // regular files (a pipe would block the copy for ever), and stops at the
    // first failure, a copier that throws included.
    bool copyFolder (const juce::File& source, const juce::File& destination, juce::StringArray& visited, int depth,
                     const KSPresetManager::FileCopier& copy)
    {
        // Depth 0 is the source folder itself, so folders down to depth 64 are copied and one at
        // depth 65 makes the whole copy fail. The library scan instead stops descending there and
        // keeps what it has.
        if (depth > maxFolderDepth || ! destination.createDirectory())
            return false;
        for (const auto& file : source.findChildFiles (juce::File::findFiles, false, "*"))
        {
            if (! KSAtomicFile::isRegularFile (file))
                continue;
            try
            {
                if (! copy (file, destination.getChildFile (file.getFileName())))
                    return false;
            }
            catch (...)
            {
                return false;
            }
        }
        for (const auto& sub : source.findChildFiles (juce::File::findDirectories, false, "*"))
        {
            const auto canonical = canonicalPath (sub.getFullPathName());
            if (visited.contains (canonical, false))
                continue;
            visited.add (canonical);
            if (! copyFolder (sub, destination.getChildFile (sub.getFileName()), visited, depth + 1, copy))
                return false;
        }
        return true;
    }

    bool copyFolder (const juce::File& source, const juce::File& destination, const KSPresetManager::FileCopier& copy)
    {
        // Seeding the set with the source itself keeps a link inside it that points back at it
        // from being copied as a sub-folder.
        juce::StringArray visited { canonicalPath (source.getFullPathName()) };
        return copyFolder (source, destination, visited, 0, copy);
    }

    // A hidden, unused name beside a folder, for a copy that replaces it.
    juce::File freshSiblingFolder (const juce::File& folder, const char* purpose)
    {
        // For "Rock" and "import" the name begins ".Rock.import-". The result shares the target's
        // parent folder, so copyFolderReplacing can swap it in with a rename.
        for (;;)
        {
            const auto candidate = folder.getSiblingFile ("." + folder.getFileName() + "." + purpose + "-"
                                                          + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
            if (! candidate.exists())
                return candidate;
        }
    }

    // Same folder once links are resolved, or one inside the other.
    bool isSameOrInside (const juce::String& inner, const juce::String& outer)
    {
        // The added "/" keeps the match on whole components: "/lib/Rock" is inside "/lib", while
        // "/library" is not, although it starts with the same four characters.
        return inner == outer || inner.startsWith (outer.endsWithChar ('/') ? outer : outer + "/");
    }

    juce::String categoryName (int index)
    {
        return GenreNames[juce::jlimit (0, (int) std::size (GenreNames) - 1, index)];
    }
}

using namespace PresetManagerDetail;

// No preset file is read here: root gets only its path and name, and currentPreset gets starting
// values whose path names a file "Preset" directly in the root folder. That path is text alone;
// nothing is created on disk. When the configured folder is not absolute, root.path keeps it as it
// is and the preset path is empty.
KSPresetManager::KSPresetManager (KSPresetTarget* l, const juce::String& userText, const juce::String& name,
                                  const juce::String& newWildcard, int k)
    : list (l), folderName (name)
{
    wildcard = newWildcard;
    // For "*.chords;*.uchords" the list becomes "chords" and "uchords"; isPresetFile compares
    // against it, while the scan matches the whole patterns.
    for (const auto& pattern : juce::StringArray::fromTokens (wildcard, ";", ""))
        extensions.add (pattern.contains (".") ? pattern.fromFirstOccurrenceOf (".", false, false) : juce::String());

    kind = k;
    initialUserText = userText;
    copier = copyRegularFile;
    // Only the folder's name now: the library is read when first needed.
    const auto folder = getPresetDirectory();
    root.path = isAbsolute (folder) ? juce::File (folder).getFullPathName() : folder;
    root.name = root.path.substring (root.path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1);

    currentPreset.name = "Preset";
    currentPreset.dist = "Clean";
    currentPreset.type = "Lead";
    currentPreset.path = isAbsolute (root.path)
                             ? juce::File (root.path).getChildFile ("Preset." + getFileExtension()).getFullPathName()
                             : juce::String();
    currentPreset.category = GenreNames[0];
    currentPreset.author = initialUserText;
}

KSPresetManager::~KSPresetManager()
{
    // Whatever this manager asked is moot now; the boxes' steps find it gone.
    for (auto& box : openBoxes)
        KSPresetAlerts::dismissBox (box.getComponent());
    // From here on a WeakReference to this manager reads as null, which is what the delayed steps
    // of copyFilesIntoFolder and importDroppedItems test before they touch it.
    masterReference.clear();
}

//==============================================================================
juce::File KSPresetManager::getDefaultDirectory (int kind)
{
    const auto& info = LocalAppInfo::getInstance();
    const auto maker = info.getMakerFolder();
    // Without a maker folder the result is an empty File; getPresetDirectory turns that into an
    // empty text, and a scan of it yields an empty tree.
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

// The settings win over the built-in folder only with an absolute path; empty, missing and
// relative values fall through to getDefaultDirectory. A kind without a settings key gets the
// store's answer as it is and no default.
juce::String KSPresetManager::getPresetDirectory (int kind)
{
    const auto key = AmpVocabulary::presetFolderKey (kind);
    const auto value = KSConfigStore::readConfigValue ("info", key);
    if (key.isEmpty())
        return value;

    // A relative text in the settings would name a folder that depends on
    // wherever the host was started from.
    if (value.isNotEmpty() && ! value.equalsIgnoreCase (KSConfigStore::fileNotFound)
        && ! value.equalsIgnoreCase (KSConfigStore::keyNotFound) && isAbsolute (value))
        return value;

    const auto folder = getDefaultDirectory (kind);
    return folder == juce::File() ? juce::String() : folder.getFullPathName();
}

void KSPresetManager::setPresetDirectory (const juce::String& path)
{
    KSConfigStore::writeConfigValue ("info", AmpVocabulary::presetFolderKey (kind), path);
    setRootFolder (path);
}

// Replaces the tree with that of another folder; the scan also resets the root's name and path. A
// current file that is not in the new library keeps its currentFile but gets index -1. No message
// is sent from here.
void KSPresetManager::setRootFolder (const juce::String& path)
{
    if (path.isEmpty())
        return;
    scanned = true;
    scanFolder (root, isAbsolute (path) ? juce::File (path).getFullPathName() : path, false);
    rebuildPresetList();
}

void KSPresetManager::ensureScanned() const
{
    // The tree and the list are a cache of the disk, filled on first use; the
    // managers are never const objects.
    if (! scanned)
        const_cast<KSPresetManager*> (this)->scanLibrary();
}

void KSPresetManager::scanLibrary()
{
    scanned = true;
    scanFolder (root, root.path, false);
    rebuildPresetList();
}

const KSPresetFolder& KSPresetManager::getRoot() const
{
    ensureScanned();
    return root;
}

// The reference is to the live list: a rebuild empties and refills it, so callers must not keep
// entries or iterators across a save, move, import or rescan.
const std::vector<KSPresetInfo>& KSPresetManager::getPresetList() const
{
    ensureScanned();
    return presetList;
}

int KSPresetManager::getCurrentIndex() const
{
    ensureScanned();
    return currentIndex;
}

// An empty function restores the default copier; calling an empty std::function would throw, and
// copyFolder would turn that into a failed import.
void KSPresetManager::setFileCopier (FileCopier newCopier)
{
    copier = newCopier ? std::move (newCopier) : FileCopier (copyRegularFile);
}

bool KSPresetManager::matchesWildcard (const juce::String& fileName) const
{
    for (const auto& pattern : juce::StringArray::fromTokens (wildcard, ";", ""))
        if (fileName.matchesWildcard (pattern.trim(), true))
            return true;
    return false;
}

// Reads one node from disk. The visited set starts with the folder itself so that a link back to
// it is skipped, and it is fresh for each call, so a repeated scan finds the same sub-folders
// again. With filesOnly the sub-folder nodes are kept as they are, which is enough after files
// were moved or copied.
void KSPresetManager::scanFolder (KSPresetFolder& node, const juce::String& path, bool filesOnly)
{
    juce::StringArray visited;
    if (isAbsolute (path))
        visited.add (canonicalPath (path));
    scanInto (node, path, filesOnly, 0, visited);
}

void KSPresetManager::scanInto (KSPresetFolder& node, const juce::String& path, bool filesOnly, int depth,
                                juce::StringArray& visited)
{
    node.name = path.substring (path.lastIndexOfChar (juce::File::getSeparatorChar()) + 1);
    node.path = path;
    node.files.clear();

    // A folder that has gone, or a path that is not absolute, leaves an empty node: its
    // sub-folders go too, even when only files were asked for.
    if (! isAbsolute (path) || ! juce::File (path).isDirectory())
    {
        node.children.clear();
        return;
    }

    const juce::File folder (path);
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        if (! matchesWildcard (file.getFileName()) || ! KSAtomicFile::isRegularFile (file))
            continue;
        KSPresetInfo record;
        makePresetInfo (record, file.getFullPathName());
        node.files.push_back (std::move (record));
    }
    sortByName (node.files);

    if (filesOnly)
        return;

    node.children.clear();
    // The node at depth 64 still has its files but gets no sub-folders. wouldBeListed counts by
    // the same limit, so the two must change together.
    if (depth >= maxFolderDepth)
        return;

    for (const auto& sub : folder.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        // A link back to a folder already scanned would repeat it without end.
        const auto canonical = canonicalPath (sub.getFullPathName());
        if (visited.contains (canonical, false))
            continue;
        visited.add (canonical);

        // emplace_back may move the earlier siblings to new storage, where the move constructor
        // relinks their children. The reference to the new child stays valid during the recursion,
        // since that adds only to the child's own vector.
        node.children.emplace_back();
        auto& child = node.children.back();
        child.parent = &node;
        scanInto (child, sub.getFullPathName(), false, depth + 1, visited);
    }
    sortByName (node.children);
    node.relinkChildren();
}

// Appends a node's own files before those of its sub-folders, depth first: the files of root, then
// of its first folder and all below it, then of the second. Next and previous follow this order,
// so the list as a whole is not sorted by name.
void KSPresetManager::flattenFolder (const KSPresetFolder& node)
{
    presetList.insert (presetList.end(), node.files.begin(), node.files.end());
    for (const auto& child : node.children)
        flattenFolder (child);
}

// Must follow a change to the tree, because the list holds copies of the records, not references.
// Positions may shift, so the current index is looked up again by path.
void KSPresetManager::rebuildPresetList()
{
    presetList.clear();
    flattenFolder (root);
    findCurrentIndex();
}

// The path, not the index, identifies the current file. When it is absent from the list the index
// is -1 but currentFile is kept, so a later rebuild can find it again.
void KSPresetManager::findCurrentIndex()
{
    currentIndex = -1;
    if (currentFile.isEmpty())
        return;
    for (size_t i = 0; i < presetList.size(); ++i)
        if (presetList[i].path == currentFile)
        {
            currentIndex = (int) i;
            return;
        }
}

void KSPresetManager::rescanAll()
{
    scanned = true;
    scanFolder (root, root.path, false);
    rebuildPresetList();
    // The current file's record is read again with everything else.
    if (currentIndex >= 0)
        takeRecord (presetList[(size_t) currentIndex]);
}

//==============================================================================
void KSPresetManager::takeRecord (const KSPresetInfo& record)
{
    // currentFile and currentIndex belong to the callers, which set them alongside this call where
    // they change. For kinds other than 0, dist and type keep their earlier values.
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

bool KSPresetManager::wouldBeListed (const juce::String& path) const
{
    if (! isAbsolute (path) || ! isAbsolute (root.path))
        return false;
    const juce::File file (path);
    const juce::File rootFolder (root.path);
    if (! file.isAChildOf (rootFolder) || ! matchesWildcard (file.getFileName()) || ! KSAtomicFile::isRegularFile (file))
        return false;
    int depth = 0;
    // A file directly in the root gives depth 0; one in root/A/B gives 2. isAChildOf was checked
    // before, so the walk upwards reaches the root.
    for (auto f = file.getParentDirectory(); f != rootFolder; f = f.getParentDirectory())
        if (++depth > maxFolderDepth)
            return false;
    return true;
}

// Makes a file current without loading it into the target; loadPreset and finishSave call this
// after their own work. A path outside the library, or absent from the list once that is read,
// changes nothing and sends nothing. Paths are compared exactly, so callers should pass the full
// path name as the scan stores it.
void KSPresetManager::setCurrentPreset (const juce::String& path, bool notify)
{
    if (path.isEmpty())
        return;
    if (! scanned)
    {
        // Start-up names its current files before anything needs the whole
        // library: the one file is read alone, and found in the list later.
        if (! wouldBeListed (path))
            return;
        KSPresetInfo record;
        makePresetInfo (record, path);
        currentFile = path;
        // The position is not known yet; the first scan ends in findCurrentIndex, which looks for
        // currentFile and fills it in.
        currentIndex = -1;
        takeRecord (record);
        if (notify)
            sendActionMessage ("0");
        return;
    }
    // A plain search by exact path: the list is in folder order, which no
    // path comparison follows, and two files may differ only in case.
    for (size_t i = 0; i < presetList.size(); ++i)
    {
        if (presetList[i].path == path)
        {
            currentFile = path;
            currentIndex = (int) i;
            takeRecord (presetList[i]);
            if (notify)
                sendActionMessage ("0");
            return;
        }
    }
}

// listIndex is a hint that saves the search. It is used only when the entry there still has this
// path, since the list may have been rebuilt after the caller took the index; otherwise the search
// by path decides.
void KSPresetManager::setCurrentPreset (const juce::String& path, bool notify, int listIndex)
{
    if (scanned && listIndex >= 0 && (size_t) listIndex < presetList.size() && presetList[(size_t) listIndex].path == path)
    {
        currentFile = path;
        currentIndex = listIndex;
        takeRecord (presetList[(size_t) listIndex]);
        if (notify)
            sendActionMessage ("0");
        return;
    }
    setCurrentPreset (path, notify);
}

// Choosing the entry that is already current does nothing, so no second message goes out. The
// target is not asked to load anything; that is loadPreset's part.
void KSPresetManager::selectPreset (int index)
{
    ensureScanned();
    if (index < 0 || index == currentIndex || (size_t) index >= presetList.size())
        return;

    currentIndex = index;
    currentFile = presetList[(size_t) index].path;
    takeRecord (presetList[(size_t) index]);
    sendActionMessage ("0");
}

bool KSPresetManager::hasListedCurrentFile() const
{
    if (currentFile.isEmpty())
        return false;
    return scanned ? currentIndex >= 0 : wouldBeListed (currentFile);
}

// A changed name no longer belongs to a file, so the link to the list is cut while the other
// fields of currentPreset stay. The next step forwards then starts at the first entry, and a step
// back at the last.
void KSPresetManager::setCurrentName (const juce::String& name)
{
    if (name == currentPreset.name)
        return;
    currentPreset.name = name;
    currentFile.clear();
    currentIndex = -1;
}

KSPresetInfo KSPresetManager::getCurrentPresetInfo() const
{
    ensureScanned();
    if (currentIndex >= 0 && (size_t) currentIndex < presetList.size())
        return presetList[(size_t) currentIndex];
    return {};
}

// How a file is loaded depends on kind: 0 parses the XML here and hands it to the target, 1 to 4
// and 10 pass the path on, and other kinds return false. Only after the target reports success
// does the file become current, so a failed load leaves the selection as it was.
bool KSPresetManager::loadPreset (const juce::String& path)
{
    auto* target = list;
    if (target == nullptr || ! isAbsolute (path))
        return false;

    bool loaded = false;
    if (kind == 0)
    {
        const auto state = KSXmlReader::parse (juce::File (path), KSXmlReader::maxDocumentBytes);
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

// Wraps at both ends. With 5 presets and index 4, next gives 5 and so 0; with index 0, previous
// gives -1 and so 4. With nothing current the index is -1: next gives 0, and previous gives -2,
// which also becomes 4. An empty list gives -1, which callers must test before indexing.
int KSPresetManager::neighbourIndex (bool next) const
{
    ensureScanned();
    const auto size = (int) presetList.size();
    if (size == 0)
        return -1;
    auto index = currentIndex + (next ? 1 : -1);
    if (index >= size)
        index = 0;
    else if (index < 0)
        index = next ? 0 : size - 1;
    return index;
}

bool KSPresetManager::loadNeighbour (bool next)
{
    const auto index = neighbourIndex (next);
    if (index < 0 || presetList[(size_t) index].path.isEmpty())
        return false;
    // The bars update their text only on success, so a failed load must say so.
    return loadPreset (presetList[(size_t) index].path);
}

bool KSPresetManager::loadPreviousPreset() { return loadNeighbour (false); }
bool KSPresetManager::loadNextPreset() { return loadNeighbour (true); }

KSPresetInfo KSPresetManager::getPreviousPresetInfo() const
{
    const auto index = neighbourIndex (false);
    return index < 0 ? KSPresetInfo() : presetList[(size_t) index];
}

KSPresetInfo KSPresetManager::getNextPresetInfo() const
{
    const auto index = neighbourIndex (true);
    return index < 0 ? KSPresetInfo() : presetList[(size_t) index];
}

std::pair<int, juce::String> KSPresetManager::getPreviousPresetPath() const
{
    const auto index = neighbourIndex (false);
    return { index, index < 0 ? juce::String() : presetList[(size_t) index].path };
}

std::pair<int, juce::String> KSPresetManager::getNextPresetPath() const
{
    const auto index = neighbourIndex (true);
    return { index, index < 0 ? juce::String() : presetList[(size_t) index].path };
}

// Restores a state from a file without making it the current preset: currentFile, the index and
// the list stay as they are, and no message is sent.
bool KSPresetManager::applyGlobalPresetFile (const juce::String& path)
{
    if (list == nullptr || ! isAbsolute (path))
        return false;
    const auto state = KSXmlReader::parse (juce::File (path), KSXmlReader::maxDocumentBytes);
    return state != nullptr && list->restoreStateXml (state.get());
}

//==============================================================================
KSPresetFolder* KSPresetManager::findFolderNode (const juce::String& folderPath)
{
    // The returned pointer points into the tree and goes stale when a scan or sort changes the
    // vectors above it, so it must be looked up again after such a change. A folder outside the
    // library gives null.
    if (! isAbsolute (folderPath) || ! isAbsolute (root.path))
        return nullptr;
    ensureScanned();

    const juce::File rootFolder (root.path);
    const juce::File folder (folderPath);
    if (folder == rootFolder)
        return &root;
    if (! folder.isAChildOf (rootFolder))
        return nullptr;

    juce::StringArray components;
    // Walking up from the folder and inserting at the front gives the names from the top down: for
    // root "/lib" and folder "/lib/Rock/Live" the list is "Rock", "Live".
    for (auto f = folder; f != rootFolder; f = f.getParentDirectory())
        components.insert (0, f.getFileName());

    auto* node = &root;
    for (const auto& component : components)
    {
        auto found = std::find_if (node->children.begin(), node->children.end(),
                                   [&component] (const KSPresetFolder& child) { return child.name == component; });
        if (found == node->children.end())
            return nullptr;
        node = &*found;
    }
    return node;
}

std::vector<KSPresetInfo> KSPresetManager::getPresetsInFolder (const juce::String& folderPath)
{
    if (const auto* node = findFolderNode (folderPath))
        return node->files;
    return {};
}

// Judges by extension alone, ignoring case, and does not ask whether the file exists.
bool KSPresetManager::isPresetFile (const juce::String& path) const
{
    if (extensions.isEmpty())
        return true;
    const auto extension = KSPresetPaths::extensionOf (path);
    for (const auto& e : extensions)
        if (extension.equalsIgnoreCase (e))
            return true;
    return false;
}

juce::String KSPresetManager::getRelativePath (const juce::String& path) const
{
    if (! isAbsolute (path) || ! isAbsolute (root.path))
        return {};
    const juce::File rootFolder (root.path);
    const juce::File file (path);
    return file.isAChildOf (rootFolder) ? file.getRelativePathFrom (rootFolder) : juce::String();
}

//==============================================================================
void KSPresetManager::readPresetInfo (KSPresetInfo& record, const juce::String& path) const
{
    if (! isAbsolute (path))
        return;
    const juce::File file (path);
    // The time is taken before the content is read, so a file with no readable root element still
    // shows its date; its other fields stay as they were in the record.
    record.modified = file.getLastModificationTime();
    record.modifiedText = GlobalPresetRules::formatTime (record.modified);

    const auto element = readRootElement (file);
    if (element == nullptr)
        return;

    record.author = element->getStringAttribute ("Author");
    record.category = element->getStringAttribute ("Category");
    record.rating = (float) element->getIntAttribute ("Rating", 0);

    const auto extension = KSPresetPaths::extensionOf (path);
    const auto globalExtension = LocalAppInfo::getInstance().getProductCode().toLowerCase() + "state";
    const auto isChordBank = std::any_of (std::begin (chordBankExtensions), std::end (chordBankExtensions),
                                          [&extension] (const char* e) { return extension.equalsIgnoreCase (e); });

    // Tests the ending, so "griff" qualifies with its 5 letters, while a bare "riff" with 4 does
    // not.
    if (extension.length() > 4 && extension.getLastCharacters (4).equalsIgnoreCase ("riff"))
    {
        // The list shows only what a riff can hold: a key "Q", a signature
        // "0/0" or a tempo "-5" from a damaged or hostile file shows as nothing.
        const auto known = [&element] (const char* attribute, const auto& names) {
            const auto text = element->getStringAttribute (attribute);
            for (const char* name : names)
                if (text == name)
                    return text;
            return juce::String();
        };
        record.key = known ("Key", KeyNames);
        record.type = known ("Type", RiffVocabulary::RiffCategoryNames);
        // A riff without a tempo plays at 120, as the reader takes it.
        const double tempo = element->getDoubleAttribute ("Tempo", 120.0);
        // Cuts off the fraction: 120.7 becomes 120. A value below 1 or from 1000 up becomes 0, and
        // so does a NaN, because its comparisons are false; the range test also keeps the cast to
        // an integer defined.
        record.tempo = tempo >= 1.0 && tempo < 1000.0 ? (int32_t) tempo : 0;
        record.quantize = known ("Quantize", QuantizeNames);
        const auto signature = parseTimeSignature (element->getStringAttribute ("Time-Signature"));
        record.timeSignature = isValidTimeSignature (signature.numerator, signature.denominator)
                && signature.numerator <= 64 && signature.denominator <= 64
            ? juce::String (signature.numerator) + "/" + juce::String (signature.denominator)
            : juce::String();
        record.chord = element->getStringAttribute ("Chord");
        const int measures = element->getIntAttribute ("Measures", 1);
        // A count outside 1 to the riff limit is stored as 0 rather than clamped, so it is not
        // mistaken for a real length.
        record.measures = measures >= 1 && measures <= RiffLimits::maxMeasures ? measures : 0;
        // An instrument code: a short word (a product's or another instrument's).
        const auto inst = element->getStringAttribute ("Inst");
        record.inst = inst.length() <= 16
                && inst.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")
            ? inst
            : juce::String();
    }
    else if (isChordBank)
    {
        record.key = element->getStringAttribute ("Key");
    }
    else if (extension.equalsIgnoreCase ("strumseq"))
    {
        record.tempo = element->getIntAttribute ("BPM", 60);
        record.quantize = element->getStringAttribute ("Quantize");
        record.timeSignature = element->getStringAttribute ("Time-Signature");
    }
    else if (extension.equalsIgnoreCase (globalExtension))
    {
        record.lib = element->getStringAttribute ("Lib");
        record.dist = element->getStringAttribute ("Dist");
        record.type = element->getStringAttribute ("Type");
    }

    if (record.rating < 0.0f)
        record.rating = 0.0f;
    // Kinds that have no tempo leave it at 0 and so get an empty text instead of "0".
    record.tempoText = record.tempo > 0 ? juce::String (record.tempo) : juce::String();
}

// Path and name do not depend on the file's content, so even an unreadable preset is listed with a
// name.
void KSPresetManager::makePresetInfo (KSPresetInfo& record, const juce::String& path) const
{
    record.path = path;
    record.name = KSPresetPaths::presetNameOf (path);
    readPresetInfo (record, path);
}

// Brings the tree in line with one written file in one of three ways: a folder new to the tree is
// scanned and announced with "5:", a new file in a known folder is added with "1:", and a known
// file is read again with "3:". The list is rebuilt before each message so that listeners find the
// new state.
void KSPresetManager::presetFileChanged (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // Nothing shows a library that was never read; its first scan reads the file.
    if (! isPresetFile (path) || ! scanned)
        return;

    const auto lookup = findOrCreateFolderNode (file.getParentDirectory().getFullPathName());
    if (lookup.node == nullptr)
        return;

    // The scan of the new folder has already looked for this file, so adding a record here could
    // list it twice.
    if (lookup.created != nullptr)
    {
        const auto createdPath = lookup.created->path;
        rebuildPresetList();
        sendActionMessage ("5:" + createdPath);
        return;
    }

    auto& node = *lookup.node;
    const auto index = findPresetInFolder (node, path);
    if (index < 0)
    {
        KSPresetInfo record;
        makePresetInfo (record, path);
        node.files.push_back (std::move (record));
        sortByName (node.files);
        rebuildPresetList();
        sendActionMessage ("1:" + path);
        return;
    }

    readPresetInfo (node.files[(size_t) index], path);
    rebuildPresetList();
    sendActionMessage ("3:" + path);
}

// Returns the node and, when something had to be added, the topmost new folder, which is the one
// listeners are told about. Both pointers point into the tree and must be used before the next
// change to it.
KSPresetManager::FolderLookup KSPresetManager::findOrCreateFolderNode (const juce::String& folderPath)
{
    if (auto* node = findFolderNode (folderPath))
        return { node, nullptr };

    if (! isAbsolute (folderPath) || ! isAbsolute (root.path))
        return {};
    const juce::File rootFolder (root.path);
    const juce::File folder (folderPath);
    // A file saved outside the library has no place in its tree.
    if (! folder.isAChildOf (rootFolder))
        return {};

    juce::StringArray components;
    for (auto f = folder; f != rootFolder; f = f.getParentDirectory())
        components.insert (0, f.getFileName());

    auto* node = &root;
    for (const auto& component : components)
    {
        auto found = std::find_if (node->children.begin(), node->children.end(),
                                   [&component] (const KSPresetFolder& child) { return child.name == component; });
        if (found != node->children.end())
        {
            node = &*found;
            continue;
        }

        // The scan of the first missing folder reads everything below it, so the loop ends here:
        // for root "/lib" and folder "/lib/A/B" with A missing, created is A and the returned node
        // is B.
        const auto childPath = juce::File (node->path).getChildFile (component).getFullPathName();
        node->children.emplace_back();
        node->relinkChildren();
        scanFolder (node->children.back(), childPath, false);
        sortByName (node->children);
        node->relinkChildren();

        // Sorting may have moved the new node, so it is found again by its path before its address
        // is returned.
        auto created = std::find_if (node->children.begin(), node->children.end(),
                                     [&childPath] (const KSPresetFolder& child) { return child.path == childPath; });
        return { findFolderNode (folderPath), &*created };
    }
    return { node, nullptr };
}

int KSPresetManager::findPresetInFolder (const KSPresetFolder& node, const juce::String& path) const
{
    for (size_t i = 0; i < node.files.size(); ++i)
        if (node.files[i].path == path)
            return (int) i;
    return -1;
}

void KSPresetManager::keepRating (const juce::String& path, int rating)
{
    // The writers start every file at 0; a failed rewrite only loses the rating.
    if (rating != 0)
        KSPresetRating::write (juce::File (path), rating);
}

// A record exists as a copy in the flat list, in its folder node and, for the current preset, in
// currentPreset, so each copy is set in turn. The file itself is not written and no message is
// sent.
void KSPresetManager::setRecordRating (const juce::String& path, float rating)
{
    for (auto& record : presetList)
        if (record.path == path)
            record.rating = rating;
    if (auto* node = findFolderNode (getFolderFromPath (path)))
        for (auto& record : node->files)
            if (record.path == path)
                record.rating = rating;
    if (currentPreset.path == path)
        currentPreset.rating = rating;
}

//==============================================================================
bool KSPresetManager::finishSave (const juce::String& writtenPath)
{
    // The record must be in the list before setCurrentPreset looks for it. When the library is
    // still unread, the first call does nothing and the second reads the file alone. A file saved
    // outside the library does not become current, and the result is still true.
    presetFileChanged (juce::File (writtenPath));
    setCurrentPreset (writtenPath, true);
    return true;
}

bool KSPresetManager::saveGlobalPreset (const juce::String& path, const juce::String& author,
                                        const juce::String& lib, const juce::String& dist,
                                        const juce::String& type, const juce::String& category)
{
    if (list == nullptr || ! isAbsolute (path))
        return false;
    auto state = list->createStateXml();
    if (state == nullptr)
        return false;

    state->setAttribute ("Author", author);
    state->setAttribute ("Category", category);
    state->setAttribute ("Dist", dist);
    state->setAttribute ("Type", type);
    state->setAttribute ("Lib", lib);
    // Saving over a preset keeps the rating the user gave it; a new file starts at 0.
    state->setAttribute ("Rating", juce::String (KSPresetRating::readStored (juce::File (path))));

    // The framework's default text: declaration, wrap at 60, "\r\n".
    if (! KSAtomicFile::replaceWithText (juce::File (path), state->toString()))
        return false;
    // getFullPathName brings the path into the form the scan stores, which the exact comparisons
    // in findPresetInFolder and setCurrentPreset need.
    return finishSave (juce::File (path).getFullPathName());
}

bool KSPresetManager::saveFxPreset (const juce::String& path, const juce::String& author, int categoryIndex)
{
    if (list == nullptr || kind < 1 || kind > 4 || ! isAbsolute (path))
        return false;
    // Read before the writer runs, because afterwards the old file and its rating are gone.
    // keepRating puts it back before finishSave reads the record, so the list shows the kept
    // value.
    const auto keptRating = KSPresetRating::readStored (juce::File (path));
    if (! list->saveFxPresetFile (path, kind, author, categoryName (categoryIndex)))
        return false;
    keepRating (path, keptRating);
    return finishSave (juce::File (path).getFullPathName());
}

bool KSPresetManager::saveAmpPreset (const juce::String& path, const juce::String& author, int categoryIndex)
{
    if (list == nullptr || ! isAbsolute (path))
        return false;
    const auto keptRating = KSPresetRating::readStored (juce::File (path));
    if (! list->saveAmpPresetFile (path, author, categoryName (categoryIndex)))
        return false;
    keepRating (path, keptRating);
    return finishSave (juce::File (path).getFullPathName());
}

// The target takes folder and name separately, so the extension in path is dropped: "/lib/Solo.x"
// is passed as "/lib" and "Solo" and recorded as "/lib/Solo.griff".
bool KSPresetManager::saveRiffPreset (const juce::String& path, const juce::String& author, int categoryIndex,
                                      int typeIndex)
{
    if (list == nullptr || ! isAbsolute (path))
        return false;
    const auto folder = getFolderFromPath (path);
    const auto name = getPresetNameFromPath (path);
    if (! list->saveRiffPresetFile (folder, name, author, categoryIndex, typeIndex))
        return false;
    // The writer always writes ".griff": the record to refresh is that file,
    // whatever extension the dialog showed.
    return finishSave (juce::File (folder).getChildFile (name + ".griff").getFullPathName());
}

bool KSPresetManager::saveChordBankPreset (const juce::String& path, const juce::String& author)
{
    if (list == nullptr || ! isAbsolute (path))
        return false;
    const auto folder = getFolderFromPath (path);
    const auto name = getPresetNameFromPath (path);
    if (! list->saveChordBankPresetFile (folder, name, author))
        return false;
    return finishSave (juce::File (folder).getChildFile (name + ".chords").getFullPathName());
}

// Indices and bpm are passed on as they are; turning them into the file's texts is left to the
// target.
bool KSPresetManager::saveStrumPatternPreset (const juce::String& path, const juce::String& author,
                                              int categoryIndex, int timeSignatureIndex, int quantizeIndex, int bpm)
{
    if (list == nullptr || ! isAbsolute (path))
        return false;
    const auto folder = getFolderFromPath (path);
    const auto name = getPresetNameFromPath (path);
    if (! list->saveStrumPatternPresetFile (folder, name, author, categoryIndex, timeSignatureIndex, quantizeIndex,
                                            bpm))
        return false;
    return finishSave (juce::File (folder).getChildFile (name + ".strumseq").getFullPathName());
}

//==============================================================================
bool KSPresetManager::acceptsDroppedFile (const juce::String& path) const
{
    return isAbsolute (path) && KSAtomicFile::isRegularFile (juce::File (path)) && isPresetFile (path);
}

// One usable path is enough to accept the whole drop; copyFilesIntoFolder tests each path again
// and skips the rest.
bool KSPresetManager::acceptsDroppedFiles (const juce::StringArray& paths) const
{
    return std::any_of (paths.begin(), paths.end(), [this] (const juce::String& p) { return acceptsDroppedFile (p); });
}

// Expects an array of path texts; another kind of description is refused, since getArray then
// gives null.
bool KSPresetManager::acceptsDragDescription (const juce::var& description) const
{
    if (const auto* items = description.getArray())
        for (const auto& item : *items)
            if (acceptsDroppedFile (item.toString()))
                return true;
    return false;
}

// "Solo.griff" is tried as "Solo1.griff", "Solo2.griff" and so on. The extension is what follows
// the base name, so it keeps its dot; ".hidden" has no separate extension and becomes ".hidden1".
juce::File firstFreeNumberedName (const juce::File& destinationFolder, const juce::String& fileName)
{
    const auto base = KSPresetPaths::presetNameOf (fileName);
    const auto extension = fileName.substring (base.length());
    for (int n = 1;; ++n)
    {
        const auto candidate = destinationFolder.getChildFile (base + juce::String (n) + extension);
        if (! candidate.exists())
            return candidate;
    }
}

// The destination must be an existing folder but need not belong to the library; only folders that
// have a node are scanned again. A file that fails to move stays where it is and the others go on.
void KSPresetManager::moveFilesIntoFolder (const juce::StringArray& paths, const juce::String& folder)
{
    if (! isAbsolute (folder) || ! juce::File (folder).isDirectory())
        return;
    const juce::File destinationFolder (folder);
    bool currentMoved = false;

    for (const auto& path : paths)
    {
        if (! isAbsolute (path) || ! juce::File (path).existsAsFile())
            continue;
        const juce::File source (path);
        auto target = destinationFolder.getChildFile (source.getFileName());
        if (target == source)
            continue;
        // Never over another file: a user's preset of the same name stays.
        if (target.exists())
            target = firstFreeNumberedName (destinationFolder, source.getFileName());
        // The current preset goes where its file goes.
        if (source.moveFileTo (target) && path == currentFile)
        {
            // Must change before rebuildPresetList, which looks for the new path.
            currentFile = target.getFullPathName();
            currentMoved = true;
        }
    }

    juce::StringArray sources;
    for (const auto& path : paths)
        sources.addIfNotAlreadyThere (getFolderFromPath (path), false);
    sources.sort (false);

    // The source folders are read again too, so the list never keeps a record
    // of a file that has left.
    auto changedFolders = sources;
    changedFolders.insert (0, folder);
    for (const auto& changed : changedFolders)
        if (auto* node = findFolderNode (changed))
            scanFolder (*node, node->path, true);
    rebuildPresetList();
    // A current file that took a numbered name is shown by that name.
    if (currentMoved && currentIndex >= 0)
        takeRecord (presetList[(size_t) currentIndex]);

    sendActionMessage ("4:" + folder);
    for (const auto& source : sources)
        sendActionMessage ("4:" + source);
}

// Unlike a move, this needs a folder that is already in the library tree. Files without a clash
// are copied at once; for a clash a question is asked and the loop goes on, so answers may come in
// any order, and each copy ends in its own scan and message.
void KSPresetManager::copyFilesIntoFolder (const juce::StringArray& paths, const juce::String& folder)
{
    if (! isAbsolute (folder) || findFolderNode (folder) == nullptr)
        return;
    const juce::File destinationFolder (folder);
    auto* owner = list != nullptr ? list->getMessageBoxOwner() : nullptr;
    // An answer may come after the manager is gone: it then copies nothing.
    const auto copyAndAnnounce = [self = juce::WeakReference<KSPresetManager> (this),
                                  folder] (const juce::File& source, const juce::File& destination) {
        if (self == nullptr || ! KSAtomicFile::isRegularFile (source))
            return;
        // The file is read completely before the destination is replaced, so a source that cannot
        // be read leaves the destination untouched.
        juce::MemoryBlock data;
        if (! source.loadFileAsData (data) || ! KSAtomicFile::replaceWithData (destination, data.getData(), data.getSize()))
            return;
        // Looked up now, not captured: the node may have moved or gone between question and
        // answer.
        if (auto* node = self->findFolderNode (folder))
            self->scanFolder (*node, node->path, true);
        self->rebuildPresetList();
        self->sendActionMessage ("4:" + folder);
    };

    for (const auto& path : paths)
    {
        if (! acceptsDroppedFile (path))
            continue;
        const juce::File source (path);
        const auto destination = destinationFolder.getChildFile (source.getFileName());
        if (destination == source || ! destination.isAChildOf (destinationFolder) || destination.isDirectory())
            continue;
        if (! destination.exists())
        {
            copyAndAnnounce (source, destination);
            continue;
        }
        const auto options = juce::MessageBoxOptions()
                                 .withIconType (juce::MessageBoxIconType::InfoIcon)
                                 .withTitle (TRANS ("Info"))
                                 .withMessage (TRANS ("FileAlreadyExisted") + "\n" + destination.getFullPathName())
                                 .withButton (TRANS ("OK"))
                                 .withButton (TRANS ("Cancel"))
                                 .withAssociatedComponent (owner);
        ask (options, [source, destination, copyAndAnnounce] (int answer) {
            if (answer == 1)
                copyAndAnnounce (source, destination);
        });
    }
}

// When askQuestion is set it takes over the question and no box is opened here. Otherwise the box
// is remembered through a SafePointer, which turns null once the box is deleted; dead entries are
// removed first so the list does not keep growing, and the destructor dismisses what is still
// open.
void KSPresetManager::ask (const juce::MessageBoxOptions& options, std::function<void (int)> step)
{
    if (askQuestion)
    {
        askQuestion (options, std::move (step));
        return;
    }
    openBoxes.erase (std::remove_if (openBoxes.begin(), openBoxes.end(),
                                     [] (const juce::Component::SafePointer<juce::Component>& b) { return b == nullptr; }),
                     openBoxes.end());
    openBoxes.push_back (KSPresetAlerts::showOwnedBox (options, std::move (step)));
}

void KSPresetManager::tellImportFailed()
{
    auto* owner = list != nullptr ? list->getMessageBoxOwner() : nullptr;
    ask (juce::MessageBoxOptions()
             .withIconType (juce::MessageBoxIconType::WarningIcon)
             .withTitle (TRANS ("Warning"))
             .withMessage (TRANS ("FolderImportFailed"))
             .withButton (TRANS ("OK"))
             .withAssociatedComponent (owner),
         [] (int) {});
}

// Returns true only when the destination has become the complete copy. On failure the staging
// folder is deleted and the caller has to tell the user.
bool KSPresetManager::copyFolderReplacing (const juce::File& source, const juce::File& destination)
{
    // Everything is copied beside the target first; only a complete copy
    // takes the target's place, so a failure half-way loses nothing.
    const auto staging = freshSiblingFolder (destination, "import");
    if (! copyFolder (source, staging, copier))
    {
        // The argument false means that symbolic links are not followed, so deleting the staging
        // folder does not reach the files a link points to.
        staging.deleteRecursively (false);
        return false;
    }
    if (! destination.exists())
    {
        if (staging.moveFileTo (destination))
            return true;
        staging.deleteRecursively (false);
        return false;
    }
    // The old one steps aside (one rename), the copy takes its name, and only
    // then is the old one deleted; a failed swap puts it back.
    const auto retired = freshSiblingFolder (destination, "replaced");
    if (! destination.moveFileTo (retired))
    {
        staging.deleteRecursively (false);
        return false;
    }
    if (! staging.moveFileTo (destination))
    {
        retired.moveFileTo (destination);
        staging.deleteRecursively (false);
        return false;
    }
    // The old item can be a plain file, since a dropped folder may take the place of a file of the
    // same name. The copy is already in place, so a failed deletion does not change the result.
    if (retired.isDirectory())
        retired.deleteRecursively (false);
    else
        retired.deleteFile();
    return true;
}

void KSPresetManager::announceImport (const juce::File& destination)
{
    // The library shows the imported folder as it now is on disk.
    const auto path = destination.getFullPathName();
    if (! scanned || ! destination.isAChildOf (juce::File (root.path)))
        return;
    // A known folder is scanned in full, because an import may change its sub-folders as well;
    // listeners get "6:" and then "5:" for the same path, in that order.
    if (auto* node = findFolderNode (path))
    {
        scanFolder (*node, path, false);
        rebuildPresetList();
        sendActionMessage ("6:" + path);
        sendActionMessage ("5:" + path);
        return;
    }
    const auto lookup = findOrCreateFolderNode (path);
    if (lookup.created == nullptr)
        return;
    const auto createdPath = lookup.created->path;
    rebuildPresetList();
    sendActionMessage ("5:" + createdPath);
}

// Takes dropped folders only; plain files in paths are passed over. A folder with a free name is
// copied at once, otherwise the user chooses and the copy happens in the answer's step. The
// destination need not be in the library, in which case announceImport does nothing.
void KSPresetManager::importDroppedItems (const juce::StringArray& paths, const juce::String& folder)
{
    if (! isAbsolute (folder) || ! juce::File (folder).isDirectory())
        return;
    const juce::File destinationFolder (folder);
    const auto realFolder = canonicalPath (folder);
    auto* owner = list != nullptr ? list->getMessageBoxOwner() : nullptr;
    const juce::WeakReference<KSPresetManager> self (this);

    for (const auto& path : paths)
    {
        if (! isAbsolute (path) || ! juce::File (path).isDirectory())
            continue;
        const juce::File source (path);
        const auto destination = destinationFolder.getChildFile (source.getFileName());

        // Compared as the folders they really are: dropped onto the folder it
        // lies in, the destination is the folder itself (Replace would delete
        // what it copies from); into itself or a folder inside it, the copy
        // would never end; onto the folder that holds the target, Replace
        // would delete the target's parent.
        const auto realSource = canonicalPath (source.getFullPathName());
        const auto realDestination = destination.exists()
                                         ? canonicalPath (destination.getFullPathName())
                                         : juce::File (realFolder).getChildFile (source.getFileName()).getFullPathName();
        // With folder "/lib", dropping "/lib/Rock" gives one path for source and destination; with
        // folder "/lib/Rock", dropping "/lib" puts the folder inside the source; with folder
        // "/in", dropping "/in/A/A" puts the source inside the destination "/in/A". The last test
        // catches a destination that is a link into the source. These items are skipped without a
        // message.
        if (isSameOrInside (realFolder, realSource) || isSameOrInside (realSource, realDestination)
            || isSameOrInside (realDestination, realSource))
            continue;

        if (! destination.exists())
        {
            if (copyFolderReplacing (source, destination))
                announceImport (destination);
            else
                tellImportFailed();
            continue;
        }

        const bool overFile = ! destination.isDirectory();
        auto options = juce::MessageBoxOptions()
                           .withIconType (juce::MessageBoxIconType::InfoIcon)
                           .withTitle (TRANS ("Info"))
                           .withMessage (TRANS (overFile ? "FileAlreadyExisted" : "DirAlreadyExisted") + "\n"
                                         + destination.getFullPathName())
                           .withAssociatedComponent (owner);
        // Button order fixes the answers: 1 is OK or Replace, 2 is Cancel over a file but Merge
        // over a folder. That is why the step tests overFile before it merges.
        options = overFile ? options.withButton (TRANS ("OK")).withButton (TRANS ("Cancel"))
                           : options.withButton (TRANS ("Replace")).withButton (TRANS ("Merge")).withButton (TRANS ("Cancel"));
        ask (options, [self, source, destination, overFile] (int answer) {
            // The dropped folder may be gone by the time the answer comes, or
            // the manager with its library: then everything stays.
            if (self == nullptr || ! source.isDirectory())
                return;
            if (answer == 1)
            {
                if (self->copyFolderReplacing (source, destination))
                    self->announceImport (destination);
                else
                    self->tellImportFailed();
            }
            else if (answer == 2 && ! overFile && destination.isDirectory())
            {
                mergeFolderInto (source, destination);
                self->announceImport (destination);
            }
        });
    }
}

// Takes only the files directly in source; names that start with a dot are left out. An existing
// file keeps its place: a second "Solo.griff" arrives as "Solo1.griff". A copy that fails is
// passed over and the others go on, since nothing is returned.
void mergeFolderInto (const juce::File& source, const juce::File& destination)
{
    for (const auto& file : source.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto name = file.getFileName();
        if (name.startsWithChar ('.') || ! KSAtomicFile::isRegularFile (file))
            continue;

        // A directory in the way is removed only if deleteFile can do so, which it cannot for one
        // that has contents; the file is then skipped.
        auto target = destination.getChildFile (name);
        if (target.existsAsFile())
            target = firstFreeNumberedName (destination, name);
        else if (target.isDirectory() && ! target.deleteFile())
            continue;
        file.copyFileTo (target);
    }
}
