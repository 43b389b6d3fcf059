/*
 * Checks that saving through symbolic links reaches the file behind them, that the readers open
 * regular files only, and that a child process's pipe is closed once. The file tests share a
 * fixture that makes a new temporary folder for each test and removes it afterwards, with helpers
 * to create links and list names. The pipe test needs no folder and watches errno instead.
 */
#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"
#include "tests/support/NamedPipe.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

namespace
{
    struct AtomicFile : ::testing::Test
    {
        AtomicFile() { folder = makeUniqueTempFolder ("zuno-atomic"); }
        // The false keeps the deletion from following links, so they are removed as links. Some
        // tests leave links that form a loop or point to nothing.
        ~AtomicFile() override { folder.deleteRecursively (false); }

        // The target is stored as written and need not exist. A relative one counts from the
        // link's own folder, not from the working directory. The folder that holds the link must
        // exist already, or create_symlink throws.
        juce::File link (const juce::String& name, const std::string& target)
        {
            const auto file = folder.getChildFile (name);
            std::filesystem::create_symlink (target, file.getFullPathName().toStdString());
            return file;
        }

        // Hidden entries are listed too, so a leftover temporary file shows whatever its name.
        // Sorting is needed because a directory has no fixed order.
        static juce::StringArray namesIn (const juce::File& f)
        {
            juce::StringArray names;
            for (const auto& child : f.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
                names.add (child.getFileName());
            names.sort (false);
            return names;
        }

        juce::File folder;
    };
}

TEST_F (AtomicFile, SavingOverALinkWritesTheSharedFileAndKeepsTheLink)
{
    const auto shared = folder.getChildFile ("Shared").getChildFile ("Lead.zunostate");
    ASSERT_TRUE (shared.getParentDirectory().createDirectory());
    const auto library = folder.getChildFile ("Library");
    ASSERT_TRUE (library.createDirectory());

    // The loop creates the links as it goes, and "chain" points to the link made by "relative", so
    // that case must come first.
    const struct
    {
        const char* name;
        std::string target; // relative to the library folder unless absolute
    } cases[] = {
        { "relative", "../Shared/Lead.zunostate" },
        { "absolute", shared.getFullPathName().toStdString() },
        { "chain", "relative.zunostate" },
    };
    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Resets the shared file, and each round writes its own number, so a save that did nothing
        // cannot pass on the content of an earlier round.
        ASSERT_TRUE (shared.replaceWithText ("old"));
        const auto entry = link (juce::String ("Library/") + c.name + ".zunostate", c.target);
        const auto content = "new " + juce::String (++round);
        ASSERT_TRUE (KSAtomicFile::replaceWithText (entry, content));
        EXPECT_EQ (shared.loadFileAsString(), content) << "the file every link shares has the new content";
        EXPECT_TRUE (entry.isSymbolicLink()) << "the library entry is still the link";
        EXPECT_EQ (entry.loadFileAsString(), content);
        EXPECT_EQ (KSAtomicFile::resolveLinks (entry), shared);
        EXPECT_EQ (namesIn (shared.getParentDirectory()), juce::StringArray ("Lead.zunostate")) << "no temporary left";
    }

    // A link to nothing yet: the write makes the file it names.
    const auto dangling = link ("Library/new.zunostate", "../Shared/New.zunostate");
    ASSERT_TRUE (KSAtomicFile::replaceWithText (dangling, "made"));
    EXPECT_TRUE (dangling.isSymbolicLink());
    EXPECT_EQ (shared.getSiblingFile ("New.zunostate").loadFileAsString(), "made");

    // A loop of links names no file: refused, nothing written.
    const auto a = link ("Library/a.zunostate", "b.zunostate");
    link ("Library/b.zunostate", "a.zunostate");
    EXPECT_EQ (KSAtomicFile::resolveLinks (a), juce::File());
    EXPECT_FALSE (KSAtomicFile::replaceWithText (a, "never"));
    EXPECT_TRUE (a.isSymbolicLink());
}

TEST_F (AtomicFile, OnlyRegularFilesAreOpenedByTheReaders)
{
    const auto document = folder.getChildFile ("doc.zunostate");
    // The content has to be well-formed XML, because the reader is expected to return a document
    // for it.
    ASSERT_TRUE (document.replaceWithText ("<KEG_STATE/>"));
    // Opening a named pipe for reading waits until someone opens it for writing, so the kind of
    // file must be known before it is opened.
    NamedPipe pipe (folder.getChildFile ("pipe.zunostate"));
    ASSERT_TRUE (pipe.created);

    const struct
    {
        juce::File file;
        bool regular;
    } cases[] = {
        { document, true },
        { link ("to-doc.zunostate", "doc.zunostate"), true },
        { folder, false },
        { folder.getChildFile ("pipe.zunostate"), false },
        { link ("to-pipe.zunostate", "pipe.zunostate"), false },
        { link ("dangling.zunostate", "missing.zunostate"), false },
        { folder.getChildFile ("missing.zunostate"), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        EXPECT_EQ (KSAtomicFile::isRegularFile (c.file), c.regular);
        EXPECT_EQ (KSXmlReader::parse (c.file, KSXmlReader::maxDocumentBytes) != nullptr, c.regular)
            << "the document reader opens what is a file, and nothing else";
    }
    EXPECT_FALSE (pipe.readerBlocked);
}

// The framework starts child processes on its own (the desktop's scale and
// theme queries, file choosers) while other threads read files. Once their
// output is read, the pipe must be closed once: a second close shuts whatever
// descriptor another thread opened in between, such as a sample file, and is
// seen here as a close that fails with EBADF.
TEST (ChildProcessPipe, IsClosedOnceWhetherOrNotItsOutputWasRead)
{
    for (const bool read : { true, false })
    {
        SCOPED_TRACE (read ? "output read" : "output not read");
        // Held by pointer so that reset() runs the destructor, and with it the closing of the
        // pipe, at a chosen moment.
        auto child = std::make_unique<juce::ChildProcess>();
        ASSERT_TRUE (child->start ("echo child", juce::ChildProcess::wantStdOut));
        if (read)
            EXPECT_EQ (child->readAllProcessOutput().trim(), "child");
        else
            EXPECT_TRUE (child->waitForProcessToFinish (10000));
        // errno keeps the value of the last failure, so it is cleared directly before the
        // destructor and read directly after.
        errno = 0;
        child.reset();
        EXPECT_NE (errno, EBADF);
    }
}
