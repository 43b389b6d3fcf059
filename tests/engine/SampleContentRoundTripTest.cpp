/*
 * A small instrument is generated, loaded through KSDiskManager and checked by ear-like measures
 * such as pitch and peak, then by exact comparison between streamed and preloaded playback.
 * Further tests cover repeatable generation, the disk thread's pause count and the command-line
 * generator. Tests that only read the instrument share one copy; those that write or compare make
 * their own. In the streaming tests the head is played first and later buffers continue from
 * streamPos, so an error in position or refilling shows up as a differing sample.
 */
#include "SampleContentTestSupport.h"
#include "tests/engine/EngineTestSupport.h"

#include "engine/KSDiskManager.h"
#include "engine/KSInstrument.h"
#include "tests/support/TestFolders.h"
#include "tools/KSInstrumentGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace sampleContentTest;

namespace
{
    // Fundamental by normalised autocorrelation, refined by parabolic interpolation.
    double measurePitch (const float* x, int n)
    {
        // At 44100 samples per second these lags cover 2205 Hz down to 36.75 Hz. One lag more is
        // computed at each end, so the interpolation has a neighbour on both sides of any peak.
        const int minLag = 20, maxLag = 1200;
        std::vector<double> r ((size_t) maxLag + 2, 0.0);
        for (int lag = minLag - 1; lag <= maxLag + 1; ++lag)
        {
            double num = 0, e1 = 0, e2 = 0;
            for (int i = 0; i + lag < n; ++i)
            {
                num += x[i] * x[i + lag];
                e1 += x[i] * x[i];
                e2 += x[i + lag] * x[i + lag];
            }
            // Dividing by the energy of both windows keeps the value near 1 at a true period even
            // when the note decays. The small constant prevents a division by zero on silence.
            r[(size_t) lag] = num / std::sqrt (e1 * e2 + 1e-12);
        }
        int best = minLag;
        // While searching, best stays at the shortest lag, so a candidate must beat the
        // correlation there. That skips the falling slope next to lag zero, which is high for low
        // notes. The first lag that passes may lie on the rising side of the peak, and the next
        // loop climbs to its top.
        for (int lag = minLag; lag <= maxLag; ++lag)
            if (r[(size_t) lag] > r[(size_t) best] * 1.0001 && r[(size_t) lag] > 0.8)
            {
                best = lag;
                break; // the first strong peak is the period, not a multiple
            }
        while (best < maxLag && r[(size_t) best + 1] > r[(size_t) best])
            ++best;
        // A parabola through the three values puts the peak between whole lags. With 0.90, 1.00
        // and 0.96 the shift is 0.5 x -0.06 / -0.14 = 0.214, so lag 100 gives about 440.06 Hz
        // instead of 441.
        const double a = r[(size_t) best - 1], b = r[(size_t) best], c = r[(size_t) best + 1];
        const double shift = 0.5 * (a - c) / (a - 2 * b + c);
        return 44100.0 / (best + shift);
    }

    // Equal temperament with note 69 at 440 Hz; note 42 comes to about 92.5 Hz.
    double midiToHz (double note) { return 440.0 * std::pow (2.0, (note - 69.0) / 12.0); }

    struct TinyInstrument
    {
        TempFolder tmp;
        // A constructor cannot use the fatal assertions, so the generator's message is kept and
        // each test checks that it is empty before using the folder.
        TinyInstrument()
        {
            KSInstrumentGenerator::Options options;
            options.tiny = true;
            error = KSInstrumentGenerator::generate (tmp.folder, options);
        }
        juce::File database (const juce::String& code) const { return tmp.folder.getChildFile (code + "_DBConfig.cf"); }
        juce::String error;
    };

    // Generated once for the tests that only read it.
    const TinyInstrument& sharedTiny()
    {
        // Built on the first call and kept until the program ends. Tests must not change files in
        // this folder, because later tests read the same ones.
        static TinyInstrument inst;
        return inst;
    }
}

TEST (SampleContentRoundTrip, GeneratedInstrumentLoadsAndPlaysInTune)
{
    const auto& inst = sharedTiny();
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    ASSERT_TRUE (KSInstrumentGenerator::isComplete (inst.tmp.folder));

    KSDiskManager manager;
    for (auto& code : KSInstrumentGenerator::databaseCodes())
    {
        juce::StringArray errors;
        // Loading returns 0 on success. Streaming is off, so each zone's head holds the entire
        // recording and can be measured directly.
        ASSERT_EQ (manager.loadInstrument (inst.database (code), code, 0, false, &errors), 0) << errors.joinIntoString ("\n");
    }

    // Every group code the articulation rules ask for is there.
    for (int code = 6; code <= 93; ++code)
        EXPECT_NE (manager.findGroup ("ZUNONk", code), nullptr) << code;
    for (int code = 0; code <= 5; ++code)
        EXPECT_NE (manager.findGroup ("ZUNOCm", code), nullptr) << code;

    // Sustain on each open string, both layers: pitch and peak level.
    const std::vector<int32_t> thresholds { 100, 64 };
    int32_t shared = 0;
    const int openNotes[] = { 40, 45, 50, 55, 59, 64 };
    // Groups 91 down to 86 belong to the six strings in the order of openNotes. The note tested is
    // two semitones above the open one, so the first string is asked for 42. Velocities 127 and 40
    // lie on either side of 64 and must select layers 0 and 1.
    for (int s = 0; s < 6; ++s)
        for (int velocity : { 127, 40 })
        {
            auto* group = manager.findGroup ("ZUNONk", 91 - s);
            ASSERT_NE (group, nullptr);
            auto* zone = group->selectZone (openNotes[s] + 2, velocity, thresholds, 0, shared, false, nullptr);
            ASSERT_NE (zone, nullptr);
            const int layer = velocity > 64 ? 0 : 1;
            EXPECT_EQ (zone->velLayer, layer);
            const auto& x = zone->head;
            ASSERT_GT (x.size(), 8192u);
            const double hz = measurePitch (x.data() + 2048, 8192);
            // The difference is measured in cents, 1200 to the octave, so the tolerance is equally
            // strict on low and high strings. At 92.5 Hz, 5 cents is about 0.27 Hz.
            EXPECT_NEAR (1200.0 * std::log2 (hz / midiToHz (openNotes[s] + 2)), 0.0, 5.0) << "string " << s;
            float peak = 0;
            for (auto v : x)
                peak = std::max (peak, std::abs (v));
            EXPECT_NEAR (peak, KSInstrumentGenerator::layerPeak (layer), 0.001) << "string " << s;
        }

    // Harmonics sound an octave above their note; noises are at note 0.
    auto* harmonic = manager.findGroup ("ZUNONk", 18)->selectZone (40, 100, thresholds, 0, shared, false, nullptr);
    ASSERT_NE (harmonic, nullptr);
    // Key 40 must sound as note 52, about 164.8 Hz. The allowed 0.5 percent is roughly 8.6 cents.
    EXPECT_NEAR (measurePitch (harmonic->head.data() + 512, 3000), midiToHz (52), midiToHz (52) * 0.005);
    EXPECT_NE (manager.findGroup ("ZUNONk", 77)->selectZone (0, 100, thresholds, 0, shared, false, nullptr), nullptr);

    // A slide-out's end keeps the slide's key: every note a slide-out zone
    // answers has an end zone in every sub-instrument.
    for (auto& code : KSInstrumentGenerator::databaseCodes())
        for (int s = 0; s < 6 && code != "ZUNOCm"; ++s)
            for (auto& list : manager.findGroup (code, 74 - s)->variants)
                for (int velocity : { 127, 40 })
                    EXPECT_NE (manager.findGroup (code, 6)->selectZone (list->lowNote, velocity, thresholds, 0, shared,
                                                                        false, nullptr),
                               nullptr)
                        << code << " note " << list->lowNote;
}

TEST (SampleContentRoundTrip, StreamedZonesMatchMemoryZones)
{
    const auto& inst = sharedTiny();
    ASSERT_TRUE (inst.error.isEmpty()) << inst.error;
    KSDiskManager memory, streaming;
    ASSERT_EQ (memory.loadInstrument (inst.database ("ZUNONk"), "ZUNONk", 0, false), 0);
    // The engine is declared after the manager it points to, so it is destroyed first. Its
    // streaming flag has to be set before loading, because the load call is given the engine.
    KSInstrument engine (1, 1024, &streaming, nullptr, nullptr);
    engine.streaming = true;
    ASSERT_EQ (streaming.loadInstrument (inst.database ("ZUNONk"), "ZUNONk", 1024, engine), 0);

    for (int code : { 91, 86, 30, 74 })
    {
        auto& m = *memory.findGroup ("ZUNONk", code)->variants[1]->zones[0];
        auto& s = *streaming.findGroup ("ZUNONk", code)->variants[1]->zones[0];
        ASSERT_TRUE (s.streaming);
        ASSERT_EQ (s.head.size(), 1024u);
        std::vector<float> played (s.head), buffer (1024);
        float guard[4];
        uint64_t pos = (uint64_t) s.streamPos;
        // Holding a use across the loop keeps the file open between reads; closeFile below gives
        // it back.
        ASSERT_TRUE (s.openFile());
        // The loop ends even if reads fail, since each pass adds 1024 entries. Wrapping is off, so
        // the recording runs straight through to its end.
        while (played.size() < m.head.size())
        {
            pos = s.readWithGuard (pos, buffer.size(), buffer.data(), guard, false);
            played.insert (played.end(), buffer.begin(), buffer.end());
        }
        s.closeFile();
        for (size_t i = 0; i < m.head.size(); ++i)
            ASSERT_EQ (played[i], m.head[i]) << "group " << code << " frame " << i;
        // The last buffer usually reaches past the recording, and that part must be silence, not
        // leftovers from the previous read.
        for (size_t i = m.head.size(); i < played.size(); ++i)
            ASSERT_EQ (played[i], 0.0f);
    }
}

TEST (SampleContentRoundTrip, GeneratorIsDeterministic)
{
    const auto& a = sharedTiny();
    // A second, independent run writes to its own folder. Any dependence on time, folder path or
    // unseeded random numbers would show up as a byte difference.
    TinyInstrument b;
    ASSERT_TRUE (a.error.isEmpty() && b.error.isEmpty());
    for (auto& f : a.tmp.folder.findChildFiles (juce::File::findFiles, false))
    {
        juce::MemoryBlock x, y;
        f.loadFileAsData (x);
        b.tmp.folder.getChildFile (f.getFileName()).loadFileAsData (y);
        EXPECT_TRUE (x == y) << f.getFileName();
    }
}

TEST (SampleContentDiskThread, PauseIsCountedAndEndsWithOneWake)
{
    KSDiskManager manager;
    auto& thread = manager.getDiskThread();
    // The pass count only grows, so this polls until it reaches n. After about two seconds it
    // gives up and returns the count it has, which makes the caller's check fail instead of
    // hanging.
    auto waitForPasses = [&] (uint64_t n)
    {
        for (int i = 0; i < 2000 && thread.passesRun() < n; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        return thread.passesRun();
    };

    // One pass is completed before pausing, which gives the later checks a known count of 1.
    ASSERT_TRUE (manager.wakeDiskThread());
    EXPECT_EQ (waitForPasses (1), 1u);

    manager.setDiskThreadPaused (true);  // first loader
    manager.setDiskThreadPaused (true);  // second loader
    manager.wakeDiskThread();
    manager.setDiskThreadPaused (false); // first finishes: still paused
    manager.wakeDiskThread();
    // That nothing happens can only be seen by waiting: a thread that wrongly ran while still
    // paused once would have time to raise the count. The two wakes sent during the pause must
    // later lead to a single pass.
    std::this_thread::sleep_for (std::chrono::milliseconds (20));
    EXPECT_EQ (thread.passesRun(), 1u);
    EXPECT_EQ (thread.pauseCount(), 1);

    manager.setDiskThreadPaused (false); // last resume serves the waiting refills
    EXPECT_EQ (waitForPasses (2), 2u);
    manager.setDiskThreadPaused (false); // unbalanced resume does not go negative
    EXPECT_EQ (thread.pauseCount(), 0);

    // A null engine must be ignored and not counted.
    manager.registerEngine (nullptr);
    EXPECT_EQ (manager.engineCount(), 0);
}

//==============================================================================
namespace
{
    // Renders `frames` samples of one note through the engine, refilling
    // streams after every block as the disk thread would.
    std::vector<float> renderNote (std::unique_ptr<KSSampleZone> zone, bool streamingVoices, int transpose,
                                   int frames, int bufferFrames)
    {
        enginetest::Rig rig (streamingVoices);
        // The buffer size is set before the voices are rebuilt, and both come before the note is
        // added. The zone then goes to index 6, the same number the caller puts in groupId.
        rig.engine.streamBufferFrames = bufferFrames;
        rig.engine.voicePool.rebuildVoices();
        rig.zones.zones[6] = std::move (zone);
        rig.zones.envelopeTemplate.releaseTime = 1.0f;
        rig.control.templateCommand.transpose = transpose;
        rig.engine.events.add (enginetest::noteOn (60, 127, 0));
        std::vector<float> out;
        // Output grows in blocks of 256, so its length is rounded up: 44100 requested gives 173 x
        // 256 = 44288. Both renders round alike and stay comparable.
        while ((int) out.size() < frames)
        {
            const auto block = rig.render (256);
            out.insert (out.end(), block.begin(), block.end());
            rig.engine.voicePool.refillStreams();
        }
        // Voices are stopped first, so the last refill meets them in that state. The rig owns the
        // zone and destroys it on return, and the caller then expects no use left on the file.
        rig.engine.voicePool.stopAllVoices();
        rig.engine.voicePool.refillStreams();
        return out;
    }
}

TEST (SampleContentRoundTrip, LongStreamedSampleAtSeveralPitchesMatchesPreloaded)
{
    constexpr int frames = 44100 * 3;
    constexpr int bufferFrames = 4096;
    TempFolder tmp;
    juce::MemoryBlock data;
    // The peak is at most 12000 + 6000 + 600 = 18600, which fits 16 bits. The slow sine, faster
    // sine and 13-step pattern do not share a short period, so a repeated or misplaced buffer
    // would not go unnoticed.
    std::vector<int16_t> pcm ((size_t) frames);
    for (int i = 0; i < frames; ++i)
        pcm[(size_t) i] = (int16_t) (12000 * std::sin (i * 0.031) + 6000 * std::sin (i * 0.173) + (i % 13) * 50);
    appendRecording16 (data, pcm, 1);
    auto file = std::make_shared<KSDBFile> ("D", "long.kcf", writeFile (tmp.folder, "long.kcf", data));

    KSSampleConfig config;
    config.groupId = 6;
    for (int transpose : { -7, 0, 5, 12 })
    {
        auto streamedZone = std::make_unique<KSSampleZone> (config, file, 0, true, bufferFrames);
        auto wholeZone = std::make_unique<KSSampleZone> (config, file, 0, false, bufferFrames);
        ASSERT_TRUE (streamedZone->streaming && ! wholeZone->streaming);
        // Higher notes consume source frames faster, so they render less. At double speed 44100
        // samples use 88200 of the 132300 frames.
        const int length = transpose > 0 ? frames / 3 : frames / 2;
        const auto streamed = renderNote (std::move (streamedZone), true, transpose, length, bufferFrames);
        const auto whole = renderNote (std::move (wholeZone), false, transpose, length, bufferFrames);
        ASSERT_EQ (streamed.size(), whole.size());
        // Only the first difference is reported, since one wrong position would otherwise produce
        // thousands of failures.
        int firstDifference = -1;
        for (size_t i = 0; i < whole.size() && firstDifference < 0; ++i)
            if (streamed[i] != whole[i])
                firstDifference = (int) i;
        EXPECT_EQ (firstDifference, -1) << "transpose " << transpose;
        // Two silent renders would also be equal, so this makes sure that the note sounded.
        EXPECT_GT (enginetest::firstNonZero (whole), -1);
    }
    EXPECT_EQ (file->userCount(), 0);
}

TEST (SampleContentRoundTrip, CommandLineWritesOnceWithIfMissing)
{
    const auto tool = builtBinaryDir().getChildFile ("tools").getChildFile ("zuno_make_instrument");
    if (! tool.existsAsFile())
        GTEST_SKIP() << "generator not built at " << tool.getFullPathName();
    TempFolder tmp;
    const auto out = tmp.folder.getChildFile ("inst");
    // The argument list is taken by value because the tool's path is inserted in front. A process
    // that cannot start gives -1, which matches none of the expected exit codes.
    auto run = [&] (juce::StringArray args)
    {
        args.insert (0, tool.getFullPathName());
        juce::ChildProcess p;
        if (! p.start (args))
            return -1;
        p.waitForProcessToFinish (60000);
        return (int) p.getExitCode();
    };

    ASSERT_EQ (run ({ "--out", out.getFullPathName(), "--tiny", "--if-missing" }), 0);
    ASSERT_TRUE (KSInstrumentGenerator::isComplete (out));
    const auto db = out.getChildFile ("ZUNONk_DBConfig.cf");
    // The marker text shows whether the second run writes: regenerating would replace it. It also
    // means that the presence of the files, not a valid database, decides whether work is skipped.
    db.replaceWithText ("kept");
    EXPECT_EQ (run ({ "--out", out.getFullPathName(), "--tiny", "--if-missing" }), 0);
    EXPECT_EQ (db.loadFileAsString(), "kept");
    // An unknown option must end with exit code 2, distinct from success and from the -1 for a
    // failed start.
    EXPECT_EQ (run ({ "--bogus" }), 2);
}
