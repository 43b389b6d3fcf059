#pragma once

#include "base/AmpVocabulary.h"
#include "base/KSAtomicFile.h"
#include "base/KSConfigStore.h"
#include "base/MusicalVocabulary.h"
#include "presets/KSPresetManager.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>

// Stands in for the parameter list: loads succeed or fail on request, and
// the writers put small documents with the metadata on disk.
class FakePresetTarget : public KSPresetTarget
{
public:
    // Records the tag of the document, so a restore reads "state:KEG_STATE" in the list and cannot
    // be mistaken for a file path. The state must not be null.
    bool restoreStateXml (const juce::XmlElement* state) override
    {
        loaded.add ("state:" + state->getTagName());
        return loadResult;
    }
    bool loadFxPresetFile (const juce::String& path, int) override { return load (path); }
    bool loadAmpPresetFile (const juce::String& path) override { return load (path); }

    std::unique_ptr<juce::XmlElement> createStateXml() const override
    {
        // Lets a test play the case where there is no state to save.
        if (! stateAvailable)
            return nullptr;
        auto state = std::make_unique<juce::XmlElement> ("KEG_STATE");
        state->createNewChildElement ("Control")->setAttribute ("ID", 4);
        return state;
    }
    bool saveFxPresetFile (const juce::String& path, int, const juce::String& author,
                           const juce::String& category) override
    {
        return write (juce::File (path), "<FX Author=\"" + author + "\" Category=\"" + category + "\" Rating=\"0\"/>");
    }
    bool saveAmpPresetFile (const juce::String& path, const juce::String& author, const juce::String& category) override
    {
        return write (juce::File (path), "<AMP Author=\"" + author + "\" Category=\"" + category + "\"/>");
    }
    // The category index is looked up in GenreNames and has to be valid there, while the type is
    // written as a bare number.
    bool saveRiffPresetFile (const juce::String& folder, const juce::String& name, const juce::String& author,
                             int categoryIndex, int typeIndex) override
    {
        return write (juce::File (folder).getChildFile (name + ".griff"),
                      "<Riff Author=\"" + author + "\" Category=\"" + GenreNames[categoryIndex] + "\" Type=\""
                          + juce::String (typeIndex) + "\" Measures=\"4\"/>");
    }
    bool saveChordBankPresetFile (const juce::String& folder, const juce::String& name,
                                  const juce::String& author) override
    {
        return write (juce::File (folder).getChildFile (name + ".chords"), "<Chords Author=\"" + author + "\"/>");
    }
    // Of the four numbers only the tempo reaches the file; the three unnamed ones are dropped.
    bool saveStrumPatternPresetFile (const juce::String& folder, const juce::String& name, const juce::String& author,
                                     int, int, int, int bpm) override
    {
        return write (juce::File (folder).getChildFile (name + ".strumseq"),
                      "<Pattern Author=\"" + author + "\" BPM=\"" + juce::String (bpm) + "\"/>");
    }

    bool loadResult = true;
    // When false, a save reports failure and the disk is not touched, so a file that was there
    // before keeps its content.
    bool writeResult = true;
    bool stateAvailable = true;
    // Holds paths and state tags in the order of the calls, including those that were told to
    // fail.
    juce::StringArray loaded;

private:
    bool load (const juce::String& path)
    {
        loaded.add (path);
        return loadResult;
    }
    bool write (const juce::File& file, const juce::String& text)
    {
        return writeResult && KSAtomicFile::replaceWithText (file, text);
    }
};

// Collects a manager's action messages as the dispatch loop delivers them.
class MessageLog : public juce::ActionListener
{
public:
    // The log keeps a reference and unregisters itself when destroyed, so declare it after the
    // manager, which then outlives it.
    explicit MessageLog (KSPresetManager& m) : manager (m) { manager.addActionListener (this); }
    ~MessageLog() override { manager.removeActionListener (this); }
    void actionListenerCallback (const juce::String& message) override { messages.add (message); }

    // Every message posted so far, delivered and taken out of the log.
    juce::StringArray take()
    {
        // Action messages are posted and not delivered on the spot, so the queue has to run before
        // the log is complete.
        KSGuiHarness::pumpMessages();
        auto all = messages;
        // Emptied on each take, so a second call returns only what was sent since the first.
        messages.clear();
        return all;
    }

private:
    KSPresetManager& manager;
    juce::StringArray messages;
};

// A preset library in a temporary home, with the managers pointed at it.
class PresetLibrary : public ::testing::Test
{
protected:
    juce::File write (const juce::String& relativePath, const juce::String& text = "<Preset/>")
    {
        const auto file = library.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        // A failed write is recorded but does not stop the test, because the function still has to
        // return the file.
        EXPECT_TRUE (file.replaceWithText (text));
        return file;
    }

    std::unique_ptr<KSPresetManager> makeManager (const juce::String& wildcard, int kind)
    {
        // The folder and its configuration entry must exist before the scan below, which would
        // otherwise have nothing to find. The kind picks the entry, so it has to be the same one
        // the manager is given.
        library.createDirectory();
        EXPECT_TRUE (KSConfigStore::writeConfigValue ("info", AmpVocabulary::presetFolderKey (kind),
                                                      library.getFullPathName()));
        auto manager = std::make_unique<KSPresetManager> (&target, "Tess", "Presets", wildcard, kind);
        // As a browser showing the library would: the tree and list are read
        // on first use, and the tests below are about a library that was shown.
        manager->ensureScanned();
        return manager;
    }

    static juce::StringArray namesOf (const std::vector<KSPresetInfo>& records)
    {
        juce::StringArray names;
        for (const auto& r : records)
            names.add (r.name);
        return names;
    }

    // The order matters: JUCE comes up first, the temporary home exists before the library path is
    // derived from it, and destruction runs the other way round.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    FakePresetTarget target;
    juce::File library = home.folder().getChildFile ("Library");
};
