/*
 * Lets UI tests drive the riff page of a live editor and provoke failed saves into a folder that
 * refuses new files. Tests reach the page through page(), which opens the editor if needed, and
 * the control and selection helpers then rely on that editor. Riff content goes straight into the
 * processor's riffer, the same object the saving and history helpers use. Changes that reach the
 * page through messages need the message queue pumped before a test looks at the result.
 */
#pragma once

#include "base/LocalAppInfo.h"
#include "riffer/KSRiffFileWriter.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/EditorHarness.h"
#include "ui/riff/panels/KSRiffPanel.h"

#include <string>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // A folder no one can create files in while this lives: mode 0555 and,
    // for root, the immutable flag.
    struct UnwritableFolder
    {
        explicit UnwritableFolder (const juce::File& f) : folder (f), where (f.getFullPathName().toStdString())
        {
            ::chmod (path(), 0555);
            // Root ignores mode bits, so 0555 alone would not stop it. The mode is set first
            // because an immutable folder refuses chmod.
            if (const int fd = ::open (path(), O_RDONLY | O_DIRECTORY); fd >= 0)
            {
                int flags = 0;
                // The current flags are read first so that setting one bit keeps the others. If
                // either ioctl fails, immutable stays false and only the mode protects the folder.
                if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
                {
                    flags |= FS_IMMUTABLE_FL;
                    immutable = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
                }
                ::close (fd);
            }
        }
        ~UnwritableFolder() { release(); }

        // Whether a file really cannot be made there.
        bool holds() const
        {
            // Tries a real creation, since privileges and filesystem support decide whether the
            // mode and flag take effect. A probe that succeeds is deleted again.
            const auto probe = folder.getChildFile ("probe.tmp");
            if (! probe.create().wasOk())
                return true;
            probe.deleteFile();
            return false;
        }

        // Can be called before the destructor: the second call finds immutable false and only
        // repeats the chmod. The flag must go before the mode, as chmod fails on an immutable
        // folder.
        void release()
        {
            if (immutable)
                if (const int fd = ::open (path(), O_RDONLY | O_DIRECTORY); fd >= 0)
                {
                    int flags = 0;
                    if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
                    {
                        flags &= ~FS_IMMUTABLE_FL;
                        ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
                    }
                    ::close (fd);
                }
            immutable = false;
            ::chmod (path(), 0755);
        }

        const char* path() const { return where.c_str(); }

        juce::File folder;
        // Owns the characters path() points to, so the pointer stays valid between calls.
        std::string where;
        bool immutable = false;
    };
}

// The editor on the real processor, switched to its riff page; controls are
// found by their component IDs ("riff." + member name).
class RiffPage : public EditorHarness
{
protected:
    KSRiffPanel& page()
    {
        if (editor == nullptr)
            openEditor();
        // triggerClick() only posts the click, so the page switch happens while messages are
        // pumped.
        editor->getPageButton (Zuno3AudioProcessorEditor::rifferButton)->triggerClick();
        KSGuiHarness::pumpMessages();
        return *editor->getRiffPage();
    }

    template <typename T = juce::Component>
    T* control (const juce::String& member)
    {
        return find<T> (*editor->getRiffPage(), "riff." + member);
    }

    juce::String tooltipOf (const juce::String& member)
    {
        auto* client = dynamic_cast<juce::TooltipClient*> (control (member));
        return client != nullptr ? client->getTooltip() : juce::String ("<none>");
    }

    KSRiffer& riffer() { return Zuno3ProcessorAccess::controlModule (*processor).riffer; }

    // A saved riff file in the riff library, opened into the riffer.
    juce::File openRiffFile (const juce::String& name)
    {
        auto& r = riffer();
        const auto folder = LocalAppInfo::getInstance().getRiffFolder();
        folder.createDirectory();
        auto& riff = r.getRiff();
        riff.folder = folder.getFullPathName();
        riff.name = name;
        // EXPECT_TRUE does not stop the test, so the file is returned even when saving failed.
        EXPECT_TRUE (r.saveRiffFile (riff)) << name;
        const auto file = KSRiffFile::riffFileIn (riff.folder, riff.name);
        EXPECT_TRUE (file.existsAsFile()) << name;
        return file;
    }

    // Elements put in the riff, then selected through the viewer's selection.
    std::shared_ptr<KSRiffToneNote> addTone (int string, int fret, int begin, int end, int articulation = 0)
    {
        auto& r = riffer();
        auto n = r.makeToneNoteOnString (r, begin, 100, string, fret);
        // End and articulation are changed after the note is made, so its MIDI is rebuilt before
        // it joins the riff.
        n->end = end;
        n->articulation = articulation;
        n->rebuildMidi();
        r.getRiff().addNote (n);
        r.getRiff().rebuildAllStrings ({ 0, r.getLengthInTicks() });
        return n;
    }

    std::shared_ptr<KSRiffStrumBlock> addStrum (int type, int begin, int end)
    {
        auto& r = riffer();
        auto b = r.makeStrumBlock (r, type, 30, 90, 0, 0, 0, begin);
        b->setEnd (end);
        r.getRiff().addStrumBlock (b);
        return b;
    }

    SortedSelectedElements& selection() { return editor->getRiffPage()->getRiffViewer().getSelection(); }

    // The selection changed: the page hears it as it hears the viewer's.
    void selectionChanged()
    {
        selection().sendSynchronousChangeMessage();
        KSGuiHarness::pumpMessages();
    }

    juce::String lastHistoryName()
    {
        auto* edit = riffer().getEditManager();
        // With a current index of 3 this reads transaction 2; with 0 it gives -1, hence the empty
        // string.
        const int i = edit->getCurrentTransactionIndex() - 1;
        return i >= 0 ? edit->getTransactionName (i) : juce::String();
    }

    // Reads the control's own visible flag; a hidden parent does not make this false.
    bool shows (const juce::String& member) { return control (member)->isVisible(); }

    void pictures (const juce::String& name)
    {
        KSGuiHarness::pumpMessages();
        keepForReview (*editor, name);
    }
};
