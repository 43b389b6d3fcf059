/*
 * Checks the files of the generated factory library themselves: that they survive reading and
 * writing, that together they cover the features of the riff, pattern and chord models, and that
 * presets do what their names say. The fixture tests each generate a library of their own and read
 * it through the program's readers or preset managers, so a failure points either at the generator
 * or at a reader. The coverage tests collect the values they meet in sets and counters over a
 * whole folder and judge them once at the end, so one file may lack what another supplies. The
 * last test stands apart: it starts the built generator program as a child process and looks at
 * its output and its log.
 */
#include "tests/tools/FactoryFixture.h"

#include "base/AmpVocabulary.h"
#include "base/ChordTables.h"
#include "base/KSLogFile.h"
#include "base/MusicalVocabulary.h"
#include "engine/KSChordBankFile.h"
#include "engine/KSStrumPatternFile.h"
#include "presets/GlobalPresetRules.h"
#include "presets/KSPresetRating.h"
#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"
#include "tests/riffer/RifferFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <set>

namespace
{
    // A file as its writer writes its element, with the rating it was given.
    juce::String writtenAgain (juce::XmlElement& element, const juce::File& file)
    {
        // The rating is fetched from the file through KSPresetRating and set on the element built
        // from the loaded slot or bank. A file without the attribute must not gain one here, or
        // its text would differ from what was written.
        if (file.loadFileAsString().contains ("Rating=\""))
            element.setAttribute ("Rating", KSPresetRating::readStored (file));
        return element.toString();
    }

    // The first line where a text read back differs from the file: what the
    // readers change, for the failure message.
    juce::String firstDifference (const juce::String& again, const juce::String& file)
    {
        const auto a = juce::StringArray::fromLines (again), b = juce::StringArray::fromLines (file);
        for (int i = 0; i < std::max (a.size(), b.size()); ++i)
            if (a[i] != b[i])
                return "line " + juce::String (i + 1) + ": read back as \"" + a[i].trim() + "\", written \""
                    + b[i].trim() + "\"";
        // Texts that differ only in their line endings or in empty lines at the end reach this
        // point, so an empty result does not mean that the texts are equal.
        return {};
    }

    void expectSameText (const juce::String& again, const juce::File& file)
    {
        const auto text = file.loadFileAsString();
        // The comparison is wrapped in EXPECT_TRUE so that a failure shows the one differing line
        // and not two whole files. The difference is worked out only when the check fails.
        EXPECT_TRUE (again == text) << firstDifference (again, text);
    }

    // One claim about the library: the words to print and whether it held. The claim is already
    // worked out when the entry is built, so the collecting has to be finished by then.
    struct Check
    {
        const char* what;
        bool held;
    };

    void expectAll (const std::vector<Check>& checks)
    {
        // EXPECT and not ASSERT, so one run names each claim that fails and not just the first.
        for (const auto& c : checks)
            EXPECT_TRUE (c.held) << c.what;
    }

    // Both ends belong to the range, and values outside it are ignored: {0, 1, 2, 3, 9} covers 0
    // to 3, while {0, 1, 3} does not, because 2 is missing.
    template <typename T>
    bool coversRange (const std::set<T>& s, T first, T last)
    {
        for (T v = first; v <= last; ++v)
            if (s.count (v) == 0)
                return false;
        return true;
    }
}

// Each file loads through the program's own reader and that reader's
// document writes back to the same bytes: nothing in the library is
// something the readers would change or drop.
TEST_F (FactoryLibraryTest, EveryFileReadsBackAsItWasWritten)
{
    ASSERT_EQ (generatorError, "");
    const auto written = runGenerator();
    // The number of presets is exact; the other three are lower limits, so riffs, patterns and
    // banks can be added without a change here. Adding or removing a preset means changing this
    // number and the one in the generator's terminal line, which the last test checks.
    EXPECT_EQ (written.presets, 27);
    EXPECT_GE (written.riffs, 12);
    EXPECT_GE (written.strumPatterns, 16);
    EXPECT_GE (written.chordBanks, 8);

    const auto riffs = filesIn (riffFolder(), "*.griff");
    // filesIn() also searches subfolders, so equal counts mean that no file of this kind lies in
    // the folder beyond those the generator reported.
    EXPECT_EQ (riffs.size(), written.riffs);
    for (const auto& f : riffs)
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        // A new riffer for each file, so nothing left from the riff before can hide a value that
        // this file lacks.
        TestRiffer riffer;
        juce::String error;
        ASSERT_TRUE (RiffXmlReader::readFile (riffer, f, &error)) << error;
        // Riffs do not go through writtenAgain(): a riff that has been read holds its rating in a
        // field of its own.
        expectSameText (KSRiffFile::toFileText (*createRiffXml (riffer.riff)), f);
    }

    const auto patterns = filesIn (patternFolder(), "*.strumseq");
    EXPECT_EQ (patterns.size(), written.strumPatterns);
    for (const auto& f : patterns)
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        KSStrumSeqPattern slot;
        juce::String error;
        ASSERT_TRUE (KSStrumPatternFile::readFile (f, slot, error)) << error;
        // The slot is turned back into XML and given the file's rating, then compared as text, so
        // a changed order or number format counts as a difference too.
        expectSameText (writtenAgain (*KSStrumPatternFile::createXml (slot), f), f);
    }

    const auto banks = filesIn (bankFolder(), "*.chords");
    EXPECT_EQ (banks.size(), written.chordBanks);
    for (const auto& f : banks)
    {
        SCOPED_TRACE (f.getFileName().toStdString());
        KSChordBankHeader header;
        KSChord chords[KSChordBankFile::numSlots];
        bool named[KSChordBankFile::numSlots] = {};
        juce::String error;
        ASSERT_TRUE (KSChordBankFile::readFile (f, header, chords, named, error)) << error;
        // The flags start out false, so a slot that readFile() does not mark counts against the
        // bank: the number of true ones has to equal the number of slots.
        EXPECT_EQ (std::count (std::begin (named), std::end (named), true), KSChordBankFile::numSlots);
        expectSameText (writtenAgain (*KSChordBankFile::createXml (header, chords), f), f);
    }
}

// Read back, the riffs hold every kind of element the riff model has and
// the header fields the browser shows and filters by.
TEST_F (FactoryLibraryTest, RiffsSpanTheRiffModel)
{
    ASSERT_EQ (generatorError, "");
    runGenerator();
    // These sets and the counters below gather over all riffs; no single riff has to show
    // everything.
    std::set<int> types, categories, keys, quantizes, ratings, articulations, legatos, fxTypes, strokes,
        strumArticulations, blockTypes, extensions, alterations, positions, lanes;
    std::set<juce::String> meters;
    int legatoMarks = 0, mutedNotes = 0, mutedStrums = 0, partialStrums = 0, legatoStrums = 0, settingsReleases = 0,
        slashChords = 0, curvePoints = 0, loops = 0, movedLaneSlots = 0;

    for (const auto& f : filesIn (riffFolder(), "*.griff"))
    {
        TestRiffer riffer;
        ASSERT_TRUE (RiffXmlReader::readFile (riffer, f));
        const auto& r = riffer.riff;
        types.insert (r.type);
        categories.insert (r.category);
        keys.insert (r.key);
        quantizes.insert (r.quantize);
        ratings.insert (r.rating);
        meters.insert (r.getTimeSignatureText());
        EXPECT_EQ (r.author, "Kelvane Sound");
        loops += r.loopMode ? 1 : 0;
        // A riff counts once if any of its five lane slots differs from this list. The order
        // matters as well: the same five ids in other places count as moved.
        movedLaneSlots += r.laneControllerId != std::array<int, 5>{ 0, 2, -1, 65, 8 } ? 1 : 0;
        for (const auto& n : r.collectAllNotes())
        {
            mutedNotes += n->muted ? 1 : 0;
            // The notes are sorted by their class: tone notes, then FX notes, and what is neither
            // counts as a legato mark. A new note class would therefore be counted as a legato
            // mark until it gets a branch of its own.
            if (auto* tone = dynamic_cast<const KSRiffToneNote*> (n.get()))
            {
                articulations.insert (tone->articulation);
                legatos.insert (tone->legatoType);
            }
            else if (auto* fx = dynamic_cast<const KSRiffFXNote*> (n.get()))
                fxTypes.insert (fx->fxType);
            else
                ++legatoMarks;
        }
        for (const auto& b : r.getStrumBlocks())
        {
            // The stroke is noted before mute strokes are skipped, so they count towards the
            // strokes but not towards articulations, bounds, legato or releases.
            strokes.insert (b->strumType);
            if (b->isMuteType())
                continue;
            strumArticulations.insert (b->articulation);
            mutedStrums += b->muted ? 1 : 0;
            // A full strum has a lower bound below 0 and an upper bound of 6 or more. Bounds of -1
            // and 6 are full, while 0 and 6 or -1 and 4 count as partial.
            partialStrums += (b->lowerBound >= 0 || b->upperBound < 6) ? 1 : 0;
            legatoStrums += b->legatoType != 0 ? 1 : 0;
            // Articulation 3, the palm mute in the checks below, is left out, so a riff with only
            // palm-muted strums of release type 1 does not satisfy the check.
            settingsReleases += (b->releaseType == 1 && b->articulation != 3) ? 1 : 0;
        }
        for (const auto& c : r.chordBlocks)
        {
            blockTypes.insert (c->chordType);
            extensions.insert (c->extension);
            alterations.insert (c->alteration);
            positions.insert (c->chord.variation);
            slashChords += c->chord.bass != c->chord.root ? 1 : 0;
        }
        // A lane counts only if it exists and holds at least one point; an empty lane does not
        // prove that the controller is used.
        for (int id = 0; id < RiffLimits::numControllerLanes; ++id)
            if (const auto* lane = r.getController (id); lane != nullptr && ! lane->points.empty())
            {
                lanes.insert (id);
                for (const auto& p : lane->points)
                    curvePoints += p->curveType == ControlPoint::curve ? 1 : 0;
            }
    }

    // The sets are ordered, so their first and last entries are the smallest and largest values.
    // Keys below 12 are the major ones and keys from 12 up the minor ones, so one of each is
    // needed. A smallest rating above zero means that no riff is unrated.
    expectAll ({
        { "every riff type (Riff, Fill, ARP, Strum)", coversRange (types, 0, 3) },
        { "ten genres or more", categories.size() >= 10 },
        { "major and minor keys", *keys.begin() < 12 && *keys.rbegin() >= 12 },
        { "four grids or more", quantizes.size() >= 4 },
        { "every riff rated", *ratings.begin() > 0 && ratings.size() >= 3 },
        { "4/4, 3/4 and 6/8", meters.count ("4/4") == 1 && meters.count ("3/4") == 1 && meters.count ("6/8") == 1 },
        { "every articulation on tone notes", coversRange (articulations, 0, 6) },
        { "slides and hammer-ons", coversRange (legatos, 0, 2) },
        { "a legato mark", legatoMarks > 0 },
        { "every noise of the FX track", coversRange (fxTypes, 0, 11) },
        { "a muted note", mutedNotes > 0 },
        { "every stroke (Down, Up, Mute2, Mute1)", coversRange (strokes, 0, 3) },
        { "palm-muted strums", strumArticulations.count (3) == 1 && strumArticulations.size() >= 3 },
        { "a muted strum", mutedStrums > 0 },
        { "partial strums", partialStrums > 0 },
        { "a strum that slides on", legatoStrums > 0 },
        { "a strum released as the settings say", settingsReleases > 0 },
        { "every chord-block type, hand-set frets included", coversRange (blockTypes, 0, 8) },
        { "every extension", coversRange (extensions, 0, 3) },
        { "most alterations", alterations.size() >= 7 },
        { "chords up the neck", positions.size() >= 2 },
        { "a slash chord", slashChords > 0 },
        { "bend, vibrato and the hold pedal", lanes.count (0) == 1 && lanes.count (2) == 1 && lanes.count (65) == 1 },
        { "two more controller lanes", lanes.size() >= 5 },
        { "curved lane segments", curvePoints > 0 },
        { "a loop", loops > 0 },
        { "lanes shown other than the default ones", movedLaneSlots > 0 },
    });
}

// The patterns use every meter and grid the strummer offers, every stroke
// and mute and the single strings, with accents; the banks fill their slots
// with the chords their names promise.
TEST_F (FactoryLibraryTest, PatternsAndBanksSpanWhatTheStrummerPlays)
{
    ASSERT_EQ (generatorError, "");
    runGenerator();
    std::set<int> meters, grids, notes;
    int withoutAccents = 0;
    for (const auto& f : filesIn (patternFolder(), "*.strumseq"))
    {
        KSStrumSeqPattern slot;
        juce::String error;
        ASSERT_TRUE (KSStrumPatternFile::readFile (f, slot, error));
        meters.insert (slot.timeSignature);
        grids.insert (slot.quantize);
        // Made anew for each pattern: accents have to show within one pattern. Steps of 100, 100
        // and 100 leave one entry and count as without accents, while 100 and 80 leave two.
        std::set<int> velocities;
        for (const auto& s : slot.steps)
        {
            notes.insert (s.note);
            velocities.insert (s.velocity);
        }
        withoutAccents += velocities.size() < 2 ? 1 : 0;
    }
    // Compared for equality, not for coverage: a key that no pattern uses fails the check, and so
    // does a step with a note outside this list.
    const std::set<int> strumModeKeys{ 62, 64, 65, 67, 69, 71, 72, 74, 76, 77, 78, 79, 81, 83 };
    expectAll ({
        { "2/4, 3/4, 4/4, 6/8 and the triplet meters", coversRange (meters, 0, 5) },
        { "every grid size", coversRange (grids, 0, 6) },
        { "every stroke, mute and single string", notes == strumModeKeys },
        { "accents in every pattern", withoutAccents == 0 },
    });

    // A bank's file name without its extension, and what must hold for each chord in it. Renaming
    // a bank in the generator means renaming it here, because the file is looked up by this name.
    struct BankRule
    {
        const char* name;
        std::function<bool (const KSChord&)> holds;
    };
    // Makes a rule out of a type name. The inner lambda keeps a copy of the pointer, which is fine
    // for string literals because they last as long as the program.
    const auto typeIs = [] (const char* type) {
        return [type] (const KSChord& c) { return juce::String (ChordTypeNames[c.type]) == type; };
    };
    // Counts the strings at fret 0. An E minor of 0 2 2 0 0 0 has four of them and a highest fret
    // of 2, so it fits Open Chords; 1 3 3 2 1 1 has none, so it can only fit a rule such as that
    // of Barre Chords.
    const auto openStrings = [] (const KSChord& c) { return std::count (std::begin (c.frets), std::end (c.frets), 0); };
    const BankRule rules[] = {
        { "Pop Four Chords", [] (const KSChord& c) { return c.type <= 1; } },
        { "Twelve Bar Blues", typeIs ("7") },
        { "Jazz Two Five One", [] (const KSChord& c) { return c.type == 2 || c.type == 3 || c.type == 4; } },
        { "Minor Key Ballad", [] (const KSChord& c) { return c.type <= 1; } },
        { "Power Chords", typeIs ("5") },
        { "Open Chords",
          [&] (const KSChord& c) { return openStrings (c) > 0 && *std::max_element (c.frets, c.frets + 6) <= 3; } },
        { "Barre Chords", [&] (const KSChord& c) { return openStrings (c) == 0 && c.numPlayedStrings() >= 5; } },
        { "Capo Friendly", [&] (const KSChord& c) { return openStrings (c) > 0; } },
    };
    for (const auto& rule : rules)
    {
        SCOPED_TRACE (rule.name);
        KSChordBankHeader header;
        KSChord chords[KSChordBankFile::numSlots];
        juce::String error;
        ASSERT_TRUE (KSChordBankFile::readFile (bankFolder().getChildFile (juce::String (rule.name) + ".chords"),
                                                header, chords, nullptr, error));
        for (const auto& c : chords)
        {
            // Types from userType up are refused in every bank listed, whatever its own rule says;
            // the rule of Capo Friendly, for one, does not look at the type.
            EXPECT_LT (c.type, KSChord::userType);
            EXPECT_TRUE (rule.holds (c)) << NoteNames[c.root] << ChordTypeNames[c.type] << " @" << c.variation;
        }
    }
}

// The generator writes only into library folders that do not exist: run
// again, it writes nothing and no file changes, also one the user edited.
TEST_F (FactoryLibraryTest, ASecondRunChangesNoFile)
{
    ASSERT_EQ (generatorError, "");
    runGenerator();
    // Stands for a file the user changed. If the tempo text were not found, replace() would leave
    // the file as it was, and the last check of this test would notice.
    const auto edited = riffFolder().getChildFile ("Campfire Strum.griff");
    ASSERT_TRUE (edited.replaceWithText (edited.loadFileAsString().replace ("Tempo=\"96\"", "Tempo=\"90\"")));
    // Taken after the edit, so that the user's version is the one that has to survive the second
    // run.
    const auto before = snapshotLibraries();
    // Keeps the comparison below from passing on nearly empty folders. The smallest library the
    // read-back test accepts, 27 + 12 + 16 + 8 = 63 files, would not be enough.
    ASSERT_GT (before.files.size(), 70u);

    const auto again = runGenerator();
    EXPECT_EQ (again.presets + again.riffs + again.strumPatterns + again.chordBanks, 0);
    // The snapshots hold paths, text and times of change. A file added or removed shows up, and so
    // does one rewritten with the same text if its time has moved.
    EXPECT_TRUE (snapshotLibraries() == before);
    EXPECT_TRUE (edited.loadFileAsString().contains ("Tempo=\"90\""));
}

// Each amp preset plays its head through the cabinet that head comes with,
// the EQ presets shape the sound, every effect preset switches its effect on
// and every global preset loads the sample library its tag names.
TEST_F (FactoryLibraryTest, PresetsAreWhatTheirNamesAndTagsSay)
{
    ASSERT_EQ (generatorError, "");
    runGenerator();
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    processor.prepareToPlay (44100.0, 512);
    auto& list = Zuno3ProcessorAccess::parameterList (processor);
    // Looks the parameter up by name at each call, so it reads the value as the preset loaded last
    // has left it.
    const auto value = [&list] (const char* name) { return list.getParameterValue (list.findParameterIndex (name)); };

    std::set<int> cabinets;
    for (const auto& r : list.ampPresets->getPresetList())
    {
        SCOPED_TRACE (r.name.toStdString());
        ASSERT_TRUE (list.loadAmpPresetFile (r.path));
        const int model = (int) value ("AMP-Type-Index");
        // An amp preset bears the name of its head, so the model index it sets must lead back to
        // that name in the vocabulary table.
        EXPECT_EQ (juce::String (AmpVocabulary::AmpModelNames[(size_t) model]), r.name);
        EXPECT_EQ ((int) value ("AMP-Cabinet Type Index"), AmpVocabulary::AmpHeadOrderToCabinet[(size_t) model]);
        cabinets.insert ((int) value ("AMP-Cabinet Type Index"));
    }
    // The presets together must reach seven different cabinets; the check in the loop alone would
    // also pass with an empty preset list.
    EXPECT_EQ (cabinets.size(), 7u);

    // Indexed by the manager's kind less one, so the order is fixed: kind 1 is the compressor, 2
    // the delay, 3 the EQ and 4 the reverb. The test for kind 3 below relies on the same
    // numbering.
    const char* const switches[] = { "FX-Comp-Toggle", "FX-Delay-Toggle", "FX-EQ-Toggle", "FX-Reverb-Toggle" };
    for (auto* manager : list.effectPresets)
        for (const auto& r : manager->getPresetList())
        {
            SCOPED_TRACE (r.name.toStdString());
            ASSERT_TRUE (list.loadFxPresetFile (r.path, manager->getKind()));
            EXPECT_TRUE (list.isOn (list.findParameterIndex (switches[manager->getKind() - 1])));
            if (manager->getKind() != 3)
                continue;
            // The EQ's working bands, summed, at the low and the high end.
            auto& eq = Zuno3ProcessorAccess::fxModule (processor).eq;
            // The control side builds the loaded bands (its worker would, a moment later).
            while (eq.updateControlSide())
                ;
            // Bands in series multiply their gains, which in decibels is a sum. The frequencies
            // are passed as logarithms to base 10: about 1.78 for 60 Hz and 4 for 10 kHz.
            float lowDb = 0.0f, highDb = 0.0f;
            for (int band : eq.getWorkingBands())
            {
                lowDb += eq.bandMagnitudeDb (band, std::log10 (60.0f));
                highDb += eq.bandMagnitudeDb (band, std::log10 (10000.0f));
            }
            // Each end is made positive before adding, so a cut and a boost do not cancel: -3 dB
            // low and +3 dB high give 6 and pass, where the plain sum would be 0.
            EXPECT_GT (std::abs (lowDb) + std::abs (highDb), 4.0f) << "the EQ changes the sound";
        }

    auto& global = list.getGlobalPresets();
    int named = 0;
    for (const auto& r : global.getPresetList())
    {
        if (r.name == "Default")
            continue;
        SCOPED_TRACE (r.name.toStdString());
        ASSERT_TRUE (global.loadPreset (r.path));
        // The engine's name is read only after the load this preset started has finished; before
        // that it could still be the name of the library loaded earlier.
        processor.waitForLoadToFinish();
        EXPECT_EQ (
            GlobalPresetRules::getLibraryDisplayName (Zuno3ProcessorAccess::engine (processor).name.toStdString()),
            r.lib);
        ++named;
    }
    // Counts the presets that were really checked, so an empty or shortened list cannot pass
    // unseen.
    EXPECT_EQ (named, 10);
}

// The generator's terminal shows one line saying what it wrote; what the
// processor and its loading thread print about their lives (here, with no
// instrument installed, a "Get Inst Dir Error" at every load) goes to the log.
TEST (FactoryGenerator, PrintsOneLineAndLogsTheRest)
{
    // Has to be in place before the child starts and to last until the log has been read at the
    // end.
    TemporaryHome home;
    const auto tool = builtBinaryDir().getChildFile ("tools").getChildFile ("zuno_make_factory_presets");
    ASSERT_TRUE (tool.existsAsFile()) << tool.getFullPathName();
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (tool.getFullPathName(), juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    // The output is read to its end before the wait for the exit. The other way round, a child
    // that fills the pipe would block while the test waits for it.
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    EXPECT_EQ (child.getExitCode(), 0u);
    const auto lines = juce::StringArray::fromLines (output.trimEnd());
    // Both output streams are captured, so a message on the error stream breaks the one-line rule
    // too.
    ASSERT_EQ (lines.size(), 1) << output;
    EXPECT_TRUE (lines[0].startsWith ("27 factory presets, ") && lines[0].endsWith (" chord banks written"))
        << lines[0];

    const auto log = KSLogFile::getFile().loadFileAsString();
    // Each text is looked for anywhere in the log; their order is not checked.
    for (const char* line : { "processor const", "Get Inst Dir Error", "processor dest", "~KSInstrument out" })
        EXPECT_TRUE (log.contains (line)) << line;
}
