/*
 * Builds a guitar control module around a real engine and parameter list, and records the commands
 * that pass through it. A test sends events or parameter changes and renders samples; the events
 * go through the engine to the module, whose overridden hooks store each command with its sample
 * time. The helpers share one engine, so held notes, clocks and the hand position carry over from
 * call to call within a test. Construction and teardown follow a fixed order, because processor,
 * controller and module are all tied to the parameter list.
 */
#pragma once

#include "core/KGLocalPluginController.h"
#include "base/KSPluginExtAPI.h"
#include "base/LocalAppInfo.h"
#include "params/KFGLocalCtrlModule.h"
#include "engine/KSInstrument.h"
#include "params/KFGParameterList.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/FakeProcessor.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// A processor stand-in whose notifying setter goes straight to the list.
class CtrlFakeProcessor : public FakeProcessor
{
public:
    void setParameterFromControl (int index, float value, KSAutomationControl*) override
    {
        setParameterNotifying (index, value, true);
    }
    void setParameterNotifying (int index, float value, bool markModified) override
    {
        lastMarkModified = markModified;
        // The processor exists before the list and outlives it, so a value that arrives without a
        // list is dropped.
        if (list != nullptr)
            list->setParameterValue (index, value);
    }

    KFGParameterList* list = nullptr;
    bool lastMarkModified = false;
};

// The guitar control module with every command it carries out, and every
// generated command after post-processing, recorded in fixed storage.
class RecordingCtrlModule : public KFGLocalCtrlModule
{
public:
    using KFGLocalCtrlModule::KFGLocalCtrlModule;

    struct Record
    {
        int64_t sample;
        KSVoiceCommand command;
    };

    // Records after the base class has run, so the stored command is the finished translation.
    void translateEvent (const KSEngineEvent& event, KSVoiceCommand& command) override
    {
        KFGLocalCtrlModule::translateEvent (event, command);
        // A push beyond the reserved capacity would allocate, which the heap check on the audio
        // paths forbids. Records past that size are dropped.
        if (translated.size() < translated.capacity())
            translated.push_back ({ engine.sampleClock(), command });
    }

    void postProcessCommand (KSVoiceCommand& command) override
    {
        // The copy is taken before the base class rewrites the command, so the generated list
        // shows frets and types as the sender gave them, for instance without the capo added.
        const auto in = command;
        KFGLocalCtrlModule::postProcessCommand (command);
        if (generated.size() < generated.capacity())
            generated.push_back ({ engine.sampleClock(), in });
    }

    std::vector<Record> translated = reserved();
    std::vector<Record> executed = reserved();
    std::vector<Record> generated = reserved();

protected:
    // Records before executing, so a command executed from within this one is listed after it.
    void executeCommand (const KSVoiceCommand& command) override
    {
        if (executed.size() < executed.capacity())
            executed.push_back ({ engine.sampleClock(), command });
        KFGLocalCtrlModule::executeCommand (command);
    }

private:
    static std::vector<Record> reserved()
    {
        std::vector<Record> v;
        v.reserve (4096);
        return v;
    }
};

class ControlModuleTest : public ::testing::Test
{
protected:
    ControlModuleTest()
    {
        // The roots point to the temporary home before the list and the module are built, so that
        // neither starts out with real user folders.
        LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                                  home.folder().getChildFile ("AppData"));
        list = std::make_unique<KFGParameterList> (processor, engine, controller);
        controller.parameterList = list.get();
        processor.list = list.get();
        list->initialise (&processor);
        module = std::make_unique<RecordingCtrlModule> (processor, engine, *list, controller);
        engine.setSampleRate (44100.0f);
        engine.name = "ZUNOSc";
    }

    ~ControlModuleTest() override
    {
        // Clocks such as the slide smoothers are members of the module, so the engine drops them
        // before the module goes. The list is freed only after both pointers to it are cleared.
        engine.dropAllClocks();
        module.reset();
        processor.list = nullptr;
        controller.parameterList = nullptr;
        list.reset();
        LocalAppInfo::getInstance().setDataRoots ({}, {});
    }

    static KSEngineEvent event (uint8_t status, int data1, int data2, int channel = 0)
    {
        const uint8_t bytes[3] = { (uint8_t) (status | channel), (uint8_t) data1, (uint8_t) data2 };
        return KSEngineEvent::fromMidi (bytes, 3, 0, KSEngineEvent::fromHost);
    }

    // Plays an event the way the engine does: translate, execute, then the follow-up event.
    KSVoiceCommand play (const KSEngineEvent& e)
    {
        const auto command = engine.handleEvent (e);
        const auto next = module->nextGeneratedEvent (e, command);
        // A follow-up is, for instance, the fifth that play mode 3 adds. Without one,
        // lastGenerated keeps its value from an earlier event.
        if (next.valid)
            lastGenerated = engine.handleEvent (next);
        return command;
    }

    KSVoiceCommand on (int key, int velocity = 100, int channel = 0) { return play (event (0x90, key, velocity, channel)); }
    KSVoiceCommand off (int key, int velocity = 64, int channel = 0) { return play (event (0x80, key, velocity, channel)); }
    void controller_ (int number, int value) { play (event (0xB0, number, value)); }

    // Every group code plays a short in-memory tone: commands start real voices.
    void soundRealVoices()
    {
        zones.addEveryGroup (enginetest::sineFrames (44100, 100.0, 0.5f));
        // The engine was built without a disk manager, so its voices get their sound from this
        // table.
        engine.voicePool.zoneSource = &zones;
    }

    // Renders n engine samples into a buffer reserved up front (no allocation).
    void renderReserved (int n)
    {
        // The buffer starts with 8192 samples, so resizing allocates only when n is larger than
        // that.
        reservedBuffer.resize (std::max (reservedBuffer.size(), (size_t) n));
        float* channels[1] = { reservedBuffer.data() };
        engine.render (channels, 1, n);
    }

    void set (int index, float value) { list->setParameterValue (index, value); }
    float get (int index) const { return list->getParameterValue (index); }

    // Renders n engine samples (clocks tick, events none).
    void render (int n)
    {
        std::vector<float> buffer ((size_t) n);
        float* channels[1] = { buffer.data() };
        engine.render (channels, 1, n);
    }

    // Members are built in this order and destroyed in reverse. The engine needs the processor and
    // the channels, and the controller needs the processor, so those have to come earlier.
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    CtrlFakeProcessor processor;
    KSAtomicIntArray channels { 5, 4, 3, 2, 1, 0 };
    enginetest::ZoneTable zones;
    std::vector<float> reservedBuffer = std::vector<float> (8192);
    KSInstrument engine { 1, 16384, nullptr, &processor, &channels };
    KGLocalPluginController controller { processor };
    std::unique_ptr<KFGParameterList> list;
    std::unique_ptr<RecordingCtrlModule> module;
    KSVoiceCommand lastGenerated;
};
