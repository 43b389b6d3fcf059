/*
 * Builds state chunks and documents by hand, feeds them to the processor and compares the rows,
 * the engine and the riff with what a restore should leave. A chunk passes through parseStateChunk
 * to become a document, and the document is then applied to the list. Loading a sub-instrument
 * finishes later on another thread, so tests wait for it before they look at the engine's name or
 * save again.
 */
#include "tests/params/DispatchFixture.h"
#include "tests/support/Zuno3ProcessorAccess.h"

#include <set>

namespace
{
    // Lays out the marker, a 32-bit length and the text with its closing zero. A storedLength of
    // zero or more is written in place of the real one, to build chunks whose header does not
    // match their text.
    juce::MemoryBlock chunk (const juce::String& text, int storedLength = -1)
    {
        juce::MemoryBlock block;
        block.append ("VC2!", 4);
        const auto utf8 = text.toRawUTF8();
        const auto length = (juce::uint32) (storedLength < 0 ? (int) strlen (utf8) : storedLength);
        // The length is stored little-endian whatever the machine's own byte order is.
        const auto le = juce::ByteOrder::swapIfBigEndian (length);
        block.append (&le, 4);
        block.append (utf8, strlen (utf8) + 1);
        return block;
    }

    // Wraps the children in the root element that a state must have; rootAttributes are put inside
    // its opening tag.
    juce::String stateWith (const juce::String& children, const juce::String& rootAttributes = {})
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><KEG_STATE " + rootAttributes + ">" + children
               + "</KEG_STATE>";
    }

    // Puts both strings in unescaped, so callers must pass text that is valid inside an XML
    // attribute.
    juce::String parameter (const juce::String& name, const juce::String& value)
    {
        return "<Parameter Name=\"" + name + "\" Value=\"" + value + "\"/>";
    }
}

TEST_F (DispatchTest, ChunksThatAreNotStatesAreRefused)
{
    const auto good = chunk (stateWith (parameter ("M-Master Vol", "0.5")));
    // A size of -1 means the real size of the data; any other value is passed on as it is, even
    // where it does not match.
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
        int size;
        bool accepted;
    };
    std::vector<Case> cases;
    cases.push_back ({ "a whole state", good, (int) good.getSize(), true });
    // Eight bytes are just the marker and the length, with no text behind them.
    cases.push_back ({ "eight bytes", good, 8, false });
    cases.push_back ({ "empty", good, 0, false });
    cases.push_back ({ "stored length 0", chunk (stateWith ({}), 0), -1, false });
    cases.push_back ({ "stored length past the chunk reads what is there", chunk (stateWith ({}), 100000), -1, true });
    // Works on a copy with its first byte changed, so everything but the marker stays valid.
    cases.push_back ({ "another plug-in's magic", [] { auto b = chunk (stateWith ({})); b[0] = 'X'; return b; }(), -1, false });
    cases.push_back ({ "not XML", chunk ("this is not xml"), -1, false });
    // Every plug-in of the framework writes this wrapper: another's chunk parses.
    cases.push_back ({ "another plug-in's document",
                       chunk ("<OTHER_STATE><Control ID=\"2\" Parameter=\"M-Pan\"/>" + parameter ("M-Master Vol", "0.1")
                              + "<Riff Ver=\"2.1\" Measures=\"1\" Name=\"Theirs\"/></OTHER_STATE>"),
                       -1, false });
    // Thirty bytes leave 22 of text after the header, which ends inside the XML declaration.
    cases.push_back ({ "cut in the middle of the text", good, 30, false });
    {
        // Makes 100000 open elements, about 1.1 million characters. A parser that calls itself for
        // each level would run out of stack on it.
        std::string deep;
        for (int i = 0; i < 100000; ++i)
            deep += "<KEG_STATE>";
        cases.push_back ({ "nested past what a parser's stack holds", chunk (juce::String (deep)), -1, false });
    }
    // Claims more bytes than the buffer has, so it has to be refused from the size alone, before
    // any data is read.
    cases.push_back ({ "oversized", good, Zuno3AudioProcessor::maxStateBytes + 1, false });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int size = c.size < 0 ? (int) c.data.getSize() : c.size;
        const auto parsed = Zuno3AudioProcessor::parseStateChunk (c.data.getData(), size);
        EXPECT_EQ (parsed != nullptr, c.accepted);
    }

    // A refused chunk changes nothing at all.
    set (2, 0.7f);
    // The volume was moved off its default first, so a reset to defaults would show up as a
    // difference too.
    juce::MemoryBlock before;
    processor.getStateInformation (before);
    // Skips the accepted entries and the one whose size goes past its buffer, and sends the rest
    // through the host's own entry point.
    for (const auto& c : cases)
        if (! c.accepted && c.size <= (int) c.data.getSize())
            processor.setStateInformation (c.data.getData(), c.size < 0 ? (int) c.data.getSize() : c.size);
    juce::MemoryBlock after;
    processor.getStateInformation (after);
    EXPECT_EQ (after, before);
}

// A state is outside input: whatever it says, each row gets a value it can hold.
TEST_F (DispatchTest, StateValuesAreClampedToTheirRowsAndNonFiniteOnesTakeTheDefault)
{
    struct Case
    {
        const char* name;
        const char* text;
        int index;
        float expected;
    };
    // A finite number goes to the nearest end of the row: 1e30 becomes 2 for the master volume and
    // -7 becomes 0. Text that is no finite number takes the default instead, and 1e999 belongs
    // there, being too large for a float.
    const Case cases[] = {
        { "M-Master Vol", "1e30", 2, 2.0f },  { "M-Mic 1 Vol", "-7", 0, 0.0f },      { "M-Mic 2 Vol", "nan", 1, 0.3f },
        { "M-Pan", "inf", 3, 0.0f },          { "M-Doubling Wid", "-inf", 8, 15.0f }, { "M-Capo", "1e12", 15, 11.0f },
        { "S-Strum Time", "-3e9", 20, 1.0f },  { "S-Hum ST All", "NaN", 25, 0.0f },   { "M-Doubling Tog", "1e30", 9, 1.0f },
        { "M-Fret Sound", "nan", 13, 1.0f },  { "M-Fx Gain", "1e999", 11, 1.0f },
    };
    juce::String children;
    for (const auto& c : cases)
    {
        // Moves each row away from the expected value first, so a restore that did nothing fails.
        // Row 9 is a switch, and its off value is -1.
        set (c.index, c.index == 9 ? -1.0f : 0.5f);
        children += parameter (c.name, c.text);
    }
    const auto block = chunk (stateWith (children));
    processor.setStateInformation (block.getData(), (int) block.getSize());
    for (const auto& c : cases)
        EXPECT_EQ (get (c.index), c.expected) << c.name << " = " << c.text;
}

TEST_F (DispatchTest, TheChunkIsTheStateDocumentInTheBinaryWrapper)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (memcmp (block.getData(), "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    // The nine bytes besides the text are four for the marker, four for the length and one for the
    // closing zero, which the stored length leaves out.
    EXPECT_EQ (length + 9, block.getSize());
    const auto xml = Zuno3AudioProcessor::parseStateChunk (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "KEG_STATE");
    EXPECT_EQ (xml->getChildByName ("DBName")->getStringAttribute ("Value"),
               Zuno3ProcessorAccess::engine (processor).name);

    // Three velocity layers of a new instance.
    std::vector<int> layers;
    for (auto* layer : xml->getChildWithTagNameIterator ("Layer"))
        layers.push_back (layer->getIntAttribute ("Value"));
    // The layers are written from the highest threshold to the lowest, and the order is part of
    // the check.
    EXPECT_EQ (layers, (std::vector<int> { 95, 63, 31 }));
}

TEST_F (DispatchTest, ValueTextsUseSixDigitsOrNames)
{
    struct Case
    {
        int index;
        float value;
        const char* text;
    };
    // Rows with named choices give the name, and an amp type can be negative and still have one.
    const Case cases[] = {
        { 0, 0.6f, "0.6" },     { 52, -18.0f, "-18" },       { 20, 29.0f, "29" },       { 72, 20000.0f, "20000" },
        { 203, 9.0f, "Mesa Double" }, { 203, -3.0f, "57 Tweed" }, { 305, 1.0f, "DI" }, { 289, 2.0f, "1x12-65D" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (list().formatParameterValue (c.index, c.value), c.text) << c.index;

    struct Read
    {
        const char* text;
        float value;
    };
    // Reading takes a number or a name. The text 2 reads as 0 here; it is not limited to 1, the
    // nearest valid choice.
    for (const auto& r : { Read { "1", 1.0f }, Read { "DI", 1.0f }, Read { "2", 0.0f }, Read { "Mono", 0.0f } })
    {
        juce::XmlElement e ("Parameter");
        e.setAttribute ("Value", r.text);
        EXPECT_EQ (list().readParameterValue (e, 305), r.value) << r.text;
    }
}

// One document holds several special cases at once, along with entries that must be ignored, and
// each expectation below belongs to one of them.
TEST_F (DispatchTest, RestoreFollowsTheStateRules)
{
    // The document holds no riff metronome value, so 55 must give way to the default of 100.
    list().riffMetronomeVelocity = 55;
    const auto name = Zuno3ProcessorAccess::engine (processor).name.get();
    const auto state = stateWith (parameter ("S-Transpose", "5") + parameter ("m-master vol", "0.25")
                                      + parameter ("Sound Mode", "DI") + parameter ("AMP-Type-Index", "Jazz 120")
                                      + "<Control ID=\"20\" Parameter=\"m-master vol\"/>"
                                      + "<Control ID=\"21\" Parameter=\"M-Pan\"/>"
                                      + "<Control ID=\"22\" Parameter=\"Max Voices\"/>"
                                      + "<Layer ID=\"4\" Value=\"1\"/><Layer ID=\"2\" Value=\"70\"/>"
                                      + "<DBName Value=\"../x\"/>");
    const auto block = chunk (state);
    processor.setStateInformation (block.getData(), (int) block.getSize());

    // The document says 5, but a restore starts with the transposition centred.
    EXPECT_EQ (get (29), 0.0f);
    // Parameter names match without regard to case, unlike the control names checked further down.
    EXPECT_FLOAT_EQ (get (2), 0.25f);
    EXPECT_EQ (get (305), 1.0f);
    EXPECT_EQ (get (203), 3.0f);
    EXPECT_EQ (list().riffMetronomeVelocity, 100);
    // Control IDs count from one and the map from zero, so ID 20 is entry 19.
    EXPECT_EQ (list().controllerMap[19], -1) << "control names match exactly";
    EXPECT_EQ (list().controllerMap[20], 3);
    EXPECT_EQ (list().controllerMap[21], -1) << "rows above 330 cannot be learned";
    EXPECT_EQ (list().controllerMap[5], -1) << "the restored map replaces the old one";
    // Layer 2 replaces the second threshold. ID 4 is outside the three layers and is ignored, and
    // the layers not mentioned have their usual values.
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).velocityThresholds.toVector(),
               (std::vector<int32_t> { 95, 70, 31 }));
    // A restore runs through many changes but must not count as an edit by the user.
    EXPECT_FALSE (list().isModified());

    // The choice of sub-instrument is only settled once the load has ended.
    processor.waitForLoadToFinish();
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).name, name)
        << "an unknown sub-instrument keeps the current one";

    // An older state names the metronome by parameter.
    const auto older = chunk (stateWith (parameter ("R-Metronome Vel", "64")));
    processor.setStateInformation (older.getData(), (int) older.getSize());
    EXPECT_EQ (list().riffMetronomeVelocity, 64);
    processor.waitForLoadToFinish();
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).name, name) << "no sub-instrument named keeps the current one";
}

// Rows that push values into others when they change (the pattern slot into the
// sequencer's quantize and meter, the chord into its page, doubling into the voice
// count), pattern elements that select their slot, chord slots and their rows:
// whatever order a document lists them in and however they disagree, the stored
// values come back, and the state read back restores to itself.
TEST_F (DispatchTest, StoredValuesWinWhateverTheDocumentOrder)
{
    const juce::String slotOne = "<Pattern ID=\"1\" Time-Signature=\"3/4\" Quantize=\"1/1\" BPM=\"120\" Name=\"\"/>";
    const juce::String slotFour = "<Pattern ID=\"4\" Time-Signature=\"4/4\" Quantize=\"1/32\" BPM=\"90\" Name=\"\"/>";
    // Chord 16 as D major in its second position, with the frets of the first.
    const juce::String chordSixteen = "<Chords><Chord ID=\"16\" Root=\"D\" Type=\"Maj\" Pos=\"2\">"
                                      "<String ID=\"4\" Fret=\"0\"/><String ID=\"3\" Fret=\"2\"/>"
                                      "<String ID=\"2\" Fret=\"3\"/><String ID=\"1\" Fret=\"2\"/></Chord></Chords>";
    // The pairs hold a row's index and the value it must have after the restore.
    struct Case
    {
        const char* what;
        juce::String children;
        std::vector<std::pair<int, float>> expected;
    };
    // Chord ID 16 is slot 15, so its rows are 15 above those of the first slot: root 332 + 15 =
    // 347, type 357 + 15 = 372, position 382 + 15 = 397. Positions count from one in the document
    // and from zero in the row, so Pos 2 becomes 1 unless the position row says otherwise.
    const Case cases[] = {
        { "a slot whose header disagrees with the sequencer's rows, in the order states are written",
          slotOne + parameter ("S-SEQ Quantize", "2") + parameter ("S-SEQ Time Sig", "4")
              + parameter ("S-Pattern Index", "0"),
          { { 32, 2.0f }, { 33, 4.0f }, { 411, 0.0f } } },
        { "the pattern slots after the rows",
          parameter ("S-SEQ Quantize", "3") + parameter ("S-SEQ Time Sig", "3") + parameter ("S-Pattern Index", "0")
              + slotOne + slotFour,
          { { 32, 3.0f }, { 33, 3.0f }, { 411, 0.0f } } },
        { "the chord page before the chord",
          parameter ("S-Chord Mode", "0") + parameter ("S-Chord Page", "1") + parameter ("S-Chord Index", "3"),
          { { 409, 3.0f }, { 410, 1.0f } } },
        { "a chord slot whose position row says another position",
          chordSixteen + parameter ("S-Chord Pos 16", "0"),
          { { 397, 0.0f }, { 372, 0.0f } } },
        { "a chord slot without its rows", chordSixteen, { { 397, 1.0f }, { 347, 2.0f } } },
        { "the voice count before doubling",
          parameter ("Max Voices", "64") + parameter ("M-Doubling Tog", "1"),
          { { 420, 64.0f }, { 9, 1.0f } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Turns doubling off before each entry, so that the last one really switches it on and its
        // effect on the voice count can appear.
        set (9, -1.0f);
        const auto block = chunk (stateWith (c.children));
        processor.setStateInformation (block.getData(), (int) block.getSize());
        processor.waitForLoadToFinish();
        for (const auto& [index, value] : c.expected)
        {
            EXPECT_EQ (get (index), value) << list().getParameter (index)->name;
        }

        // Saves, restores and saves again. Equal bytes show that a restore settles in one pass; a
        // value pushed aside during the restore would make the second save differ.
        juce::MemoryBlock first, second;
        processor.getStateInformation (first);
        processor.setStateInformation (first.getData(), (int) first.getSize());
        processor.waitForLoadToFinish();
        processor.getStateInformation (second);
        EXPECT_TRUE (first == second) << "the state read back restores to another state";
    }
}

TEST_F (DispatchTest, AKnownSubInstrumentIsSelected)
{
    // The document names nothing but the sub-instrument, so the name expected below can only come
    // from this element.
    const auto block = chunk (stateWith ("<DBName Value=\"ZUNOBg\"/>"));
    processor.setStateInformation (block.getData(), (int) block.getSize());
    processor.waitForLoadToFinish();
    EXPECT_EQ (Zuno3ProcessorAccess::engine (processor).name, "ZUNOBg");
}

TEST_F (DispatchTest, StateFilesRoundTripAndReportFailure)
{
    const auto file = home.folder().getChildFile ("state.zunostate");
    set (0, 1.25f);
    ASSERT_TRUE (processor.saveStateToFile (file.getFullPathName()));
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));

    // Moves the row away from the saved value, so that the file has to bring 1.25 back.
    set (0, 0.5f);
    EXPECT_TRUE (processor.loadStateFromFile (file.getFullPathName()));
    EXPECT_FLOAT_EQ (get (0), 1.25f);

    const auto junk = home.folder().getChildFile ("junk.zunostate");
    junk.replaceWithText ("not a state");
    // Marks the state before the failing load; this value must still be there afterwards.
    set (0, 0.5f);
    EXPECT_FALSE (processor.loadStateFromFile (junk.getFullPathName()));
    EXPECT_FLOAT_EQ (get (0), 0.5f);

    // A folder where the file should go: the write fails and says so.
    const auto blocked = home.folder().getChildFile ("blocked");
    ASSERT_TRUE (blocked.createDirectory());
    EXPECT_FALSE (processor.saveStateToFile (blocked.getFullPathName()));
    // A path that is not absolute is refused, where it might otherwise depend on the working
    // folder.
    EXPECT_FALSE (processor.saveStateToFile ("relative/path"));
}

// Every saved row, hosted or not, away from its default and back through the document.
TEST_F (DispatchTest, EveryRowSurvivesTheStateDocument)
{
    for (int i = 0; i < KFGParameterList::numParameters; ++i)
    {
        const auto* entry = list().getParameter (i);
        const bool isBool = entry->typeCode == KSParam::typeBool;
        // Takes the upper end of the row, or the lower one where the default is already at the
        // top, so the value differs from the default.
        float value = entry->defaultValue == entry->maxValue ? entry->minValue : entry->maxValue;
        // Switches use -1 and 1 here instead of the ends of their range.
        if (isBool)
            value = entry->defaultValue > 0.5f ? -1.0f : 1.0f;
        // A row may push a value into others, so the comparison below uses what each row holds in
        // the end and not what was set here.
        set (i, value);
    }
    const auto state = list().createStateXml();

    Zuno3AudioProcessor second;
    second.waitForThreadToExit (-1);
    second.prepareToPlay (44100.0, 512);
    // Restores from the document directly, without the binary wrapper, into a processor that still
    // has its own defaults.
    Zuno3ProcessorAccess::parameterList (second).restoreStateXml (state.get());

    // Rows the restore sets on purpose: the bender and the transposition start
    // centred. The riffer was left playing: the state holds the play mode and
    // auto legato it parked, which come back live when it stops.
    const std::set<int> reset { 16, 29, 414 };
    set (414, -1.0f);
    for (int i = 0; i < KFGParameterList::numParameters; ++i)
    {
        // The skipped rows are left out of both comparisons, the live one and the one between
        // documents.
        if (reset.count (i) == 0)
        {
            EXPECT_EQ (Zuno3ProcessorAccess::parameterList (second).getParameterValue (i), get (i))
                << i << " " << list().getParameter (i)->name;
        }
    }
    // Comparing a second document as well covers the written text, which could differ even where
    // the live values agree.
    const auto again = Zuno3ProcessorAccess::parameterList (second).createStateXml();
    for (auto* p : state->getChildWithTagNameIterator ("Parameter"))
    {
        const int i = p->getIntAttribute ("Index");
        auto* restored = again->getChildByAttribute ("Index", juce::String (i));
        ASSERT_NE (restored, nullptr) << i;
        if (reset.count (i) == 0)
        {
            EXPECT_EQ (restored->getStringAttribute ("Value"), p->getStringAttribute ("Value")) << i;
        }
    }
}

TEST_F (DispatchTest, TheRiffTravelsWithTheState)
{
    // This refers to the riffer in the live control module, so edits through it change what the
    // next state document contains.
    auto& riffer = Zuno3ProcessorAccess::controlModule (processor).riffer;
    struct Case
    {
        const char* name;
        const char* written;
    };
    // Trailing asterisks are dropped from the name on writing, and a name that has nothing else
    // left becomes Untitled.
    for (const auto& c : { Case { "Intro**", "Intro" }, Case { "*", "Untitled" }, Case { "Verse", "Verse" } })
    {
        riffer.getRiff().name = c.name;
        const auto state = list().createStateXml();
        auto* riff = state->getChildByName ("Riff");
        ASSERT_NE (riff, nullptr);
        EXPECT_EQ (riff->getStringAttribute ("Name"), c.written);
    }

    riffer.getRiff().tempo = 97.0f;
    const auto state = list().createStateXml();
    // The tempo changes after the document was taken, so 97 can only come back from the document.
    riffer.getRiff().tempo = 120.0f;
    list().restoreStateXml (state.get());
    EXPECT_FLOAT_EQ (riffer.getRiff().tempo, 97.0f);

    // Edits its file does not hold stay unsaved across a save and restore;
    // a saved riff, and a state written before the mark existed, restore saved.
    for (const bool saved : { false, true })
    {
        riffer.getRiff().setSaved (saved, true);
        const auto marked = list().createStateXml();
        // Only the unsaved case is written; a saved riff has no such attribute at all.
        EXPECT_EQ (marked->getChildByName ("Riff")->hasAttribute ("Unsaved"), ! saved);
        list().restoreStateXml (marked.get());
        EXPECT_EQ (riffer.getRiff().saved, saved);
        // Nowhere in the new history is the restored riff its file's.
        riffer.getEditManager()->updateModifiedState();
        EXPECT_EQ (riffer.getRiff().saved, saved);
    }
    // Uses the document from before the loop, now without the mark, which must read as saved.
    state->getChildByName ("Riff")->removeAttribute ("Unsaved");
    list().restoreStateXml (state.get());
    EXPECT_TRUE (riffer.getRiff().saved);

    // Without a riff the document becomes an empty one.
    const auto noRiff = juce::parseXML ("<KEG_STATE/>");
    // The tempo was 97 from the last restore, so reading 120 shows that the old riff was replaced
    // and not just renamed.
    list().restoreStateXml (noRiff.get());
    EXPECT_EQ (riffer.getRiff().name, "Untitled");
    EXPECT_FLOAT_EQ (riffer.getRiff().tempo, 120.0f);
}
