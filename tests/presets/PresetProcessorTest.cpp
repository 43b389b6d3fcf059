/*
 * Runs whole processors against preset folders on disk: what start-up loads, what each kind of
 * save leaves in its manager's list, whether rendering stays off the heap while presets load, and
 * what the factory installer adds. Each test waits for the processor's load to finish before it
 * uses the parameter list, which it reaches through Zuno3ProcessorAccess. Results are then read
 * back from the managers' records, the parameters and the files.
 */
#include "tests/core/InstrumentProcessorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSFactoryPresets.h"

#include <atomic>
#include <thread>

namespace
{
    constexpr int masterVolume = KFGParameterList::masterVolume;

    // Keeps the messages in order of arrival, so that a test can compare the whole sequence at
    // once.
    struct Messages : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& m) override { got.add (m); }
        juce::StringArray got;
    };
}

TEST_F (InstrumentProcessorTest, StartLoadsTheDefaultPresetAndEveryKindSavesThroughTheList)
{
    ASSERT_EQ (generatorError, "");
    const auto presets = LocalAppInfo::getInstance().getPresetFolder();
    {
        // This processor only prepares the ground: it stores volume 0.25 in Default.zunostate and
        // is destroyed at the end of the block. The second one can have that value only by loading
        // the file itself.
        Zuno3AudioProcessor first;
        first.waitForLoadToFinish();
        Zuno3ProcessorAccess::parameterList (first).setParameterValue (masterVolume, 0.25f);
        ASSERT_TRUE (Zuno3ProcessorAccess::parameterList (first).getGlobalPresets().saveGlobalPreset (
            presets.getChildFile ("Default.zunostate").getFullPathName(), "Tess", "Neck", "Clean", "Lead", "Rock"));
    }

    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    auto& global = list.getGlobalPresets();
    EXPECT_EQ (global.getCurrentName(), "Default");
    EXPECT_EQ (global.getCurrentPreset().author, "Tess");
    EXPECT_FLOAT_EQ (list.getParameterValue (masterVolume), 0.25f);

    // Each kind's save lands in its library and joins its manager's list.
    const juce::File maker = LocalAppInfo::getInstance().getMakerFolder();
    // Pairs each manager with the file it should write and a call that hides the differing save
    // signatures. Genre index 2 comes back as "Metal"; the chord bank save takes no genre, and its
    // record says "Rock".
    const struct
    {
        KSPresetManager* manager;
        juce::File written;
        std::function<bool (KSPresetManager&, const juce::String&)> save;
        const char* category;
    } kinds[] = {
        { &list.getChordBankPresets(), LocalAppInfo::getInstance().getChordBankFolder().getChildFile ("Mine.chords"),
          [] (KSPresetManager& m, const juce::String& p) { return m.saveChordBankPreset (p, "Tess"); }, "Rock" },
        { list.strumPatternPresets.get(),
          LocalAppInfo::getInstance().getStrumPatternFolder().getChildFile ("Mine.strumseq"),
          [] (KSPresetManager& m, const juce::String& p) { return m.saveStrumPatternPreset (p, "Tess", 2, 2, 3, 96); },
          "Metal" },
        { &list.getRiffPresets(), LocalAppInfo::getInstance().getRiffFolder().getChildFile ("Mine.griff"),
          [] (KSPresetManager& m, const juce::String& p) { return m.saveRiffPreset (p, "Tess", 2, 1); }, "Metal" },
        { list.effectPresets[0], maker.getChildFile ("FX").getChildFile ("Compressor").getChildFile ("Mine.fxcompstate"),
          [] (KSPresetManager& m, const juce::String& p) { return m.saveFxPreset (p, "Tess", 2); }, "Metal" },
        { list.ampPresets.get(), maker.getChildFile ("AMP").getChildFile ("Guitar").getChildFile ("Mine.gamp"),
          [] (KSPresetManager& m, const juce::String& p) { return m.saveAmpPreset (p, "Tess", 2); }, "Metal" },
    };
    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.manager->getKind());
        EXPECT_FALSE (k.manager->isScanned()) << "start-up reads no library";
        // As the kind's browser would when it shows the library.
        k.manager->ensureScanned();
        Messages messages;
        k.manager->addActionListener (&messages);
        ASSERT_TRUE (k.save (*k.manager, k.written.getFullPathName()));
        // Pumped before the listener is removed, so that messages which were posted and not
        // delivered at once still reach it.
        KSGuiHarness::pumpMessages();
        k.manager->removeActionListener (&messages);
        EXPECT_TRUE (k.written.existsAsFile());
        // The whole sequence is compared, so an extra message, a missing one or a changed order
        // fails as well.
        EXPECT_EQ (messages.got, juce::StringArray ("1:" + k.written.getFullPathName(), "0"));
        EXPECT_EQ (k.manager->getCurrentPresetInfo().author, "Tess");
        EXPECT_EQ (k.manager->getCurrentPresetInfo().category, k.category);
    }
    EXPECT_EQ (list.getRiffPresets().getCurrentPresetInfo().type, "Fill");
    EXPECT_EQ (list.strumPatternPresets->getCurrentPresetInfo().tempo, 96);
}

TEST_F (InstrumentProcessorTest, LoadingAGlobalPresetWhilePlayingNeverAllocatesOnTheAudioThread)
{
    ASSERT_EQ (generatorError, "");
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    auto& global = Zuno3ProcessorAccess::parameterList (processor).getGlobalPresets();
    const auto folder = LocalAppInfo::getInstance().getPresetFolder();
    const auto quiet = folder.getChildFile ("Quiet.zunostate").getFullPathName();
    const auto loud = folder.getChildFile ("Loud.zunostate").getFullPathName();
    Zuno3ProcessorAccess::parameterList (processor).setParameterValue (masterVolume, 0.3f);
    ASSERT_TRUE (global.saveGlobalPreset (quiet, "", "", "", "", ""));
    Zuno3ProcessorAccess::parameterList (processor).setParameterValue (masterVolume, 0.9f);
    ASSERT_TRUE (global.saveGlobalPreset (loud, "", "", "", "", ""));

    processor.prepareToPlay (44100.0, 512);
    std::atomic<bool> loading { true };
    std::atomic<int> blocks { 0 };
    // Plain variables are enough here: while the audio thread runs it alone touches them, and this
    // thread reads them only after the join.
    size_t heapCalls = 0;
    float peak = 0.0f;
    std::thread audio ([&] {
        runOnAudioThread ([&] {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi, none;
            // Both MIDI buffers get their room up front, before any heap calls are counted.
            midi.ensureSize (4096);
            none.ensureSize (4096);
            midi.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 110), 0);
            // The first block, with the note in it, runs outside the counter. The counted blocks
            // get an empty MIDI buffer, so the note starts once and is held.
            processor.processBlock (buffer, midi); // this thread renders from now on
            // At least 50 blocks are rendered, even if the loads are over sooner.
            while (loading.load() || blocks.load() < 50)
            {
                buffer.clear();
                // Made after the buffer is cleared and read before the peak is measured, so the
                // count covers processBlock alone.
                AllocationCounter counter;
                processor.processBlock (buffer, none);
                heapCalls += counter.heapCalls();
                peak = std::max (peak, buffer.getMagnitude (0, 512));
                ++blocks;
            }
        });
    });

    // The loads run on the message thread while the blocks keep coming.
    ASSERT_TRUE (KSGuiHarness::pumpUntil ([&] { return blocks.load() > 5; }, 60000));
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_TRUE (global.loadPreset (i % 2 == 0 ? quiet : loud));
        const auto before = blocks.load();
        // Gives rendering time to meet each load before the next begins: with 20 blocks done when
        // the load returns, this waits for the 24th. The loop ends on i = 5, which is odd, so Loud
        // is the last preset loaded.
        KSGuiHarness::pumpUntil ([&] { return blocks.load() > before + 3; }, 60000);
    }
    loading = false;
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (peak, 0.01f) << "the note sounds throughout";
    EXPECT_EQ (global.getCurrentName(), "Loud");
    EXPECT_FLOAT_EQ (Zuno3ProcessorAccess::parameterList (processor).getParameterValue (masterVolume), 0.9f);
}

TEST_F (InstrumentProcessorTest, FactoryLibraryFillsOnlyNewFolders)
{
    ASSERT_EQ (generatorError, "");
    const auto compressor = LocalAppInfo::getInstance().getMakerFolder().getChildFile ("FX").getChildFile ("Compressor");
    const auto mine = compressor.getChildFile ("Gentle Glue.fxcompstate");
    // The folder and its one file must be there before the installer runs, as that is what makes
    // this library an old one.
    ASSERT_TRUE (compressor.createDirectory());
    ASSERT_TRUE (mine.replaceWithText ("<Compressor Author=\"me\"/>"));

    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    const auto written = KSFactoryPresets::install (list);
    // 11 global files, 7 for the three other effects together and 7 for the amp make 25. The
    // compressor adds none, because its folder already existed.
    EXPECT_EQ (written, 11 + 7 + 7) << "global, echo + EQ + reverb, amp";
    EXPECT_EQ (mine.loadFileAsString(), "<Compressor Author=\"me\"/>");
    EXPECT_EQ (list.effectPresets[0]->getPresetList().size(), 1u);

    auto& global = list.getGlobalPresets();
    juce::StringArray types, dists, libs, genres;
    juce::Array<int> ratings;
    for (const auto& r : global.getPresetList())
    {
        // Default is left out, so the counts below describe the other presets alone.
        if (r.name == "Default")
            continue;
        types.addIfNotAlreadyThere (r.type);
        dists.addIfNotAlreadyThere (r.dist);
        libs.addIfNotAlreadyThere (r.lib);
        genres.addIfNotAlreadyThere (r.category);
        ratings.addIfNotAlreadyThere ((int) r.rating);
    }
    EXPECT_EQ (types.size(), 5);
    EXPECT_EQ (dists.size(), 4);
    EXPECT_EQ (libs.size(), 4);
    EXPECT_GE (genres.size(), 6);
    EXPECT_EQ (ratings.size(), 6);
    EXPECT_EQ (list.ampPresets->getPresetList().size(), 7u);
    // Being listed is not enough; each amp file must also load through the parameter list.
    for (const auto& r : list.ampPresets->getPresetList())
        EXPECT_TRUE (list.loadAmpPresetFile (r.path)) << r.path;
    EXPECT_TRUE (global.loadPreset (LocalAppInfo::getInstance().getPresetFolder().getChildFile ("Default.zunostate").getFullPathName()));

    // After the first run none of the folders is new any more, so the count is 0.
    EXPECT_EQ (KSFactoryPresets::install (list), 0) << "a second run writes nothing";
}
