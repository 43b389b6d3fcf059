/*
 * Plays the generated riffs, patterns and chord banks through a real processor and listens to the
 * result. HostAudio renders blocks on a thread of its own, while the test, on the message thread,
 * loads files, sets parameters and sends notes. The two sides meet only in atomics and in buffers
 * whose ownership those atomics pass to and fro. A check arms a recording, starts the sound, waits
 * until enough samples are in and then measures peak, onset and pitch. Lengths are counted in
 * rendered samples, so a slow machine makes a test longer but does not change what it hears.
 */
#include "tests/tools/FactoryFixture.h"

#include "engine/KSStrumPatternFile.h"
#include "params/LoadRiffFileIntoRiffer.h"
#include "riffer/KEGRiffer.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/GuiHarness.h"
#include "tests/support/MeasurePitch.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    constexpr double rate = 44100.0;
    constexpr int blockSize = 512;

    // The host's audio thread, standing in: renders blocks without pause,
    // passes on the note messages a test sends, reports how many tone events
    // the riffer's player holds and keeps the left channel while asked to.
    class HostAudio
    {
    public:
        explicit HostAudio (Zuno3AudioProcessor& p) : processor (p)
        {
            // Sized before the thread starts and not resized afterwards, so the audio thread can
            // write into it without allocating. Eight seconds are 352800 samples.
            recording.resize ((size_t) (rate * 8.0));
            thread = std::thread ([this] { run(); });
        }

        ~HostAudio()
        {
            // The loop looks at this flag once per block, so the join waits for the block in
            // progress. The processor must still exist until then.
            running = false;
            thread.join();
        }

        // Message thread: the messages go with the next block.
        void send (std::initializer_list<juce::MidiMessage> messages)
        {
            // A count of zero means that the audio thread has taken the last messages and the
            // array belongs to this side again; writing earlier could change messages while they
            // are being read.
            KSGuiHarness::pumpUntil ([this] { return pendingCount.load() == 0; }, 20000);
            int n = 0;
            for (const auto& m : messages)
                if (n < (int) pending.size())
                    pending[(size_t) n++] = m;
            // Set last, because this hands the array over: from here on the audio thread may read
            // it. Messages beyond the array's eight places have been left out.
            pendingCount = n;
        }

        // Message thread: keeps the next `seconds` (at most eight) from the next block on.
        void beginRecording (double seconds)
        {
            recorded = 0;
            wanted = (int) std::min ((double) recording.size(), seconds * rate);
        }

        std::vector<float> finishRecording()
        {
            // The audio thread stops writing once the wanted number is reached, so after this wait
            // the samples can be copied here. Needs a beginRecording() before it.
            EXPECT_TRUE (KSGuiHarness::pumpUntil ([this] { return recorded.load() >= wanted.load(); }, 60000));
            return { recording.begin(), recording.begin() + recorded.load() };
        }

        // Also serves as a pause: the tests call it and drop the result to let a sound die away
        // before the next one.
        std::vector<float> record (double seconds)
        {
            beginRecording (seconds);
            return finishRecording();
        }

        bool waitFor (const std::function<bool()>& condition) { return KSGuiHarness::pumpUntil (condition, 60000); }

        // Stays at -1 until a block has been rendered, so waiting for 0 cannot succeed before the
        // player has reported.
        std::atomic<int> toneEvents{ -1 };

    private:
        void run()
        {
            runOnAudioThread ([this] {
                juce::AudioBuffer<float> buffer (2, blockSize);
                juce::MidiBuffer midi;
                // Room for the events is reserved before the loop, so adding a few messages does
                // not allocate in the middle of rendering.
                midi.ensureSize (4096);
                auto* riffer = Zuno3ProcessorAccess::parameterList (processor).riffer;
                while (running.load())
                {
                    if (const int n = pendingCount.load(); n > 0)
                    {
                        for (int i = 0; i < n; ++i)
                            midi.addEvent (pending[(size_t) i], 0);
                        // Cleared only after the messages have been copied, since this lets send()
                        // write into the array again.
                        pendingCount = 0;
                    }
                    buffer.clear();
                    processor.processBlock (buffer, midi);
                    midi.clear();
                    if (riffer != nullptr)
                        toneEvents = (int) riffer->getToneNotes().events.size();
                    const int have = recorded.load(), want = wanted.load();
                    if (have < want)
                    {
                        // The last block is cut to what is still wanted: 0.3 seconds are 13230
                        // samples, that is 25 whole blocks and 430 samples of the next.
                        const int n = std::min (blockSize, want - have);
                        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, recording.begin() + have);
                        recorded = have + n;
                    }
                }
            });
        }

        Zuno3AudioProcessor& processor;
        std::thread thread;
        std::atomic<bool> running{ true };
        std::array<juce::MidiMessage, 8> pending;
        std::atomic<int> pendingCount{ 0 };
        std::vector<float> recording;
        std::atomic<int> recorded{ 0 }, wanted{ 0 };
    };

    float peakOf (const std::vector<float>& x)
    {
        float p = 0.0f;
        for (float v : x)
            p = std::max (p, std::abs (v));
        return p;
    }

    // The first sample that rises to a tenth of the recording's peak.
    int onsetOf (const std::vector<float>& x)
    {
        // Relative to the peak, so quiet and loud recordings are treated alike. In pure silence
        // the threshold is zero and the first sample already meets it; only an empty recording
        // gives -1.
        const float threshold = 0.1f * peakOf (x);
        for (size_t i = 0; i < x.size(); ++i)
            if (std::abs (x[i]) >= threshold)
                return (int) i;
        return -1;
    }

    // Equal temperament with note 69 at 440 Hz: note 40, twenty-nine semitones lower, comes to
    // about 82.4 Hz.
    double frequencyOf (int midiNote) { return 440.0 * std::pow (2.0, (midiNote - 69) / 12.0); }

    // The fundamental of a stretch starting 60 ms into a note that began at `onset`.
    double pitchAfter (const std::vector<float>& x, int onset)
    {
        // Skips 2646 samples of attack and measures the 4096 after them, so 6742 samples must
        // follow the onset. If they do not, the result is 0, which fails the pitch checks.
        const int start = onset + (int) (0.06 * rate), length = 4096;
        if (onset < 0 || start + length > (int) x.size())
            return 0.0;
        return measurePitch (x.data() + start, length, rate);
    }
}

// Adds a prepared processor and a running audio thread to the generated library. Tests change the
// processor through parameters and list calls from the message thread and hear the result through
// `audio`.
class FactoryPlaybackTest : public FactoryLibraryTest
{
protected:
    void SetUp() override
    {
        ASSERT_EQ (generatorError, "");
        // The library is written before the processor is made, and the audio thread starts last,
        // once loading and prepareToPlay() are done.
        runGenerator();
        KSGuiHarness::useUnitScale();
        processor = std::make_unique<Zuno3AudioProcessor>();
        processor->waitForLoadToFinish();
        processor->prepareToPlay (rate, blockSize);
        audio = std::make_unique<HostAudio> (*processor);
    }

    void TearDown() override
    {
        // The audio thread goes first: it holds a reference to the processor and calls into it
        // until it has been joined.
        audio.reset();
        processor.reset();
    }

    KFGParameterList& list() { return Zuno3ProcessorAccess::parameterList (*processor); }
    void set (int index, float value) { processor->setParameterNotifying (index, value, true); }

    // Opens a riff as the browser does and waits until its events reach the player.
    void openRiff (const juce::File& file, bool hasEvents)
    {
        // Checked right after the call, so the callback has to have run before
        // loadRiffFileIntoRiffer() returns. That is also why a reference to this local is enough.
        bool opened = false;
        loadRiffFileIntoRiffer (&list(), file.getFullPathName(), [&opened] { opened = true; });
        ASSERT_TRUE (opened);
        ASSERT_TRUE (audio->waitFor (
            [this, hasEvents] { return hasEvents ? audio->toneEvents.load() > 0 : audio->toneEvents.load() == 0; }));
    }

    std::unique_ptr<Zuno3AudioProcessor> processor;
    std::unique_ptr<HostAudio> audio;
};

// Every riff, opened as the browser opens it, sounds through the instrument;
// the waltz's melody sounds at its notes' pitches.
TEST_F (FactoryPlaybackTest, EveryRiffPlaysAndTheMelodyAtItsPitches)
{
    // A riff without notes. Opening it brings the player's event count to zero, so a count above
    // zero afterwards can only come from the riff opened next.
    const auto blank = home.folder().getChildFile ("Blank.griff");
    ASSERT_TRUE (blank.replaceWithText (
        "<Riff Ver=\"2.1\" Measures=\"1\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\"/>"));
    auto& riffer = *list().riffer;
    for (const auto& f : filesIn (riffFolder(), "*.griff"))
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        // An empty riff in between, so the events waited for are this riff's.
        openRiff (blank, false);
        openRiff (f, true);
        const auto& riff = riffer.getRiff();
        // With 480 ticks to the quarter note, 7680 ticks at tempo 96 are 16 quarters, or 10
        // seconds. The recording is then cut to 7.5 seconds, which fits its buffer.
        const double seconds = riff.measures * riff.getTicksPerMeasure() / 480.0 * 60.0 / riff.tempo;
        // Armed before play is switched on, so the start of the first note is not missed.
        audio->beginRecording (std::min (seconds, 7.5));
        set (KFGParameterList::rifferPlayToggle, 1.0f);
        const auto sound = audio->finishRecording();
        set (KFGParameterList::rifferPlayToggle, 0.0f);
        // The next riff is opened only after the player has stopped and a short stretch has been
        // rendered, so this riff's tail does not count as the sound of the next.
        ASSERT_TRUE (audio->waitFor ([&riffer] { return ! riffer.isPlaying(); }));
        audio->record (0.3);
        EXPECT_GT (peakOf (sound), 0.01f);

        if (f.getFileNameWithoutExtension() != "Waltz Melody")
            continue;
        // At tempo 120 a tick is 45.9375 samples long, so a note at tick 480 is expected 22050
        // samples after the onset. The onset stands for tick 0, which holds as long as the melody
        // starts there.
        const double samplesPerTick = rate * 60.0 / (riff.tempo * 480.0);
        const int onset = onsetOf (sound);
        int checked = 0;
        for (const auto& n : riff.collectAllNotes())
        {
            // The tests' tiny instrument holds frets 0 to 2 only.
            const auto* tone = dynamic_cast<const KSRiffToneNote*> (n.get());
            const int begin = onset + (int) (n->begin * samplesPerTick);
            if (tone == nullptr || tone->fret > 2 || begin + (int) (0.06 * rate) + 4096 > (int) sound.size())
                continue;
            // Three per cent is about half a semitone, so a neighbouring note, some six per cent
            // away, fails.
            const double expected = frequencyOf (n->getPitch());
            EXPECT_NEAR (pitchAfter (sound, begin), expected, expected * 0.03) << "the note at tick " << n->begin;
            ++checked;
        }
        // Notes can be skipped for their fret or for lying too near the end, so this makes sure
        // that enough were measured.
        EXPECT_GE (checked, 4);
    }
}

// Every pattern drives the strummer through the sequencer; the waltz's
// picked bass string sounds at the pitch of the chord's lowest note (an E
// minor's open E: the tests' tiny instrument holds frets 0 to 2 only).
TEST_F (FactoryPlaybackTest, EveryPatternStrumsAndItsSingleStringsAtTheirPitches)
{
    KSChordBankInfo bank;
    bank.folder = bankFolder().getFullPathName();
    bank.name = "Pop Four Chords";
    ASSERT_TRUE (list().loadChordBank (bank));
    // Bank, chord and strum mode are set once and hold for all patterns, so the waltz is measured
    // on this chord as well.
    set (KFGParameterList::chordIndex, 2.0f); // Em: 0 2 2 0 0 0
    set (KFGParameterList::strumToggle, 1.0f);
    set (KFGParameterList::seqSyncToggle, 0.0f);
    for (const auto& f : filesIn (patternFolder(), "*.strumseq"))
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        ASSERT_TRUE (list().loadStrumPatternSlot (KSStrumPatternFile::recordForFile (f)));
        audio->beginRecording (1.5);
        set (KFGParameterList::seqPlayToggle, 1.0f);
        const auto sound = audio->finishRecording();
        set (KFGParameterList::seqPlayToggle, 0.0f);
        // Lets the strings die away after the sequencer stops, before the next pattern is loaded
        // and recorded.
        audio->record (0.3);
        EXPECT_GT (peakOf (sound), 0.01f);
        if (f.getFileNameWithoutExtension() == "Waltz Oom Pah")
        {
            EXPECT_NEAR (pitchAfter (sound, onsetOf (sound)), frequencyOf (40), frequencyOf (40) * 0.03);
        }
    }
}

// Every bank loads into the strummer and its chords strum; each string of an
// open E, picked alone, sounds at its note.
TEST_F (FactoryPlaybackTest, EveryBankStrumsAndItsChordsAtTheirPitches)
{
    set (KFGParameterList::strumToggle, 1.0f);
    for (const auto& f : filesIn (bankFolder(), "*.chords"))
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        KSChordBankInfo bank;
        bank.folder = f.getParentDirectory().getFullPathName();
        bank.name = f.getFileNameWithoutExtension();
        ASSERT_TRUE (list().loadChordBank (bank));
        for (int slot : { 0, 23 })
        {
            set (KFGParameterList::chordIndex, (float) slot);
            audio->beginRecording (0.4);
            // The note goes out after the recording is armed, so its attack is in the recording
            // even if the very next block plays it.
            audio->send ({ juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100) });
            const auto sound = audio->finishRecording();
            audio->send ({ juce::MidiMessage::noteOff (1, 72) });
            audio->record (0.2);
            EXPECT_GT (peakOf (sound), 0.01f) << "slot " << slot;
        }
    }

    KSChordBankInfo open;
    open.folder = bankFolder().getFullPathName();
    open.name = "Open Chords";
    ASSERT_TRUE (list().loadChordBank (open));
    set (KFGParameterList::chordIndex, 3.0f);
    // The frets added to the open strings 40, 45, 50, 55, 59 and 64: the second string, for
    // example, is 45 + 2 = 47.
    const int eMajor[] = { 40, 47, 52, 56, 59, 64 }; // 0 2 2 1 0 0
    // In the same order as the notes above, lowest string first: key 62 must sound note 40 and key
    // 71 note 64.
    const int singleStringKeys[] = { 62, 64, 65, 67, 69, 71 };
    for (int s = 0; s < 6; ++s)
    {
        SCOPED_TRACE (s);
        // Of these 13230 samples pitchAfter() needs 6742 after the onset, so the string has to
        // sound within the first 6488, about 147 ms.
        audio->beginRecording (0.3);
        audio->send ({ juce::MidiMessage::noteOn (1, singleStringKeys[s], (juce::uint8) 100) });
        const auto sound = audio->finishRecording();
        audio->send ({ juce::MidiMessage::noteOff (1, singleStringKeys[s]) });
        audio->record (0.15);
        EXPECT_NEAR (pitchAfter (sound, onsetOf (sound)), frequencyOf (eMajor[s]), frequencyOf (eMajor[s]) * 0.03);
    }
}
