#pragma once

#include "base/KSPluginControllerAPI.h"
#include "engine/KSInstrument.h"
#include "riffer/KEGRiffer.h"
#include "tests/support/GuiHarness.h"
#include "ui/riff/views/RiffViewer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

// Records what the note maps post for the engine.
struct RecordingPluginController : KSPluginControllerAPI
{
    void postEditorMessage (int) override {}
    bool postNoteDisplay (const KSVoiceCommand&) override { return true; }
    bool postMidiEvent (const KSEngineEvent& e) override
    {
        midi.push_back (e);
        return true;
    }
    bool postVoiceCommand (const KSVoiceCommand&) override { return true; }
    void requestHoldPedalUpdate() override {}
    void requestCycleCounterReset() override {}
    void updateKeyboardColourMode() override {}

    std::vector<KSEngineEvent> midi;
};

// The ruler's bars cover what its viewport shows: the first bar line at or
// before the view's first bar, the last at or after its last one (or the riff's end).
inline ::testing::AssertionResult rulerCoversView (RiffViewer& viewer)
{
    auto& ruler = viewer.getRuler();
    auto& view = viewer.getViewport (RiffViewer::rulerViewportIndex);
    const auto& bars = ruler.getBarPositions();
    const float from = (float) view.getViewPositionX(), to = from + (float) view.getWidth();
    const float barPx = (float) ruler.getBarWidth();
    const float riffEnd = (float) viewer.getCurrentMap().getWidth() - 10.0f;
    if (bars.empty())
        return ::testing::AssertionFailure() << "no bars for the view " << from << ".." << to;
    if (bars.front() > from + barPx || bars.back() < std::min (to, riffEnd) - barPx)
        return ::testing::AssertionFailure()
            << "bars " << bars.front() << ".." << bars.back() << " for the view " << from << ".." << to;
    return ::testing::AssertionSuccess();
}

// The riff views on a real riffer (16 bars of 4/4, grid 120, snap on,
// standard tuning) in a real window at 1280 x 608: top pane on, controller
// lane and right pane off, string view. Pointer x comes from the time axis:
// x = t * 7/60 + 10, aimed half a tick in.
class RiffViewFixture : public ::testing::Test
{
protected:
    RiffViewFixture()
    {
        KSGuiHarness::useUnitScale();
        riffer = std::make_unique<KEGRiffer> (engine);
        riffer->setOpenStringNotes (openNotes.data());
        riffer->setMeasureCount (16);
        riffer->setQuantize (4);
        riffer->snapToGrid = true;
        followSwitch.value = &follow;
        followSwitch.onChanged = [this] { ++followChanges; };
    }

    ~RiffViewFixture() override
    {
        host.reset();
        viewer.reset();
        KSGuiHarness::pumpMessages();
        riffer->getRiff().clear();
        riffer.reset();
    }

    RiffViewer::PageState pageState()
    {
        RiffViewer::PageState s;
        s.riffer = riffer.get();
        s.pluginController = &controller;
        s.theme = 1;
        s.options = &options;
        s.exportMode = &exportMode;
        s.infoBarFeedback = &infoBarFeedback;
        s.noteDisplayMode = &noteDisplayMode;
        s.metronomeSound = &metronomeSound;
        s.metronomeVelocity = &metronomeVelocity;
        s.returnToStartMode = &returnToStartMode;
        s.isPlaying = &isPlaying;
        s.autoFollowSwitch = &followSwitch;
        s.stringView = &stringView;
        s.ccLaneHeight = &ccLaneHeight;
        s.currentLaneIndex = &currentLaneIndex;
        s.showCC = &showCC;
        s.showTopPane = &showTopPane;
        s.connectNotes = &connectNotes;
        s.noteColour = &noteColour;
        s.showRightPane = &showRightPane;
        s.rightPaneTab = &rightPaneTab;
        s.pianoRollAreaHeight = &pianoRollAreaHeight;
        s.stringAreaHeight = &stringAreaHeight;
        s.clock = [this] { return nowMs; };
        return s;
    }

    // The viewer as the riff page builds it: made, shown, laid out.
    RiffViewer& openViewer (int width = 1280, int height = 608)
    {
        viewer = std::make_unique<RiffViewer> (pageState());
        viewer->setSize (width, height);
        host = std::make_unique<KSGuiHarness::DesktopHost> (*viewer);
        viewer->layoutReady = true;
        viewer->resized();
        KSGuiHarness::pumpMessages();
        return *viewer;
    }

    StringMap& map() { return viewer->getStringMap(); }

    // A point in the map for a tick (aimed half a tick in unless told otherwise) and a string row's centre.
    juce::Point<float> at (int tick, int stringIndex, float into = 0.5f)
    {
        const auto row = map().getRowBounds (53 + stringIndex);
        return { ((float) tick + into) * viewer->pxPerTick + 10.0f,
                 (float) (row.getStart() + row.getLength() / 2) };
    }

    std::shared_ptr<KSRiffToneNote> addTone (int string, int fret, int begin, int end, int velocity = 100)
    {
        auto n = riffer->makeToneNoteOnString (*riffer, begin, velocity, string, fret);
        n->end = end;
        n->rebuildMidi();
        riffer->getRiff().addNote (n);
        riffer->getRiff().rebuildAllStrings ({ 0, riffer->getLengthInTicks() });
        return n;
    }

    juce::String lastHistoryName()
    {
        auto* edit = riffer->getEditManager();
        const int i = edit->getCurrentTransactionIndex() - 1;
        return i >= 0 ? edit->getTransactionName (i) : juce::String();
    }

    // With ZUNO_EDITOR_PICTURE_DIR set, a picture is also written there for review.
    static void keepPicture (const juce::Image& image, const juce::String& name)
    {
        if (const char* dir = std::getenv ("ZUNO_EDITOR_PICTURE_DIR"))
        {
            auto file = juce::File (dir).getChildFile (name + ".png");
            file.deleteFile();
            juce::FileOutputStream out (file);
            if (out.openedOk())
                juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    juce::ScopedJuceInitialiser_GUI gui;
    KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
    std::array<int32_t, 6> openNotes { 40, 45, 50, 55, 59, 64 };
    std::unique_ptr<KEGRiffer> riffer;
    RecordingPluginController controller;
    RiffPageOptions options;
    int exportMode = 1, noteDisplayMode = 0, metronomeSound = 0, metronomeVelocity = 100, returnToStartMode = 0;
    int ccLaneHeight = 160, currentLaneIndex = 2, rightPaneTab = 0, pianoRollAreaHeight = 222, stringAreaHeight = 222;
    bool infoBarFeedback = false, isPlaying = false, follow = false, stringView = true, showCC = false, showTopPane = true;
    bool connectNotes = false, noteColour = false, showRightPane = false;
    int followChanges = 0;
    AutoFollowSwitch followSwitch;
    juce::int64 nowMs = 1700000000000;
    std::unique_ptr<RiffViewer> viewer;
    std::unique_ptr<KSGuiHarness::DesktopHost> host;
};
