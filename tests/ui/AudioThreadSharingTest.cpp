// What the audio thread and a host's state restore write while the editor's
// pages read it, all at once, under the thread sanitizer: the host's tempo
// and meter (the delay editor and the strummer page), the strum pattern's
// tempo that the page sets and the sequencer's clock reads from host
// automation, the zone of the last main-articulation note (the sample
// editor), the instrument's name that a restore replaces (the sample set and
// preset dialogs) and the riffer's insert velocity from the parameter road
// (the string map's new notes).

#include "tests/core/ProcessorFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/EditorHarness.h"
#include "tests/ui/RiffAudioRig.h"
#include "ui/fx/KSDelayUIV1.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/PresetSaveDialog.h"
#include "ui/pages/KGStrumPanelV2.h"
#include "ui/pages/KSSampleEditor.h"

#include <KSKitPictures.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace
{
    const bool softwareGL = [] { return setenv ("LIBGL_ALWAYS_SOFTWARE", "1", 1) == 0; }();

    // Row 30 synchronises the sequencer to the host, 412 is its tempo mode, 36 the riffer's insert velocity.
    constexpr int seqSync = 30, tempoMode = 412, riffVelocity = 36;
}

class AudioThreadSharing : public EditorHarness
{
};

TEST_F (AudioThreadSharing, PagesReadWhileTheAudioThreadAndARestoreWrite)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    startProcessor();
    auto& p = *processor;

    // Two sessions that name different sub-instruments: each restore replaces the engine's name.
    juce::MemoryBlock states[2];
    p.getStateInformation (states[0]);
    p.selectSubInstrument (LocalAppInfo::getInstance().getSubInstrumentCode (1), false);
    p.waitForLoadToFinish();
    p.getStateInformation (states[1]);
    ASSERT_NE (Zuno3ProcessorAccess::engine (p).name.get(), LocalAppInfo::getInstance().getSubInstrumentCode (0));

    // The delay follows the host's tempo, so its editor shows it.
    list().setParameterValue (129, 1.0f);
    openEditor();
    editor->getPageButton (Zuno3AudioProcessorEditor::strummerButton)->triggerClick();
    KSGuiHarness::pumpMessages();
    auto& strum = *editor->getStrumPage();
    editor->getPageButton (7)->triggerClick();
    KSGuiHarness::pumpMessages();
    auto* sampleWindow = editor->getSampleEditorWindow();
    ASSERT_NE (sampleWindow, nullptr);

    const auto background = KSImageCache::getFromMemory (KSKitPictures::delay_panel_png, KSKitPictures::delay_panel_pngSize);
    OpenGLComponent delayHost (background);
    delayHost.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    delayHost.setSize (1280, 310);
    auto delay = std::make_unique<KSDelayUIV1> (&p, &list(), background, &delayHost);
    delayHost.addGLSubComponent (delay.get());
    delayHost.addChildComponent (*delay);
    delay->setBounds (0, 0, 1280, 310);

    RiffAudioRig::View riff (p, false);
    auto& map = riff.viewer->getStringMap();

    // The host's audio thread: tempo and meter change every block, the
    // sequencer's sync and tempo mode and the insert velocity are automated,
    // and a note starts every eighth block.
    FakePlayHead head;
    head.info.setIsPlaying (false);
    p.setPlayHead (&head);
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        for (int b = 0; running.load(); ++b)
        {
            head.info.setBpm (90.0 + b % 60);
            head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 3 + b % 2, 4 });
            if (b % 8 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 52 + b % 12, (juce::uint8) 100), 0);
            Zuno3ProcessorAccess::parameterList (p).setParameterValue (b % 3 == 0 ? seqSync : tempoMode,
                                                                       (float) (b / 3 % 2));
            Zuno3ProcessorAccess::parameterList (p).setParameterValue (riffVelocity, (float) (60 + b % 40));
            buffer.clear();
            p.processBlock (buffer, midi);
            midi.clear();
            ++blocks;
        }
    });

    // The host restores the two sessions in turn on a thread of its own. A
    // restore replaces the riff document, which the riff editor edits on the
    // message thread; the two never overlap here (what this test watches is
    // the audio thread's writes against the pages' reads).
    constexpr int restores = 6;
    std::atomic<int> restored { 0 };
    std::mutex riffDocument;
    std::thread host ([&] {
        for (int i = 0; i < restores; ++i)
        {
            const auto& state = states[i % 2];
            {
                const std::lock_guard<std::mutex> replacing (riffDocument);
                p.setStateInformation (state.getData(), (int) state.getSize());
                p.waitForLoadToFinish();
            }
            // Some blocks render with each instrument before the next restore.
            const int seen = blocks.load();
            while (running.load() && blocks.load() < seen + 4)
                std::this_thread::yield();
            ++restored;
        }
    });

    // The pages, as the editor's timers and a musician drive them.
    int round = 0, notesAdded = 0;
    while (restored.load() < restores)
    {
        strum.refreshHostTempo();
        strum.refreshTempoDisplay();
        strum.getTempoSlider()->setValue (100 + round % 80, juce::sendNotificationSync);
        delay->refreshTempoSlider();
        sampleWindow->selectCurrentSample();
        EXPECT_FALSE (GlobalPresetSaveDialog::libraryNameFor (&Zuno3ProcessorAccess::engine (p).name).isEmpty());
        tuningManagerFor (&list(), &Zuno3ProcessorAccess::engine (p).name);
        std::unique_lock<std::mutex> editing (riffDocument, std::try_to_lock);
        if (editing.owns_lock() && round % 5 == 0 && notesAdded < 8)
        {
            const auto row = map.getRowBounds (53 + 2);
            const juce::Point<float> at ((float) (240 * (notesAdded + 1)) * riff.viewer->pxPerTick + 10.0f,
                                         (float) (row.getStart() + 6));
            KSGuiHarness::doubleClick (map, at);
            ++notesAdded;
        }
        if (editing.owns_lock())
            editing.unlock();
        KSGuiHarness::pumpUntil ([] { return true; }, 1);
        ++round;
    }
    host.join();
    running = false;
    audio.join();
    p.setPlayHead (nullptr);

    EXPECT_GT (blocks.load(), restores * 4);
    EXPECT_GT (notesAdded, 0);

    delayHost.stopAndWaitForClose (2000);
    delay.reset();
    delayHost.setLookAndFeel (nullptr);
}
