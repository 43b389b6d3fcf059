#pragma once

#include "base/KSAtomicFile.h"
#include "core/Zuno3AudioProcessor.h"
#include "presets/KSPresetManager.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "ui/kit/KSPresetKinds.h"
#include "tests/ui/PresetLaunchStandIns.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

// A whole processor over a temporary home, with every message box and file
// chooser of the preset interface answered by the test.
class PresetUiFixture : public ::testing::Test
{
protected:
    using PendingBox = PendingPresetBox;
    using TestChooser = PresetChooserStandIn;

    PresetUiFixture()
    {
        KSGuiHarness::useUnitScale();
        // A timeout of -1 waits without limit, so playback is prepared only after the processor's
        // own thread has ended.
        processor.waitForThreadToExit (-1);
        processor.prepareToPlay (44100.0, 512);
        answerPresetLaunches (chooser, boxes);
    }

    ~PresetUiFixture() override
    {
        // The destructor body runs before the members are destroyed, so launches stop being
        // answered while the chooser and the box queue still exist.
        stopAnsweringPresetLaunches();
    }

    KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (processor); }
    KSPresetManager& manager (int kind) { return *presetManagerForKind (&list(), kind, nullptr); }
    juce::File root (int kind) { return juce::File (manager (kind).getRootPath()); }

    // A global preset of the current parameters with these labels.
    juce::File writeGlobal (const juce::String& relative, const juce::String& category = "Rock",
                            const juce::String& type = "Lead", int rating = 0, const juce::String& author = "Tess")
    {
        const auto file = root (0).getChildFile (relative);
        // The complete parameter state is taken first and the labels are then set on its root
        // element, so the file differs from a plain state only in these attributes.
        auto state = list().createStateXml();
        state->setAttribute ("Author", author);
        state->setAttribute ("Category", category);
        state->setAttribute ("Dist", "Clean");
        state->setAttribute ("Type", type);
        state->setAttribute ("Lib", "Neck");
        state->setAttribute ("Rating", rating);
        EXPECT_TRUE (KSAtomicFile::replaceWithText (file, state->toString()));
        return file;
    }

    // An effect or amp preset of the current parameters, written by the list's writers.
    juce::File writeEffect (int kind, const juce::String& relativeWithoutExtension, const juce::String& category = "Rock",
                            const juce::String& author = "Tess", int rating = 0)
    {
        const auto file = root (kind).getChildFile (relativeWithoutExtension + "." + manager (kind).getFileExtension());
        file.getParentDirectory().createDirectory();
        // Kind 10 has a writer of its own that takes no kind; the other kinds share the effect
        // writer, which is told the kind.
        const auto written = kind == 10 ? list().saveAmpPresetFile (file.getFullPathName(), author, category)
                                        : list().saveFxPresetFile (file.getFullPathName(), kind, author, category);
        EXPECT_TRUE (written);
        // The writers take no rating, so a nonzero one is added by reading the finished file back
        // and replacing it. Rating 0 leaves the file exactly as the writer made it.
        if (rating != 0)
        {
            auto xml = juce::parseXML (file);
            xml->setAttribute ("Rating", rating);
            EXPECT_TRUE (KSAtomicFile::replaceWithText (file, xml->toString()));
        }
        return file;
    }

    // Answers the oldest open box; its message is returned.
    juce::String answerBox (int result)
    {
        return answerOldestPresetBox (boxes, result);
    }

    static juce::String p (const juce::File& f) { return f.getFullPathName(); }

    // With ZUNO_PRESET_PICTURE_DIR set, what a test rendered is written there for review.
    static void keepForReview (const juce::Image& image, const juce::String& name)
    {
        if (const char* dir = std::getenv ("ZUNO_PRESET_PICTURE_DIR"))
        {
            const auto file = juce::File (dir).getChildFile (name + ".png");
            // A juce::FileOutputStream appends to a file that exists, so the old picture is
            // removed first.
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    // Declaration order matters: JUCE is initialised first and shut down last, and the temporary
    // home exists before the processor is constructed and until after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    Zuno3AudioProcessor processor;
    TestChooser chooser;
    std::deque<PendingBox> boxes;
};
