/*
 * Sweeps the guitar control module through played keys, key switches, settings and
 * sub-instruments, and checks that each recording it asks for is one the instrument generator
 * lists. A zone source that logs requests takes the place of loaded recordings, so the sweep works
 * with short tones. Applying a setting rebuilds the module and its parameters; after that, notes
 * are played in several patterns and late sounds are given time to run out. A second test
 * generates a small instrument, loads it and compares it with the zone list itself.
 */
#include "tests/engine/ControlModuleFixture.h"

#include "base/ArticulationTables.h"
#include "engine/KSDiskManager.h"
#include "tools/KSInstrumentGenerator.h"

#include <set>
#include <sstream>
#include <tuple>

// Every recording the control module asks the voice pool for, under every
// way of playing, exists in the generated default instrument.
namespace
{
    constexpr int accentParam = 4, capoParam = 15, strokeNoiseParam = 316, playModeParam = 314, autoLegatoParam = 315, switchParam = 325;
    constexpr int firstTunerParam = 306;

    using ZoneKey = std::tuple<std::string, int, int>; // database, group, note

    // Answers every group with a short tone and notes what was asked for.
    class RecordingZones : public enginetest::ZoneTable
    {
    public:
        // Logs the request first and then lets the base class answer, so the module goes on as it
        // would with real recordings. The set keeps one entry however often the same recording is
        // asked for.
        KSSampleZone* findZone (const Request& r, KSVoiceEnvelope& envelope) override
        {
            requested.insert ({ r.database.toStdString(), r.group, r.note });
            return enginetest::ZoneTable::findZone (r, envelope);
        }

        std::set<ZoneKey> requested;
    };

    struct Setting
    {
        // The last two members have defaults, so a row of five values means accent 1 and stroke
        // noise 0, while { 0, 1, 0, 1, 0, 0, 1 } sets accent 0 and stroke noise 1.
        int capo, capoLogic, tuning, autoLegato, playMode, accent = 1, strokeNoise = 0;
    };
}

class ControlModuleCoverageTest : public ControlModuleTest
{
protected:
    ControlModuleCoverageTest()
    {
        recording.addEveryGroup (enginetest::sineFrames (2205, 200.0, 0.5f));
        engine.voicePool.zoneSource = &recording;
    }

    // The 32 samples after each event let the engine's clocks advance, so that requests made by
    // delayed commands are logged too.
    void step (const KSEngineEvent& e)
    {
        play (e);
        renderReserved (32);
    }

    void noteOn (int key, int velocity) { step (event (0x90, key, velocity)); }
    void noteOff (int key) { step (event (0x80, key, 64)); }

    // A module and parameter list as a new instance has them: key switches
    // latch articulations and modes, which must not leak into the next sweep.
    void fresh()
    {
        // The order matters. Clocks and voices go first, then the module that was built on the old
        // list. Both pointers are cleared before the list is replaced, so neither the processor
        // nor the controller refers to a list that is gone. The module comes last because it is
        // built on the new list.
        engine.dropAllClocks();
        engine.voicePool.stopAllVoices();
        module.reset();
        processor.list = nullptr;
        controller.parameterList = nullptr;
        list = std::make_unique<KFGParameterList> (processor, engine, controller);
        controller.parameterList = list.get();
        processor.list = list.get();
        list->initialise (&processor);
        module = std::make_unique<RecordingCtrlModule> (processor, engine, *list, controller);
    }

    void apply (const Setting& s)
    {
        fresh();
        set (capoParam, (float) s.capo);
        set (switchParam, (float) s.capoLogic);
        // A tuning of -1 lowers only the first string, -2 lowers all six, and 0 leaves every tuner
        // at zero.
        for (int i = 0; i < 6; ++i)
            set (firstTunerParam + i, (float) (i == 0 || s.tuning < -1 ? s.tuning : 0));
        set (autoLegatoParam, (float) s.autoLegato);
        set (playModeParam, (float) s.playMode);
        set (accentParam, (float) s.accent);
        set (strokeNoiseParam, (float) s.strokeNoise);
    }

    // Every played key with a modifier key held, as single notes, overlapping
    // pairs on nearby frets (legato, slides) and notes the modifier arrives
    // under; then with the modifier pressed before each note (one-shot keys).
    void sweepNotes (int modifier, int modifierVelocity)
    {
        const auto pressModifier = [&] { if (modifier != 0) { noteOn (modifier, modifierVelocity); noteOff (modifier); } };
        if (modifier != 0)
            noteOn (modifier, modifierVelocity);
        // In this first pass the modifier stays held throughout, so nothing has to be pressed
        // before a note.
        playNotes ([] {});
        // Without a modifier the passes below would only repeat the same notes, so the sweep ends
        // here.
        if (modifier == 0)
            return settle();
        noteOff (modifier);
        for (int n = 40; n <= 88; n += 3)
        {
            noteOn (n, 100);
            noteOn (modifier, modifierVelocity);
            noteOff (modifier);
            noteOff (n);
        }
        playNotes (pressModifier);
        settle();
    }

    template <typename Before>
    void playNotes (Before before)
    {
        for (int n = 40; n <= 88; ++n)
        {
            for (const int velocity : { 20, 100, 127 })
            {
                before();
                noteOn (n, velocity);
                noteOff (n);
            }
            // The second note starts before the first one ends. At the edges the partner leaves
            // the played range: 40 - 2 = 38 and 88 + 5 = 93 are handled as key switches.
            for (const int d : { 1, 2, 5, -2 })
            {
                before();
                noteOn (n, 90);
                before();
                noteOn (n + d, 90);
                noteOff (n);
                noteOff (n + d);
            }
        }
    }

    void settle()
    {
        // 20 blocks of 2048 samples are about 0.93 seconds at 44100 Hz.
        for (int i = 0; i < 20; ++i)
            renderReserved (2048); // slide-out ends and release noises follow
        engine.voicePool.stopAllVoices();
    }

    RecordingZones recording;
};

TEST_F (ControlModuleCoverageTest, EveryRequestedRecordingExistsInTheGeneratedInstrument)
{
    std::set<ZoneKey> available;
    for (const auto& z : KSInstrumentGenerator::zones ({}))
        available.insert ({ z.database.toStdString(), z.group, z.note });

    // Keys outside the played range switch articulations, play effects and
    // toggle modes; each at a soft and a hard velocity.
    std::vector<int> modifiers { 0 };
    for (int k = KeySwitchFirstKey; k < 40; ++k)
        modifiers.push_back (k);
    for (int k = 89; k < KeySwitchFirstKey + KeySwitchNameCount; ++k)
        modifiers.push_back (k);

    const Setting plain { 0, 1, 0, 1, 0 };
    const Setting settings[] = {
        { 0, 0, 0, 0, 0 },  { 5, 1, 0, 1, 0 },  { 11, 0, 0, 2, 0 }, { 2, 1, -2, 2, 0 },
        { 0, 1, -1, 1, 0 }, { 7, 0, -2, 0, 1 }, { 0, 1, 0, 1, 2 },  { 3, 1, 0, 1, 3 }, { 0, 1, 0, 2, 4 },
        { 0, 1, 0, 2, 0 },  { 0, 1, 0, 1, 0, 0, 1 }, { 4, 0, -2, 0, 0, 0, 1 },
    };

    const auto& info = LocalAppInfo::getInstance();
    for (int i = 0; i < info.getSubInstrumentCount(); ++i)
    {
        engine.name = info.getSubInstrumentCode (i);
        for (const int m : modifiers)
            for (const int velocity : { 40, 110 })
            {
                apply (plain);
                sweepNotes (m, velocity);
            }

        // Here the module is rebuilt once for each setting and not for each modifier, so what one
        // modifier latches is still in force when the next one is swept.
        for (const auto& s : settings)
        {
            apply (s);
            for (const int m : { 0, 26, 27, 30, 33 })
                sweepNotes (m, 110);
        }
        apply (plain);
    }

    // With no requests at all, the check below would pass without having tested anything.
    ASSERT_FALSE (recording.requested.empty());
    std::ostringstream missing;
    int missingCount = 0;
    // The right side of the condition runs only for keys the instrument lacks. The count goes on
    // past 40, but just the first 40 entries are written to the message.
    for (const auto& key : recording.requested)
        if (available.count (key) == 0 && ++missingCount <= 40)
            missing << std::get<0> (key) << " group " << std::get<1> (key) << " note " << std::get<2> (key) << "\n";
    EXPECT_EQ (missingCount, 0) << "requested recordings the instrument lacks:\n" << missing.str();
}

// The zone list the coverage check trusts is what the generator writes.
TEST (GeneratedInstrumentZones, ListedZonesAreTheLoadedOnes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TemporaryHome home;
    LocalAppInfo::getInstance().setDataRoots (home.folder().getChildFile ("Documents"),
                                              home.folder().getChildFile ("AppData"));
    KSInstrumentGenerator::Options options;
    options.tiny = true;
    const auto folder = home.folder().getChildFile ("Instrument");
    ASSERT_EQ (KSInstrumentGenerator::generate (folder, options), "");

    KSDiskManager manager;
    std::set<ZoneKey> listed, loaded;
    for (const auto& z : KSInstrumentGenerator::zones (options))
        listed.insert ({ z.database.toStdString(), z.group, z.note });

    for (const auto& code : KSInstrumentGenerator::databaseCodes())
    {
        ASSERT_EQ (manager.loadInstrument (folder.getChildFile (code + "_DBConfig.cf"), code, 0, false), 0) << code;
        {
            // The read scope is confined to this inner block, so it has ended by the time the
            // instrument is unloaded.
            const KSDiskManager::ReadScope scope (manager);
            for (const auto& [database, group, note] : listed)
                if (database == code.toStdString())
                    if (auto* g = manager.findGroup (code, group))
                    {
                        int32_t counter = 0;
                        const std::vector<int32_t> thresholds { 64 };
                        if (g->selectZone (note, 100, thresholds, 0, counter, false, nullptr) != nullptr)
                            loaded.insert ({ database, group, note });
                    }
        }
        manager.unloadInstrument (code);
    }
    // Only listed keys are looked up, so a difference means a listed zone that could not be found
    // after loading.
    EXPECT_EQ (listed, loaded);
    // The app info is one shared instance, so the temporary folders are taken out again for the
    // tests that follow.
    LocalAppInfo::getInstance().setDataRoots ({}, {});
}
