/*
 * Drops folders onto a preset library on disk and checks what the manager leaves there, what it
 * asks and what it lists. The tests take a snapshot of the library with contentsOf(), or spell out
 * the expected one, and compare whole trees, so leftovers of a half-done copy show up as well as
 * lost files. Questions are answered at once by the fixture, which also records them. Named pipes
 * stand among the presets to prove that the manager leaves alone what is not a regular file.
 */
#include "tests/presets/PresetLibraryFixture.h"
#include "tests/support/NamedPipe.h"

#include <filesystem>
#include <map>
#include <stdexcept>

namespace
{
    juce::String p (const juce::File& f) { return f.getFullPathName(); }

    // Every file and folder below a folder (links not followed), by relative
    // path, with the bytes of each file.
    std::map<juce::String, juce::String> contentsOf (const juce::File& folder)
    {
        std::map<juce::String, juce::String> contents;
        // Folders get an entry of their own, so an empty folder left behind or lost makes two
        // snapshots differ.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            contents[f.getRelativePathFrom (folder)] = f.isDirectory() ? "(folder)" : f.loadFileAsString();
        return contents;
    }

    class PresetImport : public PresetLibrary
    {
    protected:
        // Answers every question with `answer` and keeps what was asked.
        void answerWith (KSPresetManager& manager, int answer)
        {
            // The answer is given inside the call that asks, so an import has run through its
            // questions by the time it returns. Only the first line of the message is kept, which
            // leaves out details such as paths that may follow it.
            manager.setQuestion ([this, answer] (const juce::MessageBoxOptions& options, std::function<void (int)> step) {
                asked.add (options.getMessage().upToFirstOccurrenceOf ("\n", false, false));
                step (answer);
            });
        }

        juce::StringArray asked;
    };
}

TEST_F (PresetImport, AFolderIsNeverImportedIntoItselfItsParentOrItsChildEvenThroughALink)
{
    write ("Rock/Clean.zunostate", "clean");
    write ("Rock/Sub/Deep.zunostate", "deep");
    write ("Rock/Sub/Rock/Inner.zunostate", "inner");
    // The link lies beside the library and not in it, so it does not appear in the snapshots.
    const auto alias = home.folder().getChildFile ("Alias");
    std::filesystem::create_directory_symlink (p (library).toStdString(), p (alias).toStdString());
    const auto rock = library.getChildFile ("Rock");
    const auto manager = makeManager ("*.zunostate", 0);
    // The answer agrees to a replace, so if a question did slip through, the import would go ahead
    // and the snapshot would show the damage.
    answerWith (*manager, 1);
    const auto before = contentsOf (library);

    // The paths differ in spelling but lead to the same folders, so comparing them as text would
    // miss the linked cases. In the last case the folder to be replaced, Library/Rock, contains
    // the dropped Library/Rock/Sub/Rock, so replacing it would delete the source.
    const struct
    {
        const char* name;
        juce::File dropped, onto;
    } cases[] = {
        { "onto its parent", rock, library },
        { "named through a link, onto its parent", alias.getChildFile ("Rock"), library },
        { "onto its parent named through a link", rock, alias },
        { "into itself", rock, rock },
        { "into its child", rock, rock.getChildFile ("Sub") },
        { "named through a link, into its child", alias.getChildFile ("Rock"), rock.getChildFile ("Sub") },
        { "onto the folder that holds the one of its name it lies in", rock.getChildFile ("Sub/Rock"), library },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        manager->importDroppedItems ({ p (c.dropped) }, p (c.onto));
        EXPECT_TRUE (asked.isEmpty()) << "refused without a question";
        EXPECT_EQ (contentsOf (library), before) << "the library is as it was";
    }
}

TEST_F (PresetImport, AReplaceThatFailsHalfWayLeavesTheOldFolderWhole)
{
    const auto dropped = home.folder().getChildFile ("Drop").getChildFile ("Rock");
    for (const auto* name : { "1.zunostate", "2.zunostate", "3.zunostate", "Sub/4.zunostate" })
    {
        // The fourth name lies in a subfolder, which has to exist before the file can be written.
        dropped.getChildFile (name).getParentDirectory().createDirectory();
        ASSERT_TRUE (dropped.getChildFile (name).replaceWithText ("dropped"));
    }
    NamedPipe pipe (dropped.getChildFile ("pipe.zunostate"));

    // The counter n lives in each copier: the first copies one file and then reports failure, the
    // second copies two and throws on the third. In both, part of the new folder is already on
    // disk when the import has to give up. The last case has no old folder to keep, so nothing at
    // all may remain.
    const struct
    {
        const char* name;
        bool existing;
        std::function<bool (const juce::File&, const juce::File&)> copier;
    } cases[] = {
        { "a copy that fails", true, [n = 0] (const juce::File& s, const juce::File& d) mutable { return ++n < 2 && s.copyFileTo (d); } },
        { "a copy that throws", true,
          [n = 0] (const juce::File& s, const juce::File& d) mutable {
              if (++n == 3)
                  throw std::runtime_error ("disk gone");
              return s.copyFileTo (d);
          } },
        { "a new folder whose copy fails", false, [] (const juce::File&, const juce::File&) { return false; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        library.deleteRecursively();
        if (c.existing)
        {
            write ("Rock/Old.zunostate", "old");
            write ("Rock/Keep/Deep.zunostate", "deep");
        }
        // Built after the files are in place, because makeManager() reads the library straight
        // away and each case starts with a different one.
        const auto manager = makeManager ("*.zunostate", 0);
        const auto before = contentsOf (library);
        answerWith (*manager, 1);
        // The record belongs to the fixture and would otherwise still hold the questions of the
        // case before.
        asked.clear();
        manager->setFileCopier (c.copier);
        manager->importDroppedItems ({ p (dropped) }, p (library));

        EXPECT_EQ (contentsOf (library), before) << "the old folder whole, nothing half-copied beside it";
        // The question about an existing folder comes first and only when there is one; the
        // message about the failure follows in either case.
        juce::StringArray expectedQuestions;
        if (c.existing)
            expectedQuestions.add (TRANS ("DirAlreadyExisted"));
        expectedQuestions.add (TRANS ("FolderImportFailed"));
        EXPECT_EQ (asked, expectedQuestions) << "the failure is told";
    }
    EXPECT_FALSE (pipe.readerBlocked) << "a pipe in the dropped folder is no file to copy";
}

TEST_F (PresetImport, AReplaceSwapsInTheWholeCopyAndTheListShowsIt)
{
    const auto dropped = home.folder().getChildFile ("Drop").getChildFile ("Rock");
    dropped.getChildFile ("Sub").createDirectory();
    ASSERT_TRUE (dropped.getChildFile ("New.zunostate").replaceWithText ("new"));
    ASSERT_TRUE (dropped.getChildFile ("Sub").getChildFile ("Deeper.zunostate").replaceWithText ("deeper"));
    write ("Rock/Old.zunostate", "old");
    write ("Rock/Gone/Deep.zunostate", "deep");
    const auto manager = makeManager ("*.zunostate", 0);
    // Attached after the library was scanned, so the log holds the messages of the import alone.
    MessageLog log (*manager);
    answerWith (*manager, 1);

    manager->importDroppedItems ({ p (dropped) }, p (library));

    // Old.zunostate and the folder Gone are absent: a replace puts the dropped folder in place of
    // the old one and does not merge the two.
    const std::map<juce::String, juce::String> expected { { "Rock", "(folder)" },
                                                         { "Rock/New.zunostate", "new" },
                                                         { "Rock/Sub", "(folder)" },
                                                         { "Rock/Sub/Deeper.zunostate", "deeper" } };
    EXPECT_EQ (contentsOf (library), expected);
    EXPECT_EQ (namesOf (manager->getPresetList()).joinIntoString (" "), "New Deeper")
        << "no record of a file that left";
    const auto rock = p (library.getChildFile ("Rock"));
    // Both the order and the number of messages count here, so an extra refresh would fail the
    // test too.
    EXPECT_EQ (log.take(), juce::StringArray ("6:" + rock, "5:" + rock)) << "the tree shows the new folder";
}

TEST_F (PresetImport, APipeWithAPresetsNameIsNeitherListedNorOpened)
{
    write ("A.zunostate", "<KEG_STATE Author=\"a\"/>");
    NamedPipe pipe (library.getChildFile ("Pipe.zunostate"));
    // Without a real pipe the checks below would pass for the wrong reason, so the test stops
    // here.
    ASSERT_TRUE (pipe.created);
    const auto manager = makeManager ("*.zunostate", 0);
    EXPECT_EQ (namesOf (manager->getPresetList()).joinIntoString (" "), "A");
    EXPECT_FALSE (manager->loadPreset (p (library.getChildFile ("Pipe.zunostate"))));

    // Before the library is read, the one file named is checked the same way.
    const auto fresh = std::make_unique<KSPresetManager> (&target, "Tess", "Presets", "*.zunostate", 0);
    // This manager was built without makeManager() and so has not scanned; the path is judged on
    // its own and refused, which leaves the current file empty.
    fresh->setCurrentPreset (p (library.getChildFile ("Pipe.zunostate")), false);
    EXPECT_EQ (fresh->getCurrentFile(), "");
    EXPECT_FALSE (pipe.readerBlocked);
}
