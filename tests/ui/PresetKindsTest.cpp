#include "core/Zuno3AudioProcessor.h"
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/TestFolders.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tests/ui/AudioThreadStandIn.h"
#include "ui/kit/KSAlertWindow.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSSpinner.h"
#include "ui/kit/KSStarsV4.h"
#include "ui/kit/KSTableListBoxV1.h"
#include "ui/kit/KSWindowWhite.h"

#include <gtest/gtest.h>

namespace
{
    struct KindsFixture : ::testing::Test
    {
        KindsFixture()
        {
            KSGuiHarness::useUnitScale();
            // Waits without a time limit for the processor's own thread to end, so it is no longer
            // running when playback is prepared.
            processor.waitForThreadToExit (-1);
            processor.prepareToPlay (44100.0, 512);
        }

        // Delivers messages still queued while the processor is alive, since the members are
        // destroyed after this body.
        ~KindsFixture() override { KSGuiHarness::pumpMessages(); }

        // The order of these three matters. The message system and the temporary home must exist
        // before the processor is built, and as members are destroyed in reverse they also outlast
        // it.
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
        Zuno3AudioProcessor processor;
    };

    // The user's generated instrument loaded, so the stand-in's blocks carry
    // sounding voices while the windows come and go.
    struct SoundingKindsFixture : InstrumentProcessorTest
    {
        SoundingKindsFixture()
        {
            KSGuiHarness::useUnitScale();
            processor = std::make_unique<Zuno3AudioProcessor>();
            // The instrument has to be loaded before a note can be expected to sound.
            processor->waitForLoadToFinish();
            processor->prepareToPlay (44100.0, 512);
        }

        ~SoundingKindsFixture() override { KSGuiHarness::pumpMessages(); }

        // Starts a note on the audio thread and renders until it is heard.
        void playAndHear (AudioThreadStandIn& audio, int key)
        {
            // Cleared before the note starts, so a peak left by an earlier note cannot pass for
            // this one.
            audio.peak = 0.0f;
            audio.playNote (key);
            // A failed assertion in a helper leaves the helper alone, and the calling test goes
            // on.
            ASSERT_TRUE (audio.renderBlocks (8));
            EXPECT_GT (audio.peak.load(), 0.01f) << "note " << key << " sounds";
        }

        std::unique_ptr<Zuno3AudioProcessor> processor;
    };

    // Shows the unsaved-changes box with the kit's look and answers it.
    int answerUnsavedBox (bool pressOk, juce::String& title, juce::String& okText, juce::String& cancelText)
    {
        // Declared before the owner so that it is destroyed after it. The owner's look decides
        // which class of box is created.
        KSLookAndFeelV1 look;
        juce::Component owner;
        owner.setLookAndFeel (&look);
        // Stays -1 if no box of the kit's own type appears, which a caller can tell from the real
        // answers 0 and 1.
        int result = -1;
        juce::AlertWindow::showAsync (makePresetUnsavedWarning (&owner), [&] (int r) { result = r; });
        // The box is shown asynchronously, so messages are pumped until it has become modal.
        KSGuiHarness::pumpUntil ([] { return juce::Component::getCurrentlyModalComponent (0) != nullptr; });
        if (auto* box = dynamic_cast<KSAlertWindow*> (juce::Component::getCurrentlyModalComponent (0)))
        {
            title = box->getName();
            okText = box->getOkButton().getButtonText();
            cancelText = box->getCancelButton() != nullptr ? box->getCancelButton()->getButtonText() : juce::String();
            KSGuiHarness::click (pressOk ? box->getOkButton() : *box->getCancelButton());
            // The callback writes to a local variable by reference, so the function waits for it
            // before returning.
            KSGuiHarness::pumpUntil ([&] { return result != -1; });
        }
        owner.setLookAndFeel (nullptr);
        return result;
    }
}

// Walks one step past both ends of the kinds. Those from 0 to 10 have a manager, except 5, and -1
// and 11 give null.
TEST_F (KindsFixture, KindsFindTheListsManagers)
{
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    Zuno3ProcessorAccess::engine (processor).name = "ZUNOBg";
    for (int kind = -1; kind <= 11; ++kind)
    {
        SCOPED_TRACE (kind);
        auto* manager = presetManagerForKind (&list, kind, &Zuno3ProcessorAccess::engine (processor).name);
        const bool expected = kind >= 0 && kind <= 10 && kind != 5;
        ASSERT_EQ (manager != nullptr, expected);
        if (manager != nullptr)
        {
            EXPECT_EQ (manager->getKind(), kind);
        }
    }
    // Kind 6 depends on the engine name as well: "ZUNOBg", set above, selects the entry at index
    // 2.
    EXPECT_EQ (presetManagerForKind (&list, 6, &Zuno3ProcessorAccess::engine (processor).name),
               list.sampleSetPresets[2]);
    // A missing list gives null for a kind that otherwise has a manager.
    EXPECT_EQ (presetManagerForKind (nullptr, 0, nullptr), nullptr);
}

TEST_F (KindsFixture, TuningManagerMatchesTheEngineNameExactly)
{
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    // Each name is paired with its index in sampleSetPresets, and -1 stands for no manager.
    // "ZUNOBG" differs from "ZUNOBg" in one capital and finds nothing.
    const std::pair<const char*, int> cases[] { { "ZUNONk", 0 }, { "ZUNOFg", 3 },  { "ZUNOBg", 2 },
                                                { "zunonk", -1 }, { "ZUNOBG", -1 }, { "", -1 } };
    for (const auto& [name, index] : cases)
    {
        SCOPED_TRACE (name);
        Zuno3ProcessorAccess::engine (processor).name = name;
        auto* manager = tuningManagerFor (&list, &Zuno3ProcessorAccess::engine (processor).name);
        EXPECT_EQ (manager, index < 0 ? nullptr : list.sampleSetPresets[index]);
    }
    EXPECT_EQ (tuningManagerFor (&list, nullptr), nullptr);
}

TEST_F (KindsFixture, UnsavedWarningAsksOkOrCancel)
{
    juce::String title, okText, cancelText;
    EXPECT_EQ (answerUnsavedBox (true, title, okText, cancelText), 1);
    EXPECT_EQ (title, juce::translate ("Warning"));
    EXPECT_EQ (okText, juce::translate ("OK"));
    EXPECT_EQ (cancelText, juce::translate ("Cancel"));
    EXPECT_EQ (answerUnsavedBox (false, title, okText, cancelText), 0);
    // The options can also be made without an owner, which is enough to read their message and
    // icon.
    EXPECT_EQ (makePresetUnsavedWarning (nullptr).getMessage(), juce::translate ("PresetUnsavedWarning"));
    EXPECT_EQ (makePresetUnsavedWarning (nullptr).getIconType(), juce::MessageBoxIconType::WarningIcon);
}

// A note is started between the steps of opening, drawing, selecting and closing, so a stall on
// the audio side shows up next to the step that caused it.
TEST_F (SoundingKindsFixture, WindowsOpenRunAndCloseWithoutTouchingTheAudioThread)
{
    // Without the generated instrument no note could sound, so the test stops here with the
    // generator's own message.
    ASSERT_EQ (generatorError, "");
    AudioThreadStandIn audio (*processor);
    ASSERT_TRUE (audio.renderBlocks (4));
    playAndHear (audio, 52);

    {
        KSWindowWhite window ("white");
        auto* panel = new WhiteComponent (&window, true);
        panel->setSize (400, 300);
        // The window takes ownership of the panel, which is why the panel comes from new and is
        // not deleted here.
        window.setContentOwned (panel, true);
        window.setVisible (true);
        struct Rows : KSTableListBoxModel
        {
            int getNumRows() override { return 40; }
            void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
            void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
        } rows;
        KSTableListBoxV1 table ("t", &rows);
        table.getHeader().addColumn ("A", 1, 100);
        table.setBounds (11, 60, 378, 180);
        panel->addAndMakeVisible (table);
        KSSpinner spinner (true);
        spinner.setBounds (150, 100, 80, 80);
        panel->addAndMakeVisible (spinner);
        KSStarsV4 stars (nullptr);
        panel->addAndMakeVisible (stars);

        // The last argument keeps the window from being deleted when it is dismissed, as it lives
        // on the stack.
        window.enterModalState (true, nullptr, false);
        playAndHear (audio, 55);
        KSGuiHarness::render (window);
        table.selectRow (20);
        playAndHear (audio, 59);
        window.closeButtonPressed();
        playAndHear (audio, 64);
        // The table, the spinner and the stars are locals that the panel does not own, so they
        // leave it before they are destroyed.
        panel->removeChildComponent (&table);
        panel->removeChildComponent (&spinner);
        panel->removeChildComponent (&stars);
    }

    juce::String title, okText, cancelText;
    EXPECT_EQ (answerUnsavedBox (true, title, okText, cancelText), 1);
    playAndHear (audio, 60);
    // Read last, after the windows, the box and the final note have all had their chance to add to
    // it.
    EXPECT_EQ (audio.heapCalls.load(), 0u);
}
