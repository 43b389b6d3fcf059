/*
 * Builds the lists of installed plug-ins on a background thread and publishes them on the message
 * thread. A request copies `pluginsPath` to `requestedPath`; ScanThread passes that text through
 * splitFolders and scanFolders, leaves the result in `finished` and triggers handleAsyncUpdate,
 * which moves the lists into the public members. `running` and `queued`, guarded by the same lock
 * as the two hand-over fields, decide whether a request starts the thread or makes it go round
 * again. Apart from that, changes to `knownPluginList` are saved in the application settings.
 */
#include "host/KSPluginManager.h"

#include "base/KSAtomicFile.h"
#include "base/KSConfigStore.h"
#include "host/KSHostServices.h"
#include "host/KSPluginDescriptions.h"
#include "host/KSProperty.h"
#include "host/PlenovaApplication.h"

#include <algorithm>

namespace plenova
{
    namespace
    {
        // Compared for equality with the manufacturer createPluginDescription fills in, so both
        // texts must stay identical.
        const char* const maker = "Kelvane Sound";

        bool hasPluginExtension (const juce::File& f) { return f.getFileExtension().equalsIgnoreCase (".so"); }

        // The prefix test is case-sensitive, unlike the extension test above.
        bool isCandidateName (const juce::String& name)
        {
            for (const auto& prefix : pluginNamePrefixes())
                if (name.startsWith (prefix))
                    return true;
            return false;
        }

        // Makes text fit for a quoted XML attribute. It works in a single pass over the input, so
        // an ampersand that it writes itself is not escaped again.
        juce::String escapeAttribute (const juce::String& text)
        {
            juce::String out;
            for (auto c : text)
            {
                switch (c)
                {
                    case '&': out << "&amp;"; break;
                    case '<': out << "&lt;"; break;
                    case '>': out << "&gt;"; break;
                    case '"': out << "&quot;"; break;
                    case '\'': out << "&apos;"; break;
                    default:
                        // XML lets a parser turn a raw tab or line break in an attribute into a
                        // space; as a character reference, with 9 for a tab, it survives.
                        if (c < 32)
                            out << "&#" << juce::String ((int) c) << ";";
                        else
                            out << juce::String::charToString (c);
                }
            }
            return out;
        }

        // Items whose keys compare equal keep their earlier order, which for plug-ins is the order
        // of the folders and then of the directory listing.
        template <typename Items, typename Key>
        void stableSortBy (Items& items, Key key)
        {
            std::stable_sort (items.begin(), items.end(),
                              [&key] (const auto& a, const auto& b) { return HostTextLess() (key (a), key (b)); });
        }
    }

    // Runs scans in a loop until no request is queued, then ends; the same object is started again
    // for a later request.
    class KSPluginManager::ScanThread : public juce::Thread
    {
    public:
        explicit ScanThread (KSPluginManager& m) : juce::Thread ("plugin scan"), manager (m) {}

        void run() override
        {
            for (;;)
            {
                juce::String path;
                {
                    // Read afresh on each round, so a queued scan takes the newest text: paths B
                    // and C requested during a scan of A lead to one more scan, of C.
                    const std::lock_guard<std::mutex> guard (manager.lock);
                    path = manager.requestedPath;
                }
                ++manager.scansStarted;
                if (manager.onScanStarted)
                    manager.onScanStarted();
                auto result = std::make_unique<PluginScanResult> (
                    scanFolders (splitFolders (path), [this] { return threadShouldExit(); }));
                // A stopped scan returns empty lists; leaving here keeps them from being published
                // as if nothing were installed.
                if (threadShouldExit())
                    break;
                {
                    const std::lock_guard<std::mutex> guard (manager.lock);
                    // Replaces a result the message thread has not fetched yet; only the newest
                    // one counts.
                    manager.finished = std::move (result);
                }
                manager.triggerAsyncUpdate();

                const std::lock_guard<std::mutex> guard (manager.lock);
                // Checking `queued` and clearing `running` under one hold of the lock means a
                // request cannot get lost: it comes either before, and is seen here, or after, and
                // finds the thread free to start.
                if (! queued || threadShouldExit())
                {
                    running = false;
                    return;
                }
                queued = false;
            }
            const std::lock_guard<std::mutex> guard (manager.lock);
            running = false;
        }

        // Guarded by the manager's lock.
        bool running = false, queued = false;

    private:
        KSPluginManager& manager;
    };

    KSPluginManager::KSPluginManager()
    {
        // The format manager takes ownership of the format.
        formatManager.addFormat (new juce::VSTPluginFormat());

        if (auto* settings = applicationSettings())
            if (auto xml = settings->getXmlValue ("pluginList"))
                knownPluginList.recreateFromXml (*xml);
        // Registered after the stored list is loaded, so that loading does not count as a change
        // and write the same list back.
        knownPluginList.addChangeListener (this);

        const auto stored = KSPropertyV3().find ("info", "Plenova", "PluginsPath");
        // The order matters: juce::File expects an absolute path, so the text is checked before a
        // File is made from it.
        if (stored.has_value() && juce::File::isAbsolutePath (*stored) && juce::File (*stored).isDirectory())
        {
            pluginsPath = *stored;
        }
        else
        {
            // This folder need not exist: scanFolders skips a missing one and the lists come out
            // empty.
            pluginsPath = defaultPluginFolder().getFullPathName();
            const auto configs = KSConfigStore::getSettingsFile ("info", "Plenova");
            // Written once: an existing file stays as it is, also when its
            // value was refused above.
            if (configs != juce::File() && ensureDirectoryExists (configs.getParentDirectory()) && ! configs.existsAsFile())
                KSAtomicFile::replaceWithText (configs, "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PROPERTIES><VALUE name=\"PluginsPath\" val=\""
                                                            + escapeAttribute (pluginsPath) + "\"/></PROPERTIES>");
        }
        // Only created here; the thread starts with the first call of rescanInBackground, which
        // relies on the object being there.
        scanThread = std::make_unique<ScanThread> (*this);
    }

    KSPluginManager::~KSPluginManager()
    {
        knownPluginList.removeChangeListener (this);
        cancelPendingUpdate();
        scanThread->signalThreadShouldExit();
        // With -1 the wait has no limit. After a finite timeout the framework would kill the
        // thread by force, possibly while it holds `lock`.
        scanThread->stopThread (-1);
        scanThread.reset();
    }

    // Prefers the running application's settings; without an application it makes `ownSettings` on
    // first use and keeps it. Returns null when there are no options to make it from, so callers
    // must test the result.
    juce::PropertySet* KSPluginManager::applicationSettings()
    {
        if (auto* app = PlenovaApplication::getInstance())
            return app->getApplicationProperties().getUserSettings();
        if (ownSettings == nullptr && hostServices().applicationSettingsOptions)
            ownSettings = std::make_unique<juce::PropertiesFile> (hostServices().applicationSettingsOptions());
        return ownSettings.get();
    }

    juce::File KSPluginManager::defaultPluginFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst");
    }

    bool KSPluginManager::ensureDirectoryExists (const juce::File& folder)
    {
        // Climbs to the first existing ancestor; a path that is its own
        // parent ends the climb (nothing left to create from).
        juce::Array<juce::File> missing;
        auto f = folder;
        while (f.getFullPathName().isEmpty() || ! f.exists())
        {
            if (f.getFullPathName().isEmpty() || f.getParentDirectory() == f)
                return false;
            missing.add (f);
            f = f.getParentDirectory();
        }
        // Goes backwards to create the outermost folder first: with only /a present, /a/b/c leaves
        // { /a/b/c, /a/b } in `missing`, and /a/b is made before /a/b/c.
        for (int i = missing.size(); --i >= 0;)
            if (! missing[i].createDirectory())
                return false;
        // A plain file at this path ends the climb at once with nothing missing, and is refused
        // here.
        return folder.isDirectory();
    }

    void KSPluginManager::rescanInBackground()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            requestedPath = pluginsPath;
            if (scanThread->running)
            {
                scanThread->queued = true;
                return;
            }
            // Set by the caller and not by the thread, so a second request arriving before run()
            // begins is queued instead of starting the thread twice.
            scanThread->running = true;
        }
        // A thread that has just said it is done may still be returning.
        scanThread->waitForThreadToExit (-1);
        auto& start = hostServices().startThread;
        scanThreadStarted = start ? start (*scanThread) : scanThread->startThread();
        if (! scanThreadStarted)
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Without this reset every later request would be queued for a thread that is not
            // there, and isScanning() would stay true.
            scanThread->running = false;
        }
    }

    void KSPluginManager::setPluginsPath (const juce::String& folders)
    {
        if (folders == pluginsPath)
            return;
        // Must be set before the rescan, which copies this member and not the argument.
        pluginsPath = folders;
        KSPropertyV3().write ("info", "Plenova", "PluginsPath", folders);
        rescanInBackground();
    }

    bool KSPluginManager::isScanning() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The thread stores `finished` before it clears `running`, so there is no moment between
        // scan and swap at which this reads false.
        return scanThread->running || finished != nullptr;
    }

    void KSPluginManager::handleAsyncUpdate()
    {
        std::unique_ptr<PluginScanResult> result;
        {
            const std::lock_guard<std::mutex> guard (lock);
            // Only the move happens under the lock. Listeners told below may call isScanning() or
            // rescanInBackground(), which take this non-recursive mutex again.
            result = std::move (finished);
        }
        // Happens when the previous call already fetched a result whose own update was still to
        // come.
        if (result == nullptr)
            return;
        pluginFiles = std::move (result->pluginFiles);
        installedPlugins = std::move (result->installedPlugins);
        installedGroups = std::move (result->installedGroups);
        notInstalledGroups = std::move (result->notInstalledGroups);
        // Sent last, and synchronously, so listeners see all the lists from the same scan.
        sendSynchronousChangeMessage();
    }

    void KSPluginManager::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        auto xml = knownPluginList.createXml();
        auto* settings = applicationSettings();
        if (xml == nullptr || settings == nullptr)
            return;
        settings->setValue ("pluginList", xml.get());
        // The same test as in applicationSettings(), so the store that is flushed is the one that
        // was just written.
        if (auto* app = PlenovaApplication::getInstance())
            app->getApplicationProperties().saveIfNeeded();
        else if (ownSettings != nullptr)
            ownSettings->saveIfNeeded();
    }

    juce::StringArray KSPluginManager::splitFolders (const juce::String& folders)
    {
        juce::StringArray tokens;
        // A semicolon inside double quotes does not split, and the quotes stay on until
        // unquoted(): the text "/a;b" ; /c gives /a;b and /c.
        tokens.addTokens (folders, ";", "\"");
        juce::StringArray result;
        for (auto t : tokens)
        {
            t = t.trim();
            if (t.isNotEmpty())
                result.add (t.unquoted());
        }
        return result;
    }

    // Works in three passes: collect the accepted files, sort them into groups by category, then
    // flatten the groups into the plain lists. It touches no member of the manager, which lets it
    // run without the lock.
    PluginScanResult KSPluginManager::scanFolders (const juce::StringArray& folders, const std::function<bool()>& shouldStop)
    {
        PluginScanResult r;
        const auto stop = [&shouldStop] { return shouldStop && shouldStop(); };
        const auto& freeKey = freeProductKey();

        std::vector<juce::PluginDescription> accepted;
        for (const auto& text : folders)
        {
            // A text that is no absolute path names no folder here.
            if (! juce::File::isAbsolutePath (text))
                continue;
            const juce::File folder (text);
            if (! folder.isDirectory())
                continue;
            // Subfolders are not searched.
            for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            {
                if (stop())
                    return {};
                const auto& file = entry.getFile();
                // The name tests come first because they are cheap; the description below has to
                // open the file.
                if (! hasPluginExtension (file) || ! isCandidateName (file.getFileNameWithoutExtension()))
                    continue;
                juce::PluginDescription d;
                createPluginDescription (file, d, freeKey);
                // A path that names nothing keeps no maker.
                if (d.manufacturerName != maker)
                    continue;
                if (! isCatalogueKey (d.name))
                {
                    if (! d.name.startsWith ("Kelvane "))
                        continue;
                    // The prefix is 8 characters long with its space, so "Kelvane Foo.so" is
                    // listed as "Foo". The shortened name may itself be a key, hence the new test
                    // when grouping.
                    d.name = file.getFileNameWithoutExtension().substring (8);
                }
                if (file.getFileNameWithoutExtension().contains ("x86"))
                    continue;
                accepted.push_back (std::move (d));
            }
        }

        // Groups in the order their categories first occur, then sorted.
        for (auto& d : accepted)
        {
            const auto& product = findProductByName (d.name);
            // The record's category counts only for a catalogue key; other names go to 9, the
            // default of PluginCategoryGroup.
            const int category = isCatalogueKey (d.name) ? product.category : 9;
            auto group = std::find_if (r.installedGroups.begin(), r.installedGroups.end(),
                                       [category] (const auto& g) { return g.category == category; });
            if (group == r.installedGroups.end())
            {
                r.installedGroups.push_back ({ category, {}, {} });
                // push_back may move the storage and invalidate `group`, so it is taken again from
                // the end.
                group = r.installedGroups.end() - 1;
            }
            // Empties `d`, so its name has to be looked up before this.
            group->plugins.push_back (std::move (d));
        }
        // Each category has just one group by now, so no two elements compare equal.
        std::stable_sort (r.installedGroups.begin(), r.installedGroups.end(),
                          [] (const auto& a, const auto& b) { return a.category < b.category; });
        for (auto& group : r.installedGroups)
        {
            stableSortBy (group.plugins, [] (const juce::PluginDescription& d) { return d.name; });
            group.products.clear();
            for (const auto& d : group.plugins)
            {
                // Filled after sorting, so an index means the same plug-in in `installedPlugins`
                // and `pluginFiles`, and likewise in the group's `plugins` and `products`.
                r.installedPlugins.push_back (d);
                r.pluginFiles.add (d.fileOrIdentifier);
                group.products.push_back (isCatalogueKey (d.name) ? findProductByName (d.name) : defaultProduct());
            }
        }
        return r;
    }
}
