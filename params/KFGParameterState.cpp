// The host state: the "KEG_STATE" element, its reader, the value texts of
// parameters and the strum-pattern slot elements.

#include "params/KFGParameterList.h"
#include "params/KSMidiLearn.h"

#include "amp/KSGuitarAmpModule.h"
#include "base/AmpVocabulary.h"
#include "base/ArticulationTables.h"
#include "base/KSPluginControllerAPI.h"
#include "base/KSPluginExtAPI.h"
#include "base/LocalAppInfo.h"
#include "base/MusicalVocabulary.h"
#include "params/KFGLocalCtrlModule.h"
#include "engine/KSChordBankFile.h"
#include "engine/KSInstrument.h"
#include "engine/KSSequencer.h"
#include "engine/KSStrumPatternFile.h"
#include "fx/KSFxModuleV1.h"
#include "riffer/KSRiffFileReader.h"
#include "riffer/KSRiffFileWriter.h"

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

namespace KFGStateDetail
{
    constexpr const char* version = "4.0.1";

    // Compares whole texts, case included, and returns the first match. The caller passes the
    // count because the lists are plain name tables, so count must not exceed the list's length;
    // with a count of 1 just the first name can match.
    template <typename List>
    int indexOfText (const List& list, int count, const juce::String& text)
    {
        for (int i = 0; i < count; ++i)
            if (text == juce::String (list[(size_t) i]))
                return i;
        return -1;
    }

    // The name list a row is written with, if any.
    struct NameList
    {
        // A null pointer here means the row has no names and travels as a number; both the writer
        // and the reader of values branch on it.
        const char* const* names = nullptr;
        int count = 0;
    };

    // formatParameterValue and readParameterValue both take their list from here, so a row's text
    // is looked up in the list it was written from. Adding a row here changes how it is written
    // and read at once.
    NameList namesFor (int index)
    {
        using namespace AmpVocabulary;
        switch (index)
        {
            case 203: return { AmpModelNames.data(), (int) AmpModelNames.size() };
            case 287: case 288: return { MicrophoneNames.data(), (int) MicrophoneNames.size() };
            case 289: return { CabinetNames.data(), (int) CabinetNames.size() };
            case 442: case 443: case 444: case 447: case 449:
                return { PedalModelNames.data(), (int) PedalModelNames.size() };
            default: return {};
        }
    }

    // Looks for ASCII letters alone, which is enough to tell an output's name from an index: "DI"
    // has letters, "1" has none.
    bool containsLetter (const juce::String& text)
    {
        for (auto c : text)
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
                return true;
        return false;
    }

    // A path taken from a state only when it names something that exists.
    bool existing (const juce::String& path)
    {
        return path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).exists();
    }

    // Casting a float outside int's range is undefined, so the value is first limited to plus or
    // minus 1e9, then cut to an int and limited to the list. With a count of 2, 2.9 gives 1, -5
    // gives 0 and NaN gives 0. The count must be at least 1.
    int clampedIndex (float value, int count)
    {
        if (! std::isfinite (value))
            return 0;
        return juce::jlimit (0, count - 1, (int) juce::jlimit (-1.0e9f, 1.0e9f, value));
    }
}

//==============================================================================
juce::String KFGParameterList::formatParameterValue (int index, float value) const
{
    using namespace KFGStateDetail;
    // The output row is written by name too, but its names are a member of the list rather than a
    // constant table, so namesFor cannot supply them.
    if (index == 305)
        return outputNames[clampedIndex (value, outputNames.size())];
    if (const auto list = namesFor (index); list.names != nullptr)
        return list.names[clampedIndex (value, list.count)];

    // Large values switch to exponent form: 1234567 becomes 1.23457e+06, which reads back as
    // 1234570. Rows that need more than six digits do not survive a save exactly.
    std::ostringstream out;
    out << value; // six significant digits, shortest form
    return out.str();
}

// The inverse of formatParameterValue, with the same three cases: the output row, rows with a name
// list, and plain numbers. An element without a "Value" attribute gives empty text, which falls
// through to 0 or to the nearest value the row allows.
float KFGParameterList::readParameterValue (const juce::XmlElement& element, int index) const
{
    using namespace KFGStateDetail;
    const auto text = element.getStringAttribute ("Value");

    if (index == 305)
    {
        // Text without letters is taken as an index: with the two default outputs "1" selects the
        // second, while "7" is outside the list and falls back to the first.
        if (! containsLetter (text))
        {
            const int n = text.getIntValue();
            return n >= 0 && n < outputNames.size() ? (float) n : 0.0f;
        }
        // An unknown name makes indexOf return -1, which becomes the first output.
        return (float) juce::jmax (0, outputNames.indexOf (text));
    }
    if (const auto list = namesFor (index); list.names != nullptr)
    {
        // The name has to match exactly. An unknown one gives the first entry, and a bare number
        // is not taken as an index here, unlike for row 305.
        for (int i = 0; i < list.count; ++i)
            if (text == list.names[i])
                return (float) i;
        return 0.0f;
    }
    // Text that is not a number parses as 0, and the limiting then moves it into the row's range:
    // a row whose minimum is 1 gets 1.
    return valueWithinRow (index, text.getDoubleValue());
}

float KFGParameterList::valueWithinRow (int index, double value) const
{
    const auto* entry = getParameter (index);
    if (entry == nullptr)
        return 0.0f;
    // Bools travel as +1 / -1 (their table ranges are not value ranges).
    if (entry->typeCode == KSParam::typeBool)
    {
        // Exactly 0.5 counts as off, so the -1, 0 and 1 that getParameterValue can give for a bool
        // all come back as the state they stood for.
        const bool on = std::isfinite (value) ? value > 0.5 : entry->defaultValue > 0.5f;
        return on ? 1.0f : -1.0f;
    }
    if (! std::isfinite (value))
        return entry->defaultValue;
    // Written as a negation so that it also catches a NaN bound, for which any comparison is
    // false. jlimit needs ordered bounds, so such a row takes its default.
    if (! (entry->minValue <= entry->maxValue))
        return entry->defaultValue;
    // The limiting happens in double, before the value is narrowed: 1e300 becomes the row's
    // maximum instead of overflowing the float.
    return (float) juce::jlimit ((double) entry->minValue, (double) entry->maxValue, value);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> KFGParameterList::createStrumPatternXml (const KSStrumSeqPattern& pattern)
{
    // Holds the pattern's own content and nothing about where it lives; createStateXml adds the
    // slot's ID, path and name to the element afterwards.
    auto element = std::make_unique<juce::XmlElement> ("Pattern");
    // An index outside its name table gives an empty attribute instead of reading past the table's
    // end.
    auto entry = [] (const char* const* names, int count, int i) {
        return i >= 0 && i < count ? juce::String (names[i]) : juce::String();
    };
    element->setAttribute ("Author", pattern.author);
    element->setAttribute ("Category", entry (GenreNames, 13, pattern.category));
    element->setAttribute ("Time-Signature", entry (TimeSignatureNames, 11, pattern.timeSignature));
    element->setAttribute ("Quantize", entry (NoteValueNames, 7, pattern.quantize));
    element->setAttribute ("BPM", pattern.bpm);
    for (const auto& step : pattern.steps)
    {
        auto* note = element->createNewChildElement ("Note");
        note->setAttribute ("Note", step.note);
        note->setAttribute ("Velocity", step.velocity);
        // Step positions count from 0 in memory and from 1 in the document: a step from 0 to 3 is
        // written as 1 to 4.
        note->setAttribute ("Begin", step.begin + 1);
        note->setAttribute ("End", step.end + 1);
    }
    return element;
}

bool KFGParameterList::applyStrumPatternXml (const juce::XmlElement& element)
{
    auto& slot = currentStrumPattern();
    // The reader works on a copy, so an element refused halfway leaves the slot as it was.
    // Starting from the slot's present content also keeps the name and location that
    // readPatternSection has just put there.
    auto copy = slot;
    juce::String error;
    if (! KSStrumPatternFile::readXml (element, copy, error))
        return false;
    copy.loaded = true;
    slot = std::move (copy);

    // The row gets the value it already holds; the call is made for what setting it sets off, now
    // that the slot has new content. It must follow the move above.
    setParameterValue (seqSyncToggle, getParameterValue (seqSyncToggle));
    if (prepared == 1 && sequencer != nullptr)
        sequencer->publishPattern();
    return true;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> KFGParameterList::createStateXml() const
{
    using namespace KFGStateDetail;
    auto root = std::make_unique<juce::XmlElement> (stateTag);
    root->setAttribute ("Name", globalPresets != nullptr ? globalPresets->getCurrentName() : juce::String());
    root->setAttribute ("Ver", version);
    // The list is used with a count of 1, so whatever number is stored, its first name is written;
    // the restore looks the name up with the same count.
    root->setAttribute ("riffMetronomeSound", MetronomeSoundNames[clampedIndex ((float) riffMetronomeSound, 1)]);
    root->setAttribute ("riffMetronomeVel", riffMetronomeVelocity);

    root->createNewChildElement ("Chord-Path")->setAttribute ("Value", chordBankFolder);

    KSChordBankHeader header;
    header.author = chordBank.author;
    header.category = chordBank.category;
    header.key = chordBank.key;
    // Chord positions are taken from rows 382 to 405, not from the chords themselves, which is why
    // a restore must leave the slots and these rows in agreement.
    int positions[24];
    for (int k = 0; k < 24; ++k)
        positions[k] = getIntValue (chordPositionFirst + k);
    if (auto chords = KSChordBankFile::createXml (header, chordSlots.data(), positions))
    {
        chords->setAttribute ("Path", chordBank.folder);
        chords->setAttribute ("Name", chordBank.name);
        root->addChildElement (chords.release());
    }

    root->createNewChildElement ("Pattern-Path")->setAttribute ("Value", strumPatternFolder);
    // All eight slots are written, with IDs 1 to 8. On reading, each element selects its slot
    // before filling it, so the last one read would stay selected if the stored slot row were not
    // settled afterwards.
    for (size_t slot = 0; slot < strumPatterns.size(); ++slot)
    {
        auto pattern = createStrumPatternXml (strumPatterns[slot]);
        pattern->setAttribute ("ID", (int) slot + 1);
        pattern->setAttribute ("Path", strumPatterns[slot].location);
        pattern->setAttribute ("Name", strumPatterns[slot].name);
        root->addChildElement (pattern.release());
    }

    root->createNewChildElement ("Riff-Path")->setAttribute ("Value", riffPath);
    if (riffer != nullptr)
    {
        // Held until the element is complete, so that the notes and the name, folder and saved
        // mark added below belong to the same riff.
        const std::lock_guard<std::recursive_mutex> lock (riffer->documentMutex);
        if (auto riffElement = createRiffXml (riffer->getRiff()))
        {
            auto name = riffer->getRiff().name;
            // Trailing asterisks are not part of the stored name: "Solo**" is saved as "Solo", and
            // a name made of nothing else ends up as "Untitled".
            while (name.endsWithChar ('*'))
                name = name.dropLastCharacters (1);
            riffElement->setAttribute ("Path", riffer->getRiff().folder);
            riffElement->setAttribute ("Name", name.isEmpty() ? juce::String ("Untitled") : name);
            riffElement->setAttribute ("Ext", riffer->getRiff().extension);
            // Edits not in the riff's file stay marked as such across a restore.
            if (! riffer->getRiff().saved)
                riffElement->setAttribute ("Unsaved", "true");
            root->addChildElement (riffElement.release());
        }
    }
    root->createNewChildElement ("Tab-Path")->setAttribute ("Value", tabFilePath);

    if (engine != nullptr)
        for (size_t i = 0; i < engine->velocityThresholds.size(); ++i)
        {
            auto* layer = root->createNewChildElement ("Layer");
            layer->setAttribute ("ID", (int) i + 1);
            layer->setAttribute ("Value", engine->velocityThresholds[i]);
        }

    // Just the assigned controllers are written, with IDs from 1 and the row's name in place of
    // its index. An absent controller therefore means unassigned, which is why a restore clears
    // the map first.
    for (int c = 0; c < controllerSlots; ++c)
        if (const int p = controllerMap[(size_t) c]; p >= 0 && p < numParameters)
        {
            auto* control = root->createNewChildElement ("Control");
            control->setAttribute ("ID", c + 1);
            control->setAttribute ("Parameter", parameters[(size_t) p]->name);
        }

    // While the riffer plays it parks the user's play mode and auto legato;
    // the state keeps the user's values, not the riffer's.
    const bool riffPlaying = isOn (rifferPlayToggle);
    for (int i = 0; i < numParameters; ++i)
    {
        // Rows not marked for saving are left out here, and readParameterSection ignores them as
        // well if a document mentions one.
        const auto* entry = parameters[(size_t) i];
        if (! entry->savedInState)
            continue;
        juce::String text;
        // Neither of the two parked rows has a name list, so writing the integer directly gives
        // the same form as formatParameterValue would.
        if (riffPlaying && i == playMode)
            text = juce::String (savedPlayMode);
        else if (riffPlaying && i == autoLegato)
            text = juce::String (savedAutoLegato);
        else
            text = formatParameterValue (i, getParameterValue (i));

        auto* parameter = root->createNewChildElement ("Parameter");
        parameter->setAttribute ("Name", entry->name);
        parameter->setAttribute ("Value", text);
        // The reader finds a row by its name, so renaming a row cuts it off from states already
        // saved, whereas this index has no part in the lookup.
        parameter->setAttribute ("Index", i);
    }

    root->createNewChildElement ("DBName")->setAttribute ("Value", engine != nullptr ? engine->name.get() : juce::String());
    root->createNewChildElement ("Tune-Path")->setAttribute ("Value", tunePath);
    root->createNewChildElement ("PresetDirectory")
        ->setAttribute ("PresetDir", globalPresets != nullptr ? globalPresets->getPresetDirectory() : juce::String());
    return root;
}

//==============================================================================
bool KFGParameterList::restoreStateXml (const juce::XmlElement* root)
{
    // Every plug-in of the framework wraps its chunk alike, so another one's
    // state parses too: only our own document may change anything.
    if (root == nullptr || ! root->hasTagName (stateTag))
        return false;

    // Sets applyingPreset, which stays set through all the steps below. They run in a fixed order:
    // sections first, then the stored rows, the chord slots built from those rows, the riff and
    // effects, and finally the instrument.
    beginStateRestore (*root);

    // The sections in document order: some rows push values into others
    // when they change, so the order they are read in is the document's.
    using Reader = void (KFGParameterList::*) (const juce::XmlElement&, StateRestore&);
    // Tags match exactly, and a child with no entry here, such as "PresetDirectory", is passed
    // over. A new section needs its reader listed here.
    static constexpr std::pair<const char*, Reader> readers[] = {
        { "Riff-Path", &KFGParameterList::readRiffPathSection },
        { "Riff", &KFGParameterList::readRiffSection },
        { "Chord-Path", &KFGParameterList::readChordPathSection },
        { "Chords", &KFGParameterList::readChordsSection },
        { "Pattern-Path", &KFGParameterList::readPatternPathSection },
        { "Pattern", &KFGParameterList::readPatternSection },
        { "Tab-Path", &KFGParameterList::readTabPathSection },
        { "Layer", &KFGParameterList::readLayerSection },
        { "Control", &KFGParameterList::readControlSection },
        { "Parameter", &KFGParameterList::readParameterSection },
        { "DBName", &KFGParameterList::readInstrumentSection },
        { "Tune-Path", &KFGParameterList::readTunePathSection },
    };

    // Collects what cannot be applied while the document is still being read. It holds a pointer
    // to the riff element rather than a copy, so the document must stay alive until
    // finishStateRestore is done.
    StateRestore restore;
    for (auto* child : root->getChildIterator())
    {
        const auto tag = child->getTagName();
        for (const auto& [name, reader] : readers)
            if (tag == name)
            {
                (this->*reader) (*child, restore);
                break;
            }
    }

    settleStoredValues (restore.storedValues);
    rebuildChordSlotsFromRows();
    finishStateRestore (restore);
    selectRestoredSubInstrument (restore);

    controller.postEditorMessage (21);
    resetPresetAuthors (*root);

    // Cleared before the riffer is reset, so that the row changes made there see guarded() true
    // again once the plug-in is prepared.
    applyingPreset = false;
    resetRifferAfterLoad();
    return true;
}

void KFGParameterList::beginStateRestore (const juce::XmlElement& root)
{
    using namespace KFGStateDetail;

    // A restore replaces the performance: what the players had scheduled
    // (strum strings, sequence steps, chord auditions) must not go on playing
    // into the restored state once its load ends. The sequencer stops the
    // way its switch stops it; every clock goes at the next block.
    if (isOn (seqPlayToggle))
        setParameterValue (seqPlayToggle, 0.0f);
    if (engine != nullptr)
        engine->stopAllClocks();

    // Raised after the sequencer's switch has been turned off, so that change is still handled as
    // an ordinary one. From here on guarded() is false until restoreStateXml clears the flag.
    applyingPreset = true;
    if (riffer != nullptr && riffer->playing.load())
    {
        riffer->requestedPlaying = false;
        riffer->hostStarted = false;
    }

    if (globalPresets != nullptr)
        globalPresets->setCurrentName (root.getStringAttribute ("Name"));

    // The equaliser and reverb are held back while their rows change one by one;
    // finishStateRestore releases them and rebuilds both from the final values.
    if (fxModule != nullptr)
    {
        fxModule->eq.initialized = false;
        fxModule->reverb.setReady (false);
    }

    // Delay sync starts out on, so a document that does not store the row gets this value rather
    // than the one left over from the previous state.
    getBool (delayBpmSync)->setValue (true);
    parameters[(size_t) delayBpmSync]->markControlsChanged (nullptr);

    // A missing or unknown sound name gives -1, raised to the first sound; a missing velocity
    // gives 100. Matching "Parameter" elements read later replace both.
    riffMetronomeSound = juce::jmax (0, indexOfText (MetronomeSoundNames, 1, root.getStringAttribute ("riffMetronomeSound")));
    riffMetronomeVelocity = juce::jlimit (0, 127, root.getIntAttribute ("riffMetronomeVel", 100));

    // The document lists assigned controllers alone, so an assignment from before the restore
    // would survive if the maps were not emptied here.
    controllerMap.fill (-1);
    controllerMapReference.fill (-1);

    if (ctrlModule != nullptr)
    {
        ctrlModule->requestCapoChange (ctrlModule->getCapoPosition(), 0);
        ctrlModule->requestArticulation (96);
    }
    controller.postEditorMessage (16);
}

//==============================================================================
void KFGParameterList::readRiffPathSection (const juce::XmlElement& element, StateRestore&)
{
    // A path that does not exist on this machine is ignored and the present folder kept, so a
    // state from another computer does not leave a dead path behind.
    if (const auto v = element.getStringAttribute ("Value"); KFGStateDetail::existing (v))
        riffPath = v;
}

void KFGParameterList::readRiffSection (const juce::XmlElement& element, StateRestore& restore)
{
    // Loaded once every row is in place.
    restore.riffElement = &element;
}

void KFGParameterList::readChordPathSection (const juce::XmlElement& element, StateRestore&)
{
    if (const auto v = element.getStringAttribute ("Value"); KFGStateDetail::existing (v))
        chordBankFolder = v;
}

void KFGParameterList::readChordsSection (const juce::XmlElement& element, StateRestore&)
{
    // The folder must exist to be taken, but the name is taken as it is. Both are set before the
    // chords are read, so they apply even if the chords are then refused.
    if (const auto v = element.getStringAttribute ("Path"); KFGStateDetail::existing (v))
        chordBank.folder = v;
    chordBank.name = element.getStringAttribute ("Name");

    KSChordBankHeader header;
    // Read into a copy, so a refused element leaves the slots in use alone. slotsRead marks the
    // slots the element really gave, and the rows of the others stay untouched.
    auto chords = chordSlots;
    bool slotsRead[KSChordBankFile::numSlots] = {};
    juce::String error;
    if (! KSChordBankFile::readXml (element, header, chords.data(), slotsRead, error))
        return;

    chordSlots = chords;
    chordBank.author = header.author;
    chordBank.category = header.category;
    chordBank.key = header.key;
    // The slots' rows follow the chords read, as a bank load sets
    // them; rows the document stores itself still win below.
    for (int k = 0; k < KSChordBankFile::numSlots; ++k)
        if (slotsRead[k])
            for (const auto& [row, value] : { std::pair { chordPositionFirst + k, chords[(size_t) k].variation },
                                              std::pair { chordTypeFirst + k, chords[(size_t) k].type },
                                              std::pair { chordRootFirst + k, chords[(size_t) k].root } })
            {
                // For slot 2 these are rows 384, 359 and 334. The values are not added to
                // storedValues, so a "Parameter" element for the same row wins whether it stands
                // before or after the chords.
                setParameterValue (row, (float) value);
                parameters[(size_t) row]->markControlsChanged (nullptr);
            }
}

void KFGParameterList::readPatternPathSection (const juce::XmlElement& element, StateRestore&)
{
    if (const auto v = element.getStringAttribute ("Value"); KFGStateDetail::existing (v))
        strumPatternFolder = v;
}

void KFGParameterList::readPatternSection (const juce::XmlElement& element, StateRestore&)
{
    const int id = element.getIntAttribute ("ID", 1);
    if (id < 1 || id > 8)
        return;
    // The slot must be selected before applyStrumPatternXml runs, because that fills the current
    // slot and knows nothing of the ID.
    getInt (strumPatternIndex)->setValue (id - 1);
    auto& slot = strumPatterns[(size_t) (id - 1)];
    if (const auto v = element.getStringAttribute ("Path"); KFGStateDetail::existing (v))
        slot.location = v;
    slot.name = element.getStringAttribute ("Name");
    applyStrumPatternXml (element);
}

void KFGParameterList::readTabPathSection (const juce::XmlElement& element, StateRestore&)
{
    const auto v = element.getStringAttribute ("Value");
    // The path is remembered only when the player has loaded the tab, so a failed load keeps the
    // previous path.
    if (tabPlayer != nullptr && tabPlayer->loadTab (v))
    {
        tabFilePath = v;
        controller.postEditorMessage (11);
    }
}

void KFGParameterList::readLayerSection (const juce::XmlElement& element, StateRestore&)
{
    // A missing ID reads as 0 and is ignored. IDs count from 1, so ID 1 sets threshold 0, limited
    // to the MIDI range of 0 to 127.
    const int id = element.getIntAttribute ("ID");
    if (engine != nullptr && id >= 1 && id <= (int) engine->velocityThresholds.size())
        engine->velocityThresholds.set ((size_t) (id - 1), juce::jlimit (0, 127, element.getIntAttribute ("Value")));
}

void KFGParameterList::readControlSection (const juce::XmlElement& element, StateRestore&)
{
    KSMidiLearn::restoreControlElement (*this, element);
}

void KFGParameterList::readParameterSection (const juce::XmlElement& element, StateRestore& restore)
{
    const auto name = element.getStringAttribute ("Name");
    const int index = findParameterIndex (name);
    if (index >= 0)
    {
        if (! parameters[(size_t) index]->savedInState)
            return;
        float value = readParameterValue (element, index);
        // Whatever the document stores, transpose is set to 0, and that 0 is what goes into
        // storedValues, so settling cannot bring the old amount back.
        if (index == transpose)
            value = 0.0f;
        setParameterValue (index, value);
        parameters[(size_t) index]->markControlsChanged (nullptr);
        auto& stored = restore.storedValues;
        // An earlier mention is removed before the new one is appended, so each row appears once,
        // at the place of its last mention.
        stored.erase (std::remove_if (stored.begin(), stored.end(), [index] (const auto& s) { return s.first == index; }),
                      stored.end());
        // What the row reports is kept, not the value passed in: an off bool is read as -1 but may
        // report 0, and keeping -1 would make settleStoredValues see a difference in each round.
        stored.emplace_back (index, getParameterValue (index));
    }
    else if (name == "R-Metronome Snd")
    {
        // Reached only when the name is not a row of the table: the metronome options are plain
        // members, yet they may also come as "Parameter" elements. Sound 0 is the one valid
        // choice.
        const int sound = element.getIntAttribute ("Value");
        riffMetronomeSound = sound >= 0 && sound < 1 ? sound : 0;
    }
    else if (name == "R-Metronome Vel")
    {
        riffMetronomeVelocity = juce::jlimit (0, 127, element.getIntAttribute ("Value"));
    }
}

void KFGParameterList::readInstrumentSection (const juce::XmlElement& element, StateRestore& restore)
{
    // The flag tells an element with an empty name from a document with no such element.
    restore.dbName = element.getStringAttribute ("Value");
    restore.haveDbName = true;
}

void KFGParameterList::readTunePathSection (const juce::XmlElement& element, StateRestore& restore)
{
    restore.tuneText = element.getStringAttribute ("Value");
}

//==============================================================================
void KFGParameterList::settleStoredValues (const std::vector<std::pair<int, float>>& storedValues)
{
    // The stored values win over what other rows and elements pushed into
    // them. Setting one again may push once more (the slot index into the
    // quantize), so a few rounds settle it; no row pushes back in a cycle.
    for (int round = 0; round < 4; ++round)
    {
        // Suppose row 33 is stored before row 411 and 411 is wrong: round one sets 411, which
        // pushes a new value into 33; round two puts 33 back; round three finds nothing to change
        // and ends the loop. The limit of four rounds guarantees an end.
        bool changed = false;
        for (const auto& [index, value] : storedValues)
            if (getParameterValue (index) != value)
            {
                setParameterValue (index, value);
                parameters[(size_t) index]->markControlsChanged (nullptr);
                changed = true;
            }
        if (! changed)
            break;
    }
}

void KFGParameterList::rebuildChordSlotsFromRows()
{
    // A chord slot plays what its three rows say: one the document's rows
    // disagree with is rebuilt from them, so the state written next (names
    // from the chord, position from its row) reads back as itself.
    for (int k = 0; k < KSChordBankFile::numSlots; ++k)
    {
        // The rows are limited before comparing, so a root row of 13 counts as 11. A slot that
        // agrees is left as it was read, keeping whatever its chord holds beyond these three
        // values.
        const auto& chord = chordSlots[(size_t) k];
        if (chord.root != juce::jlimit (0, 11, getIntValue (chordRootFirst + k))
            || chord.type != juce::jlimit (0, KSChord::userType, getIntValue (chordTypeFirst + k))
            || chord.variation != juce::jlimit (0, KSChord::handSetVariation, getIntValue (chordPositionFirst + k)))
            applyChordSlot (k);
    }
}

void KFGParameterList::finishStateRestore (const StateRestore& restore)
{
    if (riffer != nullptr)
    {
        // One metronome sound, "Slap", whose entry in the click-note table is 1.
        constexpr int clickNoteEntry = 1;
        riffer->setMetronomeSound (riffMetronomeSound);
        // The table is split at entry 8: entry 1 gives note 90, while entry 8 would give 100.
        riffer->setMetronomeNote ((uint8_t) (clickNoteEntry < 8 ? clickNoteEntry + 89 : clickNoteEntry + 92));
        riffer->setMetronomeVelocity ((uint8_t) juce::jmin (127, riffMetronomeVelocity & 0xff));
    }

    // Waits until here because the channels depend on the solo and mute rows together, which are
    // final only after settling.
    applyCabinetChannelStates();
    if (processor != nullptr)
        processor->setParameterFromControl (pitchBend, 0.0f, nullptr);

    const auto* riffElement = restore.riffElement;
    // The load is called even when the document had no riff, with a null element. The unsaved mark
    // is set after a successful load and only for a riff that came from the document.
    if (riffer != nullptr && riffer->loadRiffFromXml (riffElement, ".griff") && riffElement != nullptr
        && riffElement->getBoolAttribute ("Unsaved"))
        riffer->getEditManager()->markUnsavedAfterLoad();

    if (fxModule != nullptr)
    {
        fxModule->eq.initialized = true;
        fxModule->reverb.setReady (true);
        fxModule->eq.initFilters();
        fxModule->reverb.reloadCurrentIR();
    }
    if (ampModule != nullptr)
        ampModule->requestReset();

    // Has to follow the row changes above, which would otherwise leave a freshly restored state
    // looking edited.
    markAllUnmodified();

    // existing() also accepts a folder, so the second test makes sure that a file is meant.
    // Otherwise tunePath keeps its old value.
    if (KFGStateDetail::existing (restore.tuneText) && juce::File (restore.tuneText).existsAsFile())
        tunePath = restore.tuneText;
}

void KFGParameterList::selectRestoredSubInstrument (const StateRestore& restore)
{
    // Only a known sub-instrument is selected; anything else keeps the one in
    // use (the default one when none is loaded yet), so a foreign or damaged
    // state never unloads the instrument or reaches into another folder.
    auto& appInfo = LocalAppInfo::getInstance();
    auto isKnown = [&appInfo] (const juce::String& code) {
        for (int i = 0; i < appInfo.getSubInstrumentCount(); ++i)
            if (code == appInfo.getSubInstrumentCode (i))
                return true;
        return false;
    };
    // Stays empty when the document's name is unknown but the engine already has a known
    // instrument; nothing is selected then and the loaded one remains.
    juce::String code;
    if (restore.haveDbName && isKnown (restore.dbName))
        code = restore.dbName;
    else if (engine == nullptr || ! isKnown (engine->name))
        code = appInfo.getDefaultSubInstrumentCode();
    if (code.isNotEmpty())
        if (processor != nullptr)
            processor->selectSubInstrument (code, prepared == 1);
}

void KFGParameterList::resetPresetAuthors (const juce::XmlElement& root)
{
    // createStateXml writes no author on the root element, so states made there take the user
    // text. An attribute that is present but empty counts as given.
    const auto author = root.hasAttribute ("Author") ? root.getStringAttribute ("Author") : userText;
    if (riffPresets != nullptr)
        riffPresets->setCurrentAuthor (author);
    for (auto* manager : effectPresets)
        manager->resetCurrentAuthor();
    for (auto* manager : { ampPresets.get(), chordBankPresets.get(), strumPatternPresets.get() })
        if (manager != nullptr)
            manager->resetCurrentAuthor();
}

void KFGParameterList::resetRifferAfterLoad()
{
    // Comes first because the test below reads the row it sets: the riffer's sync switch is made
    // to follow the host-sync row.
    if (processor != nullptr)
        processor->setParameterNotifying (riffSyncToggle, isOn (rifferSyncHost) ? 1.0f : 0.0f, false);
    if (riffer != nullptr)
    {
        // Without sync the riff's own tempo and meter apply, so they are passed on from the riff
        // just loaded. With sync they are left alone, while the quantize below comes from the riff
        // in both cases.
        if (! isOn (riffSyncToggle))
        {
            riffer->setTempo (riffer->getRiff().tempo, false);
            riffer->setTimeSignature (riffer->getRiff().timeSigNumerator, riffer->getRiff().timeSigDenominator, false);
            // The generator lays the strum blocks out for the tempo under the
            // document's lock before it regenerates.
            riffer->requestGeneration (MidiGeneratorBase::fullRebuild);
        }
        riffer->setQuantize (riffer->getRiff().quantize);
    }
    controller.postEditorMessage (7);
    if (processor != nullptr)
        processor->setParameterFromControl (pitchBend, 0.0f, nullptr);

    // A three-byte control change on the first channel, controller 118 with value 0, marked as
    // coming from the host and posted through the controller instead of being handed to the engine
    // directly.
    KSEngineEvent strumReset;
    strumReset.length = 3;
    strumReset.status = 0xB0;
    strumReset.channel = 0;
    strumReset.data1 = 118;
    strumReset.data2 = 0;
    strumReset.sampleOffset = 0;
    strumReset.valid = 1;
    strumReset.stamp = -1;
    strumReset.source = KSEngineEvent::fromHost;
    controller.postMidiEvent (strumReset);
}
