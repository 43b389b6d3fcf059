/*
 * Runs MIDI files through importMidiFileIntoRiffer and checks what reaches the riff, the riffer
 * and the undo history. A Rig supplies a riffer at 100 bpm, and helpers build the files in memory,
 * which are then either written to disk and named by full path or passed as a parsed object under
 * a plain name. A successful import replaces the riff in one undoable step, and the riffer follows
 * the file's tempo and meter unless the host sync value is set. A refused import returns false and
 * leaves riff, tempo and history alone. Two tests call KSMidiImport::chooseTrack directly for its
 * choice of track, tempo, meter and tick scale.
 */
#include "engine/KSControlModule.h"
#include "engine/KSInstrument.h"
#include "riffer/KSMidiImport.h"

#include <gtest/gtest.h>

namespace
{
    using juce::MidiMessage;

    // The guitar's fret ranges; the generator thread never runs, so requests
    // only set flags and the import is deterministic.
    class ImportRiffer final : public KSRiffer
    {
    public:
        using KSRiffer::KSRiffer;
        // Shuts down while this class still exists: once the base destructor runs, virtual calls
        // no longer reach the fret ranges overridden here.
        ~ImportRiffer() override { shutDown(); }

        // In the normal range string 5 ends at pitch 88 however it is tuned, so an open note of 64
        // gives 24 frets; the other strings end at fret 22.
        int getMaxFret (int s, bool wide) const override { return wide ? 51 : (s == 5 ? 88 - getOpenStringNote (5) : 22); }
        bool isPlayable (int s, int fret, bool wide) const override
        {
            // The cast turns a negative string into a huge number, so one comparison refuses both
            // -1 and 6.
            if ((unsigned) s > 5u)
                return false;
            if (wide)
                return fret >= 2 && fret <= 45;
            if (s > 0)
                return fret >= 0 && fret <= getMaxFret (s, false);
            // String 0 may go below its open note, down to pitch 38. With an open note of 40 the
            // lowest fret is -2, with 42 it is -4.
            return fret >= 38 - getOpenStringNote (0) && fret <= getMaxFret (0, false);
        }
    };

    // The member order matters: the riffer is built on the engine and is handed a pointer to
    // hostSync, and edit is taken from the riffer. Members are destroyed in reverse order, so what
    // the riffer refers to outlives it.
    struct Rig
    {
        Rig()
        {
            // The riffer gets the address of hostSync, so a test can switch host sync later by
            // assigning to the member.
            KSRiffer::LiveValues live;
            live.hostSyncValue = &hostSync;
            riffer.setLiveValues (live);
            // 100 bpm differs from the tempos of the test files, so a kept tempo can be told from
            // an imported one.
            riffer.setTempo (100.0f, true);
        }
        // The destructor body runs before any member is destroyed, so the riff is emptied while
        // riffer and engine still exist.
        ~Rig() { riffer.getRiff().clear(); }

        int noteCount() { return (int) riffer.riff.collectAllNotes().size(); }

        std::atomic<int32_t> hostSync { 0 };
        KSInstrument engine { 1, 0, nullptr, nullptr, nullptr };
        ImportRiffer riffer { engine };
        KSRiffEditManager& edit = *riffer.getEditManager();
    };

    // Notes rise by a semitone from 52, start 480 ticks apart and last 240. These are raw file
    // ticks, whatever time division the file has; a count of 0 gives an empty track.
    juce::MidiMessageSequence notesTrack (int count)
    {
        juce::MidiMessageSequence s;
        for (int i = 0; i < count; ++i)
        {
            s.addEvent (MidiMessage::noteOn (1, 52 + i, (juce::uint8) 100), i * 480.0);
            s.addEvent (MidiMessage::noteOff (1, 52 + i), i * 480.0 + 240.0);
        }
        s.updateMatchedPairs();
        return s;
    }

    juce::MemoryBlock fileData (const juce::MidiFile& f)
    {
        juce::MemoryOutputStream out;
        f.writeTo (out);
        return out.getMemoryBlock();
    }

    // A tempo (microseconds per quarter) and a meter (numerator, power of two) in track 0.
    juce::MidiFile fileWith (int micros, int numerator, int power, int notes = 2)
    {
        juce::MidiFile f;
        f.setTicksPerQuarterNote (480);
        juce::MidiMessageSequence meta;
        // The tempo fills three bytes, high byte first: 1000000 is 0x0F4240 and gives 0x0F, 0x42,
        // 0x40. Raw bytes are used so that tests can also write values that make no sense, such as
        // a tempo of 0.
        const juce::uint8 tempo[] = { 0xff, 0x51, 0x03, (juce::uint8) (micros >> 16), (juce::uint8) (micros >> 8), (juce::uint8) micros };
        const juce::uint8 meter[] = { 0xff, 0x58, 0x04, (juce::uint8) numerator, (juce::uint8) power, 24, 8 };
        meta.addEvent (MidiMessage (tempo, (int) sizeof (tempo), 0.0));
        meta.addEvent (MidiMessage (meter, (int) sizeof (meter), 0.0));
        f.addTrack (meta);
        // The notes go into track 1, apart from the tempo and meter in track 0, so an import has
        // to combine both tracks.
        f.addTrack (notesTrack (notes));
        return f;
    }

    // The returned File is just a path. The TemporaryFile deletes the file when it is destroyed,
    // so it must outlive every use of the result.
    juce::File writeTemp (const juce::TemporaryFile& tmp, const juce::MemoryBlock& data)
    {
        tmp.getFile().replaceWithData (data.getData(), data.getSize());
        return tmp.getFile();
    }
}

TEST (MidiImportRiffer, OneUndoableStepNamedAfterTheFileWithItsTempoAndMeter)
{
    Rig rig;
    rig.riffer.riff.name = "Before";
    // Used for its unused path, which becomes a directory, so that the file inside can have
    // exactly the name the riff should take over.
    const juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());
    const auto file = folder.getFile().getChildFile ("song.mid");
    const auto data = fileData (fileWith (1000000, 6, 3, 3));   // 60 bpm, 6/8
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));

    const int before = rig.edit.getNumTransactions();
    ASSERT_TRUE (importMidiFileIntoRiffer (rig.riffer, file.getFullPathName(), nullptr, {}));

    EXPECT_EQ (rig.riffer.riff.name, "song");
    EXPECT_EQ (rig.riffer.riff.extension, ".griff");
    EXPECT_FLOAT_EQ (rig.riffer.riff.tempo, 60.0f);
    EXPECT_EQ (rig.riffer.riff.timeSigNumerator, 6);
    EXPECT_EQ (rig.riffer.riff.timeSigDenominator, 8);
    // Host sync is off, so the riffer itself takes the tempo and meter along with the riff.
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 60.0f);
    EXPECT_EQ (rig.riffer.getTimeSignatureText(), "6/8");
    EXPECT_EQ (rig.riffer.getMeasureCount(), rig.riffer.riff.measures);
    EXPECT_EQ (rig.noteCount(), 3);
    EXPECT_FALSE (rig.riffer.riff.saved);
    // Name, tempo, meter and notes arrive as one transaction, which is why the single undo below
    // takes all of them back.
    EXPECT_EQ (rig.edit.getNumTransactions(), before + 1);
    EXPECT_EQ (rig.edit.getTransactionName (rig.edit.getNumTransactions() - 1), "Load New Riff From Midi");

    ASSERT_TRUE (rig.edit.undo());
    EXPECT_EQ (rig.riffer.riff.name, "Before");
    EXPECT_EQ (rig.noteCount(), 0);
    EXPECT_FLOAT_EQ (rig.riffer.riff.tempo, 100.0f);
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 100.0f) << "the riffer follows the riff back";
    // Compared with the riff's own meter after the undo, so the check holds whatever meter a new
    // riff starts with.
    EXPECT_EQ (rig.riffer.getTimeSignatureText(), juce::String (rig.riffer.riff.timeSigNumerator) + "/"
                                                      + juce::String (rig.riffer.riff.timeSigDenominator));

    // A file without an extension is named after its whole file name.
    const auto bare = folder.getFile().getChildFile ("song");
    ASSERT_TRUE (file.copyFileTo (bare));
    ASSERT_TRUE (importMidiFileIntoRiffer (rig.riffer, bare.getFullPathName(), nullptr, {}));
    // The undo had put the name back to "Before", so this cannot pass on what the first import
    // left behind.
    EXPECT_EQ (rig.riffer.riff.name, "song");
    folder.getFile().deleteRecursively();
}

TEST (MidiImportRiffer, HostSyncKeepsTheRiffersTempoAndMeter)
{
    Rig rig;
    rig.hostSync = 1;
    EXPECT_FALSE (importMidiFileIntoRiffer (rig.riffer, "Parsed", nullptr, {}));   // not a full path: refused

    const auto file = fileWith (500000 * 2, 3, 2);   // 60 bpm, 3/4
    // With a parsed file passed in, the name needs no path and becomes the riff's name unchanged.
    ASSERT_TRUE (importMidiFileIntoRiffer (rig.riffer, "Parsed", &file, {}));
    EXPECT_EQ (rig.riffer.riff.name, "Parsed");
    EXPECT_FLOAT_EQ (rig.riffer.riff.tempo, 60.0f);
    EXPECT_EQ (rig.riffer.riff.timeSigNumerator, 3);
    // The riff records the file's 60 bpm and 3/4, but under host sync the riffer stays at its own
    // 100 bpm and 4/4.
    EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 100.0f);
    EXPECT_EQ (rig.riffer.getTimeSignatureText(), "4/4");
}

// What an import reads must survive a save and a load: nothing beyond the
// document's own 256 bars while the riffer keeps the host's longer meter, and
// damaged data bytes kept to MIDI's range.
TEST (MidiImportRiffer, ImportedContentFitsTheDocument)
{
    Rig rig;
    rig.hostSync = 1;   // the riffer stays in 4/4, the document takes the file's 3/4
    // With 0 notes the file's track 1 stays empty, so the part added below is the track with
    // music.
    auto file = fileWith (500000, 3, 2, 0);
    juce::MidiMessageSequence part = notesTrack (1);
    // Raw bytes again, because the velocity 200 and the controller value 215 below lie above
    // MIDI's limit of 127.
    const juce::uint8 loud[] = { 0x90, 64, 200 };
    part.addEvent (MidiMessage (loud, 3, 960.0));
    part.addEvent (MidiMessage::noteOff (1, 64), 1200.0);
    part.addEvent (MidiMessage::pitchWheel (1, 12000), 300.0 * 1920.0);   // past 256 bars of either meter
    const juce::uint8 control[] = { 0xb0, 78, 215 };
    part.addEvent (MidiMessage (control, 3, 100.0));
    // Events were added after notesTrack had matched its notes, so the pairs are matched once
    // more.
    part.updateMatchedPairs();
    file.addTrack (part);
    ASSERT_TRUE (importMidiFileIntoRiffer (rig.riffer, "Parsed", &file, {}));

    // The limit follows the document's 3/4: 256 * 1440 = 368640 ticks. The bend lies at 576000,
    // beyond this and also beyond the 491520 ticks of 256 bars in 4/4.
    const int documentEnd = RiffLimits::maxMeasures * rig.riffer.riff.getTicksPerMeasure();
    const auto* bend = rig.riffer.riff.getController (0);
    ASSERT_NE (bend, nullptr);
    // The late bend may be moved or limited but must leave a point; an empty lane would let the
    // loop below pass without checking anything.
    ASSERT_FALSE (bend->getPoints().empty());
    for (const auto& p : bend->getPoints())
        EXPECT_LE (p->tick, documentEnd);
    ASSERT_EQ (rig.noteCount(), 2);
    // Lane 0 is the pitch bend, so a controller sits one lane above its number: controller 78 is
    // in lane 79.
    const auto* lane = rig.riffer.riff.getController (79);
    ASSERT_NE (lane, nullptr);
    ASSERT_EQ (lane->getPoints().size(), 1u);
    EXPECT_LE (lane->getPoints()[0]->value, 127.0f);
    for (const auto& n : rig.riffer.riff.collectAllNotes())
    {
        EXPECT_LE (n->end, documentEnd);
        EXPECT_LE (n->velocity, 127);
    }
}

// The editor rereads the whole riff after an import, as after any other replacement.
TEST (MidiImportRiffer, AnImportTellsTheEditorTheDocumentWasReplaced)
{
    // Keeps each message in order, so the test sees both which messages arrive and how many.
    struct Recorder final : KSControlModule
    {
        using KSControlModule::KSControlModule;
        void notify (int message) override { messages.push_back (message); }
        std::vector<int> messages;
    };
    Rig rig;
    Recorder recorder (rig.engine);
    EXPECT_FALSE (importMidiFileIntoRiffer (rig.riffer, "Parsed", nullptr, {}));
    EXPECT_TRUE (recorder.messages.empty()) << "a refused file replaces nothing";

    const auto file = fileWith (500000, 4, 2);
    ASSERT_TRUE (importMidiFileIntoRiffer (rig.riffer, "Parsed", &file, {}));
    // Exactly one message for the whole import, however many notes it brought.
    EXPECT_EQ (recorder.messages, std::vector<int> { 7 });
}

TEST (MidiImportRiffer, MalformedTempoAndMeterFallBack)
{
    struct Case { int micros, numerator, power; float tempo; int num, den; };
    // A tempo of 0 would mean division by zero, so 120 is used. A meter that cannot be used is
    // replaced as a whole: 3 over 2^0 becomes 4/4, not 3/4, and so do a numerator of 0 and the
    // powers 7 and 31. The last case shows valid values passing through: 60000000 / 250000 = 240
    // bpm, and 2^3 gives 7/8.
    for (const auto& c : { Case { 0, 0, 2, 120.0f, 4, 4 }, Case { 500000, 3, 0, 120.0f, 4, 4 }, Case { 500000, 5, 7, 120.0f, 4, 4 },
                           Case { 500000, 5, 31, 120.0f, 4, 4 }, Case { 250000, 7, 3, 240.0f, 7, 8 } })
    {
        const auto file = fileWith (c.micros, c.numerator, c.power);
        KSMidiImport::FileChoice choice;
        ASSERT_TRUE (KSMidiImport::chooseTrack (file, choice));
        EXPECT_FLOAT_EQ (choice.tempo, c.tempo) << c.micros;
        EXPECT_EQ (choice.numerator, c.num) << c.numerator << " " << c.power;
        EXPECT_EQ (choice.denominator, c.den) << c.numerator << " " << c.power;
        EXPECT_EQ (choice.trackIndex, 1);
    }
}

TEST (MidiImportRiffer, RefusedFilesChangeNothing)
{
    juce::MidiFile smpte;
    // SMPTE time counts frames of a second, so such a file has no ticks per quarter note to scale
    // from.
    smpte.setSmpteTimeFormat (25, 40);
    smpte.addTrack (notesTrack (2));

    // Division 0: no ticks per quarter note.
    const juce::uint8 zeroDivision[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0,
                                         'M', 'T', 'r', 'k', 0, 0, 0, 12, 0, 0x90, 52, 100, 0x60, 0x80, 52, 0, 0, 0xff, 0x2f, 0 };
    // The header announces six bytes and breaks off after the first.
    const juce::uint8 garbage[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0 };
    // A complete header that announces zero tracks, so there is nothing to choose from.
    const juce::uint8 noTracks[] = { 'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 1, 0xe0 };

    std::vector<juce::MemoryBlock> files { fileData (smpte), juce::MemoryBlock (zeroDivision, sizeof (zeroDivision)),
                                           juce::MemoryBlock (garbage, sizeof (garbage)), juce::MemoryBlock (noTracks, sizeof (noTracks)),
                                           juce::MemoryBlock() };
    for (size_t i = 0; i < files.size(); ++i)
    {
        // A fresh rig for each file, so that no case can hide behind the state another one left.
        Rig rig;
        rig.riffer.riff.name = "Kept";
        const juce::TemporaryFile tmp (".mid");
        const auto file = writeTemp (tmp, files[i]);
        const int transactions = rig.edit.getNumTransactions();
        EXPECT_FALSE (importMidiFileIntoRiffer (rig.riffer, file.getFullPathName(), nullptr, {})) << i;
        EXPECT_EQ (rig.riffer.riff.name, "Kept") << i;
        // A refusal must come before an undo step is opened, or the user would find an empty one
        // in the history.
        EXPECT_EQ (rig.edit.getNumTransactions(), transactions) << i;
        EXPECT_FLOAT_EQ (rig.riffer.getTempo(), 100.0f) << i;
    }
}

TEST (MidiImportRiffer, TheLastTrackThatStartsWithMusicIsImported)
{
    juce::MidiFile f;
    f.setTicksPerQuarterNote (96);
    juce::MidiMessageSequence meta;
    meta.addEvent (MidiMessage::textMetaEvent (3, "title"));
    f.addTrack (meta);
    f.addTrack (notesTrack (1));
    f.addTrack (notesTrack (4));
    juce::MidiMessageSequence late;   // its first note is the eleventh event
    // Ten events come before the first note, which is enough for the track to be passed over
    // although it is the last one with notes. That leaves track 2, which wins over track 1 because
    // it comes later.
    for (int i = 0; i < 10; ++i)
        late.addEvent (MidiMessage::textMetaEvent (1, "x"), 0.0);
    late.addEvent (MidiMessage::noteOn (1, 60, (juce::uint8) 100), 10.0);
    late.addEvent (MidiMessage::noteOff (1, 60), 20.0);
    f.addTrack (late);

    KSMidiImport::FileChoice choice;
    ASSERT_TRUE (KSMidiImport::chooseTrack (f, choice));
    EXPECT_EQ (choice.trackIndex, 2);
    // The riff uses 480 ticks per quarter note, so 480 / 96 = 5.
    EXPECT_FLOAT_EQ (choice.tickScale, 5.0f);

    Rig rig;
    ASSERT_TRUE (importMidiFileIntoRiffer (rig.riffer, "x", &f, {}));
    EXPECT_EQ (rig.noteCount(), 4);
    // 96 ticks per quarter scaled to 480: the fourth note starts at 3 × 480 × 5.
    const auto notes = rig.riffer.riff.collectAllNotes();
    // Takes the maximum instead of the last element, so nothing depends on the order in which
    // collectAllNotes returns the notes.
    int latest = 0;
    for (const auto& n : notes)
        latest = std::max (latest, n->begin);
    EXPECT_EQ (latest, 3 * 480 * 5);
}
