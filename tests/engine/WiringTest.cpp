// The connections between the control module, the parameter list and the
// players: each test drives one path end to end through the real objects.

#include "ControlModuleFixture.h"

#include "engine/KSChordBankFile.h"
#include "engine/KSStrumPatternFile.h"
#include "riffer/KSRiffFileWriter.h"

#include <chrono>
#include <thread>

namespace
{
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. If the
    // copy fails, the test is marked as failed and the default chord comes back.
    KSChord currentChordOf (const KSStrummer& strummer)
    {
        KSChord chord;
        EXPECT_TRUE (strummer.copyCurrentChord (chord));
        return chord;
    }
}


namespace
{
    // Indexes into the parameter list, passed to set and isOn; they must follow the list if its
    // rows move.
    constexpr int strumModeRow = 18, chordModeRow = 28, insertVelocityRow = 36, seqPlayRow = 413, riffPlayRow = 414;

    // Builds a chord complete with frets from the voicing table, since the tests compare strikes
    // and slots fret by fret.
    KSChord voiced (int root, int type, int variation)
    {
        KSChord c;
        c.set (root, type, variation, -1);
        c.applyVoicingTable();
        return c;
    }

    // A format-2.1 riff: one note on the lowest string at fret 5 (MIDI 45).
    std::unique_ptr<juce::XmlElement> oneNoteRiff (const juce::String& name, const juce::String& folder)
    {
        auto xml = juce::XmlDocument::parse (
            "<Riff Ver=\"2.1\" Measures=\"2\" Time-Signature=\"4/4\" Quantize=\"1/16\" Tempo=\"120\">"
            "<String ID=\"6\"><Note Velocity=\"90\" Begin=\"0\" End=\"480\" Fret=\"5\"/></String></Riff>");
        // Set as attributes after parsing, so a folder path with characters special to XML needs
        // no escaping.
        xml->setAttribute ("Name", name);
        xml->setAttribute ("Path", folder);
        return xml;
    }
}

class WiringTest : public ControlModuleTest
{
protected:
    // List and module must agree on the sample rate. At 120 bpm a beat lasts 22050 samples, so the
    // renders of 44100 used below span two beats.
    WiringTest()
    {
        list->setSampleRate (44100);
        list->setTempo (120.0, 4, 4);
        module->setSampleRate (44100);
    }

    // Generated starts on the strings, in the order the engine received them.
    std::vector<KSVoiceCommand> strikes() const
    {
        // Releases and commands without a string are skipped. The result covers what was recorded
        // since the list was last cleared, so a test that wants later strikes alone clears it
        // first.
        std::vector<KSVoiceCommand> out;
        for (const auto& r : module->generated)
            if (r.command.type == KSVoiceCommand::start && r.command.string >= 0)
                out.push_back (r.command);
        return out;
    }

    // String 0 is the lowest one, written as ID 6 in the riff XML. A start of the same note on
    // another string does not count.
    bool translatedNote (int note) const
    {
        return std::any_of (module->translated.begin(), module->translated.end(), [note] (const auto& r) {
            return r.command.type == KSVoiceCommand::start && r.command.string == 0 && r.command.note == note;
        });
    }

    // Renders blocks (the test thread is the audio thread) until the
    // riffer's generator has handed a tone list over and the player took it.
    bool renderUntilRiffListed()
    {
        // The lists are built on another thread, so the wait has no fixed length. The deadline
        // turns a generator that never delivers into a failed assertion instead of a hang.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (std::chrono::steady_clock::now() < until)
        {
            render (64);
            if (! module->riffer.getToneNotes().events.empty())
                return true;
            // Gives the generator thread time to work between blocks.
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    // Creates the folder inside the test's own home, so files can be written to the returned path
    // at once.
    juce::File folder (const juce::String& name) const
    {
        auto f = home.folder().getChildFile (name);
        f.createDirectory();
        return f;
    }
};

TEST_F (WiringTest, StrumKeyStrikesTheSelectedChordAndItsReleaseStopsTheStrummer)
{
    list->prepared = 1;
    // Chord keys start at 36, so slot 3 answers to key 39.
    list->chordSlots[3] = voiced (4, 0, 0); // E major, all six strings
    ASSERT_EQ (list->chordSlots[3].numPlayedStrings(), 6);
    set (strumModeRow, 1.0f);

    // A soft chord key only chooses the slot, and the strummer follows it.
    on (36 + 3, 40);
    off (36 + 3);
    EXPECT_EQ (currentChordOf (module->strummer), list->chordSlots[3]);
    // Velocity 40 is soft enough that choosing the chord makes no sound of its own.
    EXPECT_TRUE (strikes().empty());

    on (72, 100);
    render (44100);
    // One second is long enough for the whole stroke. A downstroke runs from string 0 to string 5,
    // so the strikes must arrive in string order, each with the slot's fret.
    const auto struck = strikes();
    ASSERT_EQ (struck.size(), 6u);
    for (int s = 0; s < 6; ++s)
    {
        EXPECT_EQ (struck[(size_t) s].string, s);
        EXPECT_EQ (struck[(size_t) s].fret, list->chordSlots[3].frets[s]);
    }

    // Drops the first stroke's records; the checks below concern the second key alone.
    module->generated.clear();
    on (74, 100); // the second downstroke key, then released at once
    // The release comes before any block is rendered. One strike may still get out, but the rest
    // of the stroke must be dropped and a releaseAll sent.
    off (74);
    render (44100);
    EXPECT_TRUE (strikes().size() <= 1u) << "the released strum key keeps striking";
    EXPECT_TRUE (std::any_of (module->generated.begin(), module->generated.end(),
                              [] (const auto& r) { return r.command.type == KSVoiceCommand::releaseAll; }));
}

TEST_F (WiringTest, DetectModeChordKeysFeedTheStrummer)
{
    list->prepared = 1;
    set (strumModeRow, 1.0f);
    set (chordModeRow, 1.0f);
    // Changing the mode is enough to move the strummer from the selected slot to the detected
    // chord, before any chord key is pressed.
    EXPECT_EQ (currentChordOf (module->strummer), list->detectedChord);

    // A, E, A, C: A minor, struck by a downstroke.
    for (int key : { 45, 52, 57, 60 - 12 })
        on (key, 40);
    // Key 45 is A, and 45 % 12 = 9. The four keys are never released here, so the chord is still
    // held when the strum comes.
    EXPECT_EQ (list->detectedChord.root, 9);
    on (72, 100);
    render (44100);
    const auto struck = strikes();
    // Without this the loop below would pass on an empty list. Strings the chord leaves out
    // produce no strike, so the number of strikes is not fixed.
    ASSERT_FALSE (struck.empty());
    for (const auto& c : struck)
        EXPECT_EQ (c.fret, list->detectedChord.frets[c.string]);
}

TEST_F (WiringTest, ChordBankFileLoadsIntoTheSlotRowsAndSavesBack)
{
    // Root, type and variation follow different patterns over the 24 slots, so swapped rows or
    // slots show up. Slot 13, for instance, gets root 1, type 1 and variation 1.
    std::array<KSChord, 24> chords;
    int positions[24];
    for (int k = 0; k < 24; ++k)
    {
        chords[(size_t) k] = voiced (k % 12, k < 12 ? 0 : 1, k % 3);
        positions[k] = k % 3;
    }
    KSChordBankHeader header;
    header.author = "Tester";
    header.category = 3;
    header.key = 7;
    const auto bankFolder = folder ("Banks");
    ASSERT_TRUE (KSChordBankFile::writeFile (KSChordBankFile::fileFor (bankFolder.getFullPathName(), "Set"), header,
                                             chords.data(), positions));

    list->prepared = 1;
    list->chordBank.folder = bankFolder.getFullPathName();
    list->chordBank.name = "Set";
    // Cleared beforehand so that the check after loading proves the load itself set the flag.
    list->chordBank.saved = false;
    ASSERT_TRUE (list->loadChordBank());

    EXPECT_EQ (list->chordBank.author, "Tester");
    EXPECT_EQ (list->chordBank.key, 7);
    EXPECT_TRUE (list->chordBank.saved);
    for (int k = 0; k < 24; ++k)
    {
        // Roots sit in rows 332 to 355, types in 357 to 380 and variations in 382 to 405. The
        // blocks start 25 rows apart although each holds 24 slots.
        EXPECT_EQ ((int) get (332 + k), k % 12) << k;
        EXPECT_EQ ((int) get (357 + k), k < 12 ? 0 : 1) << k;
        EXPECT_EQ ((int) get (382 + k), k % 3) << k;
        for (int s = 0; s < 6; ++s)
            EXPECT_EQ (list->chordSlots[(size_t) k].frets[s], chords[(size_t) k].frets[s]) << k;
    }

    // A file that is no chord bank changes nothing.
    const auto slotsBefore = list->chordSlots;
    // The text breaks off inside a tag, so parsing fails before any chord is read.
    ASSERT_TRUE (bankFolder.getChildFile ("Broken.chords").replaceWithText ("<Chords><Chord ID="));
    list->chordBank.name = "Broken";
    juce::String refusal;
    EXPECT_FALSE (list->loadChordBank (&refusal));
    EXPECT_TRUE (refusal.contains ("not readable XML") && refusal.contains ("Broken.chords")) << refusal;
    // Row 333 is the root of slot 1 and must still show the value from the good bank. The loop
    // then compares all the chords with the copy taken before the attempt.
    EXPECT_EQ ((int) get (333), 1);
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ (list->chordSlots[(size_t) k], slotsBefore[(size_t) k]);

    // Saving writes what loads back.
    list->chordBank.name = "Copy";
    // Success is reported twice, by the return value and through this flag, and the test checks
    // both.
    bool saved = false;
    ASSERT_TRUE (list->saveChordBankFile (list->chordBank, list->chordSlots.data(), saved));
    EXPECT_TRUE (saved);
    KSChordBankHeader readHeader;
    std::array<KSChord, 24> readChords;
    juce::String error;
    // The positions are not needed here, and the reader accepts a null pointer for them.
    ASSERT_TRUE (KSChordBankFile::readFile (bankFolder.getChildFile ("Copy.chords"), readHeader, readChords.data(), nullptr, error))
        << error;
    for (int k = 0; k < 24; ++k)
        EXPECT_EQ (readChords[(size_t) k], chords[(size_t) k]) << k;

    // A bank whose folder is no usable place is reported as not saved.
    KSChordBankInfo nowhere;
    nowhere.name = "x";
    // The flag is still true from the save above, so finding it false shows that a refused save
    // writes it too.
    EXPECT_FALSE (list->saveChordBankFile (nowhere, list->chordSlots.data(), saved));
    EXPECT_FALSE (saved);
}

TEST_F (WiringTest, StrumPatternSlotLoadsAndTheSequencerPlaysItWhenSwitchedOn)
{
    KSStrumSeqPattern pattern;
    pattern.location = folder ("Patterns").getFullPathName();
    pattern.name = "Down";
    pattern.timeSignature = 2;
    pattern.quantize = 2;
    pattern.bpm = 120;
    // The step holds the same key number, 72, that strikes a downstroke when played by hand.
    pattern.steps = { { 72, 100, 0, 0 } }; // one downstroke on the first step
    ASSERT_TRUE (KSStrumPatternFile::writeFile (KSStrumPatternFile::fileFor (pattern), pattern));

    list->prepared = 1;
    list->chordSlots[0] = voiced (4, 0, 0);
    module->strummer.setCurrentChord (&list->chordSlots[0]); // the strummer plays its own copy
    // The slot is emptied and given just folder and name, so the steps checked after loading must
    // come from the file.
    list->strumPatterns[0] = {};
    list->strumPatterns[0].location = pattern.location;
    list->strumPatterns[0].name = pattern.name;
    // Row 411 chooses the pattern slot that the sequencer plays.
    set (411, 0.0f);
    ASSERT_TRUE (list->loadStrumPatternSlot (0));
    EXPECT_EQ (list->strumPatterns[0].steps.size(), 1u);
    EXPECT_EQ (list->strumPatterns[0].steps[0].note, 72);

    // Nothing plays before the toggle.
    render (4410);
    EXPECT_TRUE (strikes().empty());

    set (seqPlayRow, 1.0f);
    EXPECT_TRUE (list->isOn (seqPlayRow));
    // The test never sets this row itself: switching the sequencer on brings strum mode with it.
    EXPECT_TRUE (list->isOn (strumModeRow));
    render (44100);
    ASSERT_NE (module->sequencer.getPlayingPattern(), nullptr);
    EXPECT_EQ (module->sequencer.getPlayingPattern()->steps.size(), 1u);
    // Six strings make one stroke. More are accepted, because the pattern may come round again
    // within the rendered second.
    EXPECT_GE (strikes().size(), 6u);

    set (seqPlayRow, 0.0f);
    // The switch takes effect in a block, so a short one runs before the state is checked.
    render (64);
    EXPECT_FALSE (module->sequencer.isActive());

    // A slot whose file cannot be read keeps what it holds.
    list->strumPatterns[1] = {};
    list->strumPatterns[1].location = pattern.location;
    list->strumPatterns[1].name = "Missing";
    set (411, 1.0f);
    juce::String refusal;
    EXPECT_FALSE (list->loadStrumPatternSlot (1, &refusal));
    // The message must give both the reason and the name of the file.
    EXPECT_TRUE (refusal.contains ("not found") && refusal.contains ("Missing")) << refusal;
    EXPECT_TRUE (list->strumPatterns[1].steps.empty());
}

TEST_F (WiringTest, LoadedRiffPlaysThroughTheEngineWhenTheRiffRowTurnsOn)
{
    const auto library = LocalAppInfo::getInstance().getRiffFolder();
    // The XML element is destroyed at the end of this statement, so the riffer must have taken
    // what it needs by then.
    module->riffer.loadRiffFromXml (oneNoteRiff ("Lead", library.getFullPathName()).get(), ".griff");
    EXPECT_EQ (module->riffer.getRiff().name, "Lead");
    ASSERT_TRUE (renderUntilRiffListed());
    // Blocks have already run while waiting for the lists, so this shows that a loaded riff stays
    // silent until its row is on.
    EXPECT_FALSE (translatedNote (45));

    set (riffPlayRow, 1.0f);
    // A quarter of a second is plenty, as the note begins at position 0.
    render (44100 / 4);
    EXPECT_TRUE (module->riffer.isPlaying());
    EXPECT_TRUE (translatedNote (45));

    set (riffPlayRow, 0.0f);
    render (64);
    EXPECT_FALSE (module->riffer.isPlaying());
}

TEST_F (WiringTest, StateRestoredWhileTheRiffPlaysKeepsItsPlayMode)
{
    // A value other than 0, so that the parking checked below is visible.
    set (314, 2.0f);
    set (riffPlayRow, 1.0f);
    render (512);
    ASSERT_TRUE (module->riffer.isPlaying());
    ASSERT_EQ ((int) get (314), 0); // parked while the riffer plays

    auto state = list->createStateXml();
    // Gives the saved state a third value. After restoring, 3 can come only from the state, not
    // from the parked 0 or the earlier 2.
    for (auto* child : state->getChildWithTagNameIterator ("Parameter"))
        if (child->getIntAttribute ("Index", -1) == 314)
            child->setAttribute ("Value", 3);
    list->restoreStateXml (state.get());
    // Read before the next block: stopping the riff must not put the earlier play mode back over
    // the restored one.
    EXPECT_EQ ((int) get (314), 3);
    render (512);
    // Restoring also stops the riff, which shows once a block has run.
    EXPECT_FALSE (module->riffer.isPlaying());
}

TEST_F (WiringTest, RiffRowsReachTheRiffer)
{
    set (insertVelocityRow, 111.0f);
    EXPECT_EQ (module->riffer.generation.baseVelocity, 111);

    // A stop asked for before the player's next block cancels the start.
    set (riffPlayRow, 1.0f);
    set (riffPlayRow, 0.0f);
    render (512);
    EXPECT_FALSE (module->riffer.isPlaying());
}

TEST_F (WiringTest, RiffSavedAndLoadedRoundTripsThroughTheRiffer)
{
    const auto library = LocalAppInfo::getInstance().getRiffFolder();
    ASSERT_TRUE (library.createDirectory());
    auto& riffer = module->riffer;
    // The trailing asterisks are removed on loading, so the riff is called "Lead" and its file is
    // found under that name.
    riffer.loadRiffFromXml (oneNoteRiff ("Lead**", library.getFullPathName()).get(), ".griff");
    EXPECT_EQ (riffer.getRiff().name, "Lead");
    ASSERT_TRUE (riffer.saveRiffFile (riffer.getRiff()));
    const auto file = KSRiffFile::riffFileIn (library.getFullPathName(), "Lead");
    ASSERT_TRUE (file.existsAsFile());

    // An edit leaves history; the next load starts a fresh one.
    auto& edit = *riffer.getEditManager();
    // The edit exists to fill the undo history; without it the check after the next load would
    // prove nothing.
    edit.beginTransaction ("Velocity", true);
    edit.setNoteVelocity (riffer.getRiff().getTrack (RiffLimits::firstStringTrack).notes[0], 50);
    ASSERT_TRUE (edit.canUndo());
    int rangeCalls = 0;
    // Counts just the calls with an empty range, 0 to 0, which is how the load reports that the
    // old selection is gone.
    edit.setRangeCallback ([&rangeCalls] (int begin, int end) { rangeCalls += begin == 0 && end == 0 ? 1 : 0; });

    // Null XML is accepted and gives an empty riff called "Untitled". The edit manager itself
    // stays, so the reference taken above is still good.
    riffer.loadRiffFromXml (nullptr, ".griff");
    EXPECT_FALSE (edit.canUndo());
    EXPECT_EQ (rangeCalls, 1);
    // The callback refers to a local counter, so it must be removed before this test ends and the
    // module outlives it.
    edit.setRangeCallback (nullptr);
    EXPECT_EQ (riffer.getRiff().name, "Untitled");
    EXPECT_TRUE (riffer.getRiff().isTrackEmpty (RiffLimits::firstStringTrack));
    EXPECT_TRUE (riffer.exportToFile (0).isEmpty()) << "an empty riff exports nothing";

    const auto parsed = juce::XmlDocument::parse (file);
    ASSERT_NE (parsed, nullptr);
    // The riff was emptied in between, so the note found below must have come from the file.
    riffer.loadRiffFromXml (parsed.get(), file.getFileExtension());
    // The file carries no name of its own: the browser names the riff after it.
    EXPECT_EQ (riffer.getRiff().extension, ".griff");
    const auto& notes = riffer.getRiff().getTrack (RiffLimits::firstStringTrack).notes;
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0]->begin, 0);
}

TEST_F (WiringTest, MidiExportHoldsTheNewestListsWithEachStringOnItsChannel)
{
    // No block runs here: the generator's lists are only handed over, never
    // taken by the player, and the export must still find them.
    auto& riffer = module->riffer;
    riffer.setExportMode (2);
    riffer.loadRiffFromXml (oneNoteRiff ("Lead", LocalAppInfo::getInstance().getRiffFolder().getFullPathName()).get(),
                            ".griff");

    juce::MidiMessageSequence track;
    // The export is repeated until it contains note 45. A file without it was written from lists
    // that do not hold the loaded riff's note yet.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (std::chrono::steady_clock::now() < until)
    {
        // Until the generator's first lists arrive there is nothing to write.
        const auto path = riffer.exportToFile (0);
        if (path.isEmpty())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }
        juce::FileInputStream in { juce::File (path) };
        juce::MidiFile midi;
        ASSERT_TRUE (midi.readFrom (in));
        // Copied, because the MIDI file that owns the track ends with this pass of the loop.
        track = *midi.getTrack (0);
        const bool found = std::any_of (track.begin(), track.end(), [] (const auto* e) {
            return e->message.isNoteOn() && e->message.getNoteNumber() == 45;
        });
        if (found)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    bool note = false;
    for (const auto* e : track)
        if (e->message.isNoteOnOrOff())
        {
            if (e->message.getNoteNumber() == 45)
            {
                note = true;
                // The list stores channels counted from 0, while JUCE counts from 1 to 16.
                EXPECT_EQ (e->message.getChannel(), list->midiGuitarChannels[0] + 1);
            }
            else
            {
                EXPECT_EQ (e->message.getChannel(), 1) << "key switches stay on channel 1";
            }
        }
    // Also catches the deadline passing without an export that held the note.
    EXPECT_TRUE (note);
    EXPECT_TRUE (riffer.exportToFile (2).isEmpty()) << "only MIDI (0) and WAV (1) exports exist";
}

TEST_F (WiringTest, PatternChosenOffTheMessageThreadIsPublishedByTheTimerWork)
{
    list->prepared = 1;
    list->chordSlots[0] = voiced (4, 0, 0);
    list->strumPatterns[0].steps = { { 72, 100, 0, 0 } };
    // Two steps against one in slot 0, so the step count tells which pattern is playing.
    list->strumPatterns[3].steps = { { 76, 100, 0, 0 }, { 72, 100, 2, 2 } };
    set (411, 0.0f);
    set (seqPlayRow, 1.0f);
    render (4410);
    ASSERT_NE (module->sequencer.getPlayingPattern(), nullptr);
    EXPECT_EQ (module->sequencer.getPlayingPattern()->steps.size(), 1u);

    // The pattern row set on another thread, as a pattern key does on the audio thread.
    std::thread ([this] { set (411, 3.0f); }).join();
    // Off the message thread the change is merely noted as pending. Running the pending work by
    // hand takes the place of the timer, and later blocks then pick the new pattern up.
    ASSERT_TRUE (list->hasPendingStructuralWork());
    list->runPendingStructuralWork();
    render (44100);
    ASSERT_NE (module->sequencer.getPlayingPattern(), nullptr);
    EXPECT_EQ (module->sequencer.getPlayingPattern()->steps.size(), 2u);
}

TEST_F (WiringTest, StrumPathAllocatesNothing)
{
    // Real voices are needed so that the count covers starting and rendering them, not just the
    // strummer's own work.
    soundRealVoices();
    list->prepared = 1;
    list->chordSlots[2] = voiced (9, 0, 0);
    set (strumModeRow, 1.0f);
    // Warm-up: anything built lazily on first use.
    on (72, 100);
    render (4410);
    off (72);

    int mostVoices = 0;
    // Three rounds of choosing a chord, strumming and releasing are measured. renderReserved takes
    // the place of render here so that the fixture's records do not add heap calls.
    const auto heapCalls = enginetest::heapCallsOnAudioThread ([&]
    {
        for (int round = 0; round < 3; ++round)
        {
            on (36 + 2, 100);
            off (36 + 2);
            on (76, 90);
            renderReserved (4410);
            mostVoices = std::max (mostVoices, engine.activeVoiceCount.load());
            off (76);
            renderReserved (64);
        }
    });
    EXPECT_EQ (heapCalls, 0u);
    // Guards against an empty success, since a strum that sounded nothing would allocate nothing
    // either.
    EXPECT_GT (mostVoices, 2) << "the strum sounded real voices";
}

TEST_F (WiringTest, NextAndPreviousPatternsStepThroughTheList)
{
    const auto patterns = folder ("Patterns");
    auto& presets = *list->strumPatternPresets;
    for (int i = 0; i < 3; ++i)
    {
        KSStrumSeqPattern p;
        p.location = patterns.getFullPathName();
        p.name = "P" + juce::String (i);
        // Each file gets its own key, 72 to 74, so the loaded note identifies the file it came
        // from.
        p.steps = { { 72 + i, 100, 0, 0 } };
        ASSERT_TRUE (KSStrumPatternFile::writeFile (KSStrumPatternFile::fileFor (p), p));
    }
    // Set after the files are written, so they are there to be found when the folder is listed.
    presets.setRootFolder (patterns.getFullPathName());
    // Slot 2 is the chosen one, so stepping must load into that slot.
    set (411, 2.0f);
    const auto note = [this] { return list->strumPatterns[2].steps.empty() ? -1 : list->strumPatterns[2].steps[0].note; };

    struct Step
    {
        bool next;
        int index, note;
    };
    // The first step forward lands on entry 0, as nothing is chosen yet. The list wraps both ways:
    // from 2 forward to 0, and from 0 back to 2.
    const Step steps[] = { { true, 0, 72 }, { true, 1, 73 }, { true, 2, 74 }, { true, 0, 72 }, { false, 2, 74 }, { false, 1, 73 } };
    for (const auto& step : steps)
    {
        ASSERT_TRUE (step.next ? list->loadNextStrumPattern() : list->loadPreviousStrumPattern());
        EXPECT_EQ (presets.getCurrentIndex(), step.index);
        EXPECT_EQ (note(), step.note);
        EXPECT_EQ (list->strumPatterns[2].name, "P" + juce::String (step.index));
    }
}

TEST_F (WiringTest, RestoredStateReturnsTheArticulationToSustainAtTheNextBlock)
{
    on (26); // palm mute
    off (26);
    ASSERT_EQ (module->getArticulation(), 98);
    // The state is saved while articulation 98 is in force, yet restoring it must lead back to 96
    // and not to 98.
    const auto state = list->createStateXml();
    list->restoreStateXml (state.get());
    // The return happens inside a block, so a short one is rendered before the check.
    render (16);
    EXPECT_EQ (module->getArticulation(), 96);
}

TEST_F (WiringTest, DestroyedModuleLeavesNoClockListed)
{
    list->chordSlots[0] = voiced (4, 0, 0);
    set (strumModeRow, 1.0f);
    on (72, 100); // the strummer's clock is asked for, not yet listed
    // The engine outlives the module. The waiting request must be withdrawn on destruction, or the
    // next block would list a clock belonging to a destroyed object.
    module.reset();
    render (512);
    EXPECT_EQ (engine.clockCount(), 0);
}
