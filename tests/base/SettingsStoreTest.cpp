/*
 * Exercises the XML settings files behind KSConfigStore: where they land, what a miss answers, how
 * damaged files are survived and how concurrent writers share one file. The tests run in a fixture
 * with its own temporary home, so a test starts with no settings and sees just what it writes.
 * Most write through the store, then look at the same file by another route: the framework's
 * properties class, its raw text or a folder listing. Later tests put threads, forked processes
 * and the file lock itself under contention, and the last covers the range check on the stored
 * stream buffer size.
 */
#include "base/KSConfigStore.h"
#include "base/KSFileLock.h"
#include "base/KSStaticConstants.h"
#include "base/LocalAppInfo.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
    // GoogleTest builds a new fixture for each test, so files written by one test are not seen by
    // the next.
    class SettingsStore : public ::testing::Test
    {
    protected:
        // The data roots sit in a single shared instance that outlives the fixture. One test
        // points them at "/", and this puts them back even when an assertion ended that test
        // early.
        void TearDown() override { LocalAppInfo::getInstance().setDataRoots ({}, {}); }

        juce::File configs() const
        {
            // Spelled out by hand instead of asked of the store, so a change of folder layout
            // fails here. Building the path creates nothing on disk.
            return home.folder().getChildFile ("Documents/Kelvane Sound/ZUNO/Configs");
        }

        // Its own home: the test counts what lands in it.
        TemporaryHome home { TemporaryHome::TableCache::own };
    };
}

TEST_F (SettingsStore, MissesAnswerTheExactTexts)
{
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "FileNotFound");
    // Reading must leave no trace: a miss does not create the folder.
    EXPECT_FALSE (configs().exists());

    // This write brings the file into being, so absent keys in "info" now answer KeyNotFound where
    // the same read answered FileNotFound above.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "Language", ""));

    struct Case { const char* section; const char* key; const char* expected; };
    const Case cases[] = {
        { "info", "Language", "" },              // an empty value is a value, not a miss
        { "info", "language", "KeyNotFound" },   // keys are case-exact
        { "info", "BufSize", "KeyNotFound" },
        { "inst", "InstDir", "FileNotFound" },   // the other section has no file yet
    };
    for (const auto& c : cases)
        EXPECT_EQ (KSConfigStore::readConfigValue (c.section, c.key), c.expected) << c.section << "/" << c.key;

    // Misses come back through the same string as values, so callers need this test to tell them
    // apart; an empty string is a stored value and must not count as one.
    EXPECT_TRUE (KSConfigStore::isMiss ("FileNotFound"));
    EXPECT_TRUE (KSConfigStore::isMiss ("KeyNotFound"));
    EXPECT_FALSE (KSConfigStore::isMiss (""));
}

TEST_F (SettingsStore, FirstWriteCreatesAFileThePropertiesClassReads)
{
    // Mixes characters XML has to escape with a line break, which an XML parser would turn into a
    // space if it stood raw in an attribute, and a two-byte UTF-8 letter.
    const juce::String tricky = "C:\\Samples & \"Guitars\" <new>\nline two \xc3\xa9";
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("inst", "InstDir", tricky));
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("inst", "SampleVersion", "3"));

    const auto file = configs().getChildFile ("ZUNO_inst.xml");
    ASSERT_TRUE (file.existsAsFile());
    // The calls that name no product use ZUNO, so both ways must arrive at one file.
    EXPECT_EQ (KSConfigStore::getSettingsFile ("inst", "ZUNO"), file);
    EXPECT_EQ (KSConfigStore::readConfigValue ("inst", "InstDir"), tricky);

    // Older copies of the program and the desktop host read these files
    // with the framework's properties class.
    juce::PropertiesFile::Options options;
    // Opened only after both writes, because the properties class loads its file on construction.
    juce::PropertiesFile properties (file, options);
    EXPECT_EQ (properties.getValue ("InstDir"), tricky);
    EXPECT_EQ (properties.getIntValue ("SampleVersion"), 3);

    // No temporary or lock leftovers other than the lock file.
    const auto leftovers = configs().findChildFiles (juce::File::findFiles, false, "*temp*");
    EXPECT_TRUE (leftovers.isEmpty());
}

TEST_F (SettingsStore, ReadsValuesStoredAsXmlByThePropertiesClass)
{
    const auto file = configs().getChildFile ("ZUNO_info.xml");
    {
        // The block ends the properties object before the store writes: its destructor saves
        // pending changes, and it must not share the file with the store.
        juce::PropertiesFile::Options options;
        juce::PropertiesFile properties (file, options);
        // The properties class stores a value that is itself XML as a child element, not as an
        // escaped attribute, so the store has to turn that element back into the same text.
        properties.setValue ("Layout", "<LAYOUT width=\"3\"/>");
        properties.setValue ("KBSkin", 2);
        ASSERT_TRUE (properties.saveIfNeeded());
    }
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "KBSkin"), "2");
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Layout"), "<LAYOUT width=\"3\"/>");

    // Changing one key rewrites the file, and the nested Layout element has to come through that
    // rewrite intact.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "KBSkin", "1"));
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Layout"), "<LAYOUT width=\"3\"/>");
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "KBSkin"), "1");
}

TEST_F (SettingsStore, ExtensionProductsShareTheProductFolder)
{
    // With four arguments the second is the product. It becomes the front of the file name, while
    // ZUNO_ext2 still lands in ZUNO's own folder.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "ZUNO_ext2", "GLEnabled", "1"));
    EXPECT_TRUE (configs().getChildFile ("ZUNO_ext2_info.xml").existsAsFile());
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "ZUNO_ext2", "GLEnabled"), "1");
    // Sharing the folder does not mean sharing the file: plain ZUNO still has no info file.
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "GLEnabled"), "FileNotFound");

    // An unrelated product gets a folder of its own beside ZUNO's.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "OTHER", "GLEnabled", "0"));
    EXPECT_TRUE (home.folder().getChildFile ("Documents/Kelvane Sound/OTHER/Configs/OTHER_info.xml").existsAsFile());
}

TEST_F (SettingsStore, NamesThatWouldLeaveTheConfigsFolderAreRefused)
{
    // Pairs of section and product. Both end up in the path, so a separator, ".." or an empty name
    // in either one is refused, for reading as well as writing.
    const char* const names[][2] = {
        { "info", "../../../escape" }, { "../info", "ZUNO" }, { "a/b", "ZUNO" }, { "info", ".." },
        { "info", "" }, { "", "ZUNO" }, { "in\\fo", "ZUNO" },
    };
    for (const auto& n : names)
    {
        EXPECT_FALSE (KSConfigStore::writeConfigValue (n[0], n[1], "Key", "v")) << n[0] << " " << n[1];
        EXPECT_EQ (KSConfigStore::readConfigValue (n[0], n[1], "Key"), "FileNotFound");
    }
    // Nothing was created anywhere under the temporary home but its own Documents and temporary folders.
    juce::StringArray made;
    for (const auto& f : home.folder().findChildFiles (juce::File::findFilesAndDirectories, true))
        made.add (f.getRelativePathFrom (home.folder()));
    // Directory listings come in no fixed order, so the names are sorted before they are compared
    // as one text.
    made.sort (false);
    EXPECT_EQ (made.joinIntoString (","), "Documents,tmp");
}

TEST_F (SettingsStore, NoDocumentsFolderMeansEveryAccessMisses)
{
    // The file system root as data root stands for having no usable folder. Derived folders must
    // then be the empty File, so that nothing is created directly under "/".
    LocalAppInfo::getInstance().setDataRoots (juce::File ("/"), juce::File ("/"));
    EXPECT_EQ (LocalAppInfo::getInstance().getMakerFolder(), juce::File());
    EXPECT_EQ (LocalAppInfo::getInstance().getApplicationDataFolder(), juce::File());
    EXPECT_EQ (getAmpCacheFolder(), juce::File());
    EXPECT_FALSE (KSConfigStore::writeConfigValue ("info", "Language", "English"));
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "FileNotFound");
    EXPECT_FALSE (juce::File ("/Kelvane Sound").exists());
}

TEST_F (SettingsStore, AnUnreadableFileIsBackedUpBeforeItIsReplaced)
{
    const auto file = configs().getChildFile ("ZUNO_info.xml");
    // Cut off inside an attribute value, so it cannot parse as XML.
    const juce::String damaged = "<PROPERTIES><VALUE name=\"Language\" val=\"Chi";
    ASSERT_TRUE (configs().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (damaged));

    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "FileNotFound");
    // No previous file exists to fall back on, so this write starts from nothing and the damaged
    // text survives only in the backup.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "BufSize", "32768"));
    EXPECT_EQ (KSConfigStore::readConfigValue ("info", "BufSize"), "32768");

    const auto backups = configs().findChildFiles (juce::File::findFiles, false, "ZUNO_info.xml*.bak");
    ASSERT_EQ (backups.size(), 1);
    EXPECT_EQ (backups[0].loadFileAsString(), damaged);

    // A readable file is never backed up.
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "BufSize", "65536"));
    // The count stays at one, which also shows that the copy kept as the previous file does not
    // carry the .bak ending.
    EXPECT_EQ (configs().findChildFiles (juce::File::findFiles, false, "*.bak").size(), 1);
}

TEST_F (SettingsStore, AnEmptyOrDamagedFileCountsAsMissingAndThePreviousFileKeepsItsValues)
{
    const auto file = configs().getChildFile ("ZUNO_info.xml");
    for (const juce::String broken : { "", "  \n", "<PROPERTIES><VALUE name=\"Lang" })
    {
        SCOPED_TRACE (broken.toStdString());
        // Clears the previous file and any backup left by the last round, which would otherwise
        // answer the read that expects a miss.
        configs().deleteRecursively();
        ASSERT_TRUE (configs().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (broken));
        EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "FileNotFound") << "no previous file";

        // Two good writes: the second keeps the first file as the previous one.
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "Language", "Chinese"));
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "BufSize", "32768"));

        // A crash once left the name on a broken file: the previous values hold.
        ASSERT_TRUE (file.replaceWithText (broken));
        // The previous file dates from before the second write: it holds Language but not BufSize.
        // So BufSize answers KeyNotFound, not FileNotFound, and its 32768 is lost.
        EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "Chinese");
        EXPECT_EQ (KSConfigStore::readConfigValue ("info", "BufSize"), "KeyNotFound");

        // The next write starts from them and leaves a whole file.
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "PurgeAtStart", "1"));
        EXPECT_EQ (KSConfigStore::readConfigValue ("info", "Language"), "Chinese");
        EXPECT_EQ (KSConfigStore::readConfigValue ("info", "PurgeAtStart"), "1");
        // Looks at the file itself, since a read through the store could also have been answered
        // from the previous file.
        EXPECT_TRUE (file.loadFileAsString().contains ("Chinese"));
    }
}

TEST_F (SettingsStore, ConcurrentWritersInThreadsKeepEveryKey)
{
    // Makes 90 keys with distinct values: writer 2's key 7 is t2_7 and holds 207. A writer that
    // saved from an outdated read would drop another's key, and the check at the end would find it
    // gone.
    constexpr int writers = 6, keysEach = 15;
    ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "stable", "kept"));

    // A reader running beside the writers never sees a half-written file.
    std::atomic<bool> writing { true };
    // Plain integers will do, as only the reader thread touches them until it has been joined.
    int readerMisses = 0, reads = 0;
    std::thread reader ([&]
    {
        while (writing.load())
        {
            ++reads;
            if (KSConfigStore::readConfigValue ("info", "stable") != "kept")
                ++readerMisses;
        }
    });

    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w)
        threads.emplace_back ([w]
        {
            for (int k = 0; k < keysEach; ++k)
                EXPECT_TRUE (KSConfigStore::writeConfigValue ("info", "t" + juce::String (w) + "_" + juce::String (k),
                                                              juce::String (w * 100 + k)));
        });
    for (auto& t : threads)
        t.join();
    // Cleared only after the writers have been joined, so the reader keeps going until the last
    // write is done.
    writing = false;
    reader.join();
    EXPECT_GT (reads, 0);
    EXPECT_EQ (readerMisses, 0);

    for (int w = 0; w < writers; ++w)
        for (int k = 0; k < keysEach; ++k)
            EXPECT_EQ (KSConfigStore::readConfigValue ("info", "t" + juce::String (w) + "_" + juce::String (k)),
                       juce::String (w * 100 + k));
}

TEST_F (SettingsStore, ConcurrentWritersInSeveralProcessesKeepEveryKey)
{
    // Two plug-in hosts, or a host and the desktop program, write the same
    // file from different processes.
    constexpr int processes = 4, keysEach = 20;
    std::vector<pid_t> children;
    for (int p = 0; p < processes; ++p)
    {
        // The child gets a copy of the calling thread alone. A mutex held by some other thread at
        // this moment would stay locked in the child, so this test starts no threads.
        const pid_t pid = fork();
        ASSERT_GE (pid, 0);
        if (pid == 0)
        {
            bool ok = true;
            // The write stands before "&& ok", so one failure is remembered without skipping the
            // writes after it.
            for (int k = 0; k < keysEach; ++k)
                ok = KSConfigStore::writeConfigValue ("info", "p" + juce::String (p) + "_" + juce::String (k), "x") && ok;
            // Leaves at once; returning would carry the child on through the fixture's teardown
            // and the rest of the test run.
            _exit (ok ? 0 : 1);
        }
        children.push_back (pid);
    }
    for (auto pid : children)
    {
        int status = 0;
        ASSERT_EQ (waitpid (pid, &status, 0), pid);
        // A child killed by a signal fails the first half, one with a failed write the second.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0);
    }

    for (int p = 0; p < processes; ++p)
        for (int k = 0; k < keysEach; ++k)
            EXPECT_EQ (KSConfigStore::readConfigValue ("info", "p" + juce::String (p) + "_" + juce::String (k)), "x");
}

// A writer that has just let go of the lock and asks again at once queues
// behind one already waiting instead of taking it back, so with writers
// taking turns none waits out its timeout. Nobody waiting, it takes the
// lock at once.
TEST_F (SettingsStore, TheLockGoesToAWaiterBeforeAWriterAskingAgain)
{
    const auto lockFile = home.folder().getChildFile ("locks/.settings.lock");
    // Held through a pointer so it can be released midway. The locks folder does not exist yet, so
    // taking the lock has to create it.
    auto first = std::make_unique<KSFileLock> (lockFile, 0);
    ASSERT_TRUE (first->isLocked());

    std::atomic<bool> waiterLocked { false }, letGo { false };
    std::thread waiter ([&] {
        const KSFileLock lock (lockFile, 10000);
        waiterLocked = lock.isLocked();
        // Keeps the lock until told otherwise, so the attempt made after the release meets either
        // a queued waiter or a held lock, and fails in both cases.
        while (! letGo)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    });
    // Queued: its shared hold on the queue file keeps an exclusive one out.
    const int queue = ::open ((lockFile.getFullPathName() + ".queue").toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE (queue, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // flock holds belong to the open file, so this separate descriptor competes with the waiter's
    // even within one process. Success means nobody is queued yet: let go and try again. Refusal
    // means the waiter is in line. If time runs out on a success, the close below drops the hold.
    while (::flock (queue, LOCK_EX | LOCK_NB) == 0 && std::chrono::steady_clock::now() < until)
    {
        ::flock (queue, LOCK_UN);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    ::close (queue);

    first.reset();
    EXPECT_FALSE (KSFileLock (lockFile, 0).isLocked());
    while (! waiterLocked && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (waiterLocked);
    // Must come before the join, or the waiter would sleep in its loop for ever.
    letGo = true;
    waiter.join();
    EXPECT_TRUE (KSFileLock (lockFile, 0).isLocked());
}

TEST_F (SettingsStore, StreamBufferSizeFallsBackOutsideTheSaneRange)
{
    EXPECT_EQ (readStreamBufferFrames(), 16384);    // fresh install: no settings file

    struct Case { const char* stored; int expected; };
    // Both limits are inclusive: 1023 falls back to 16384 while 1024 is kept, and 1048576 is kept
    // while 1048577 falls back. Text that is no plain number falls back too.
    const Case cases[] = {
        { "0", 16384 }, { "-4096", 16384 }, { "1023", 16384 }, { "1024", 1024 }, { "32768", 32768 },
        { "1048576", 1048576 }, { "1048577", 16384 }, { "99999999999", 16384 }, { "16k", 16384 }, { "", 16384 },
    };
    for (const auto& c : cases)
    {
        // Each case overwrites the one before, so the size has to follow the file from call to
        // call.
        ASSERT_TRUE (KSConfigStore::writeConfigValue ("info", "BufSize", c.stored));
        EXPECT_EQ (readStreamBufferFrames(), c.expected) << c.stored;
    }
}
