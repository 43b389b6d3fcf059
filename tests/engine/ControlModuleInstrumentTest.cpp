/*
 * Checks the whole way from a key press to a playing voice, with recordings loaded from disk. The
 * fixture generates a small instrument in a temporary folder, loads it, and connects an engine, a
 * parameter list and a control module to it. The test renders blocks with events at given offsets
 * and then reads the group of the voice that sounds on a string.
 */
#include "tests/engine/ControlModuleFixture.h"

#include "engine/KSDiskManager.h"
#include "tests/support/TestInstrument.h"

// Key switches played through the engine choose the recordings of the
// generated default instrument.
class ControlModuleInstrumentTest : public ::testing::Test
{
protected:
    ControlModuleInstrumentTest()
    {
        LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                                  home.folder().getChildFile ("AppData"));
        // Errors are only stored here, because a constructor cannot use the fatal assertions. The
        // test checks both results before it plays anything.
        generatorError = makeTinyTestInstrument (home.folder().getChildFile ("Instrument"));

        code = LocalAppInfo::getInstance().getSubInstrumentCode (0);
        loadResult = manager.loadInstrument (home.folder().getChildFile ("Instrument").getChildFile (code + "_DBConfig.cf"),
                                             code, 0, false);

        engine = std::make_unique<KSInstrument> (1, 1024, &manager, &processor, &channels);
        engine->name = code;
        engine->streaming = false;
        engine->voicePool.rebuildVoices();
        engine->setSampleRate (44100.0f);
        controller = std::make_unique<KGLocalPluginController> (processor);
        list = std::make_unique<KFGParameterList> (processor, *engine, *controller);
        controller->parameterList = list.get();
        processor.list = list.get();
        list->initialise (&processor);
        module = std::make_unique<RecordingCtrlModule> (processor, *engine, *list, *controller);
    }

    ~ControlModuleInstrumentTest() override
    {
        // Voices may still be playing loaded recordings, so they are stopped and the engine is
        // destroyed before the instrument is unloaded.
        engine->dropAllClocks();
        engine->voicePool.stopAllVoices();
        module.reset();
        processor.list = nullptr;
        controller->parameterList = nullptr;
        list.reset();
        controller.reset();
        engine.reset();
        manager.unloadInstrument (code);
        LocalAppInfo::getInstance().setDataRoots ({}, {});
    }

    // Offsets count samples within the block, so they have to be below n. The event list is
    // emptied afterwards, so that a later render does not play the same events again.
    void renderWith (std::initializer_list<KSEngineEvent> events, int n)
    {
        engine->events.clear();
        for (auto e : events)
            engine->events.add (e);
        std::vector<float> buffer ((size_t) n);
        float* ch[1] = { buffer.data() };
        engine->render (ch, 1, n);
        engine->events.clear();
    }

    static KSEngineEvent noteOn (int key, int velocity, int offset)
    {
        const uint8_t bytes[3] = { 0x90, (uint8_t) key, (uint8_t) velocity };
        return KSEngineEvent::fromMidi (bytes, 3, offset, KSEngineEvent::fromHost);
    }

    // Gives the group of the first playing voice found on the string, or -1 when the string is
    // silent.
    int activeGroupOnString (int string) const
    {
        for (int i = 0; i < engine->voicePool.getActiveCount(); ++i)
            if (auto* v = engine->voicePool.getActive (i); v->isPlaying() && v->string == string)
                return v->getGroup();
        return -1;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    juce::String generatorError, code;
    int loadResult = -1;
    KSDiskManager manager;
    CtrlFakeProcessor processor;
    KSAtomicIntArray channels { 5, 4, 3, 2, 1, 0 };
    std::unique_ptr<KSInstrument> engine;
    std::unique_ptr<KGLocalPluginController> controller;
    std::unique_ptr<KFGParameterList> list;
    std::unique_ptr<RecordingCtrlModule> module;
};

TEST_F (ControlModuleInstrumentTest, KeySwitchThenNoteSelectsThePalmMuteGroup)
{
    ASSERT_TRUE (generatorError.isEmpty()) << generatorError;
    ASSERT_EQ (loadResult, 0);

    // Key 52 falls on string 2 at fret 2 (50 + 2).
    renderWith ({ noteOn (52, 100, 0) }, 64);
    EXPECT_EQ (activeGroupOnString (2), 91 - 2); // sustain by default

    // Both events share one block: the key switch at sample 3 comes before the note at sample 10
    // and already applies to it. The group number falls by one for each string, so string 3 gives
    // 30 - 3 = 27.
    renderWith ({ noteOn (26, 100, 3), noteOn (57, 100, 10) }, 64); // palm-mute key, then string 3 fret 2
    EXPECT_EQ (module->getArticulation(), 98);
    EXPECT_EQ (activeGroupOnString (3), 30 - 3);
}
