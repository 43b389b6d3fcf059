/*
 * Turns a riff held in memory into a "Riff" XML element and saves it as a file inside the riff
 * library. createRiffXml sets the header attributes first, then gathers chords, strings, FX notes,
 * legato notes, strums and controller lanes in one child list and links them to the root at the
 * end. Indices are written as names from the vocabulary tables, so the text of those tables is
 * part of the file format. saveRiff checks the folder, builds the path, writes the text and marks
 * the riff saved only once the write has succeeded.
 */
#include "riffer/KSRiffFileWriter.h"

#include "base/ArticulationTables.h"
#include "base/ChordTables.h"
#include "base/KSAtomicFile.h"
#include "base/LocalAppInfo.h"
#include "base/MusicalVocabulary.h"
#include "base/RiffVocabulary.h"
#include "riffer/KSRiff.h"

#include <locale>
#include <memory>
#include <sstream>
#include <vector>

namespace RiffFileWriterDetail
{
    // Short names of the MIDI controllers that have one; the rest are "Control".
    struct ControllerShortName
    {
        // The MIDI controller number itself, which is one less than the id of the lane that holds
        // it, since lane 0 is the bend lane.
        int controller;
        const char* name;
    };

    // These names end up in element tags and in the ccName attributes, and controllerIdForLaneKey
    // compares the whole key. Renaming an entry therefore makes keys in files already saved
    // unrecognisable to it. Numbers may be left out: controller 3 has no entry and becomes
    // "3.Control".
    constexpr ControllerShortName controllerShortNames[] = {
        { 0, "BankSelMSB" },    { 1, "Mod" },           { 2, "Breath" },        { 4, "Foot" },
        { 5, "Portamento" },    { 6, "DataEntMSB" },    { 7, "Volume" },        { 8, "Balance" },
        { 10, "Pan" },          { 11, "Exp" },          { 16, "GenPurp1" },     { 17, "GenPurp2" },
        { 18, "GenPurp3" },     { 19, "GenPurp4" },     { 32, "BankSelLSB" },   { 33, "ModulationLSB" },
        { 34, "BreathLSB" },    { 36, "FootLSB" },      { 37, "PortaLSB" },     { 38, "DataEntLSB" },
        { 39, "VolumeLSB" },    { 40, "BalanceLSB" },   { 42, "PanLSB" },       { 43, "ExprLSB" },
        { 64, "Hold" },         { 65, "PortaOnOff" },   { 66, "Sostenuto" },    { 67, "SoftPedal" },
        { 68, "LegatoFS" },     { 69, "Hold2" },        { 70, "SoundVar" },     { 71, "Harmonic" },
        { 72, "ReleaseTime" },  { 73, "AttackTime" },   { 74, "Brightness" },   { 80, "GenPurp5" },
        { 81, "GenPurp6" },     { 82, "GenPurp7" },     { 83, "GenPurp8" },     { 84, "PortaCtrl" },
        { 91, "ExtEff1Depth" }, { 92, "ExtEff2Depth" }, { 93, "ExtEff3Depth" }, { 94, "ExtEff4Depth" },
        { 95, "ExtEff5Depth" }, { 96, "DataIncr" },     { 97, "DataDecr" },     { 98, "NRPNLSB" },
        { 99, "NRPNMSB" },      { 100, "RPNLSB" },      { 101, "RPNMSB" },      { 120, "AllSndOff" },
        { 121, "ResetCtrl" },   { 122, "LocalCtrl" },   { 123, "AllNoteOff" },  { 124, "OmniModeOff" },
        { 125, "OmniModeOn" },  { 126, "MonoModeOn" },  { 127, "PolyModeOn" },
    };

    // Entry of a table, or "" outside it.
    template <size_t N>
    juce::String nameOrEmpty (const char* const (&table)[N], int index)
    {
        // An index outside the table does not drop the attribute: callers still write it, with an
        // empty value.
        return (index >= 0 && index < (int) N) ? juce::String (table[index]) : juce::String();
    }

    template <size_t N>
    juce::String nameOrEmpty (const RiffVocabulary::Texts<N>& table, int index)
    {
        return (index >= 0 && index < (int) N) ? juce::String (table[(size_t) index]) : juce::String();
    }

    // Flags go through this text because a bool passed straight to setAttribute would pick the int
    // overload and be written as 1 or 0.
    juce::String boolText (bool b) { return b ? "True" : "False"; }

    // The framework's element appends a child by walking all the children it
    // already has, so a riff of tens of thousands of lane points or notes
    // would take quadratic time to save. Children are gathered in order and
    // linked from the back, where prepending costs nothing.
    class ChildList
    {
    public:
        juce::XmlElement* add (const char* tag) { return add (std::make_unique<juce::XmlElement> (tag)); }

        // Takes ownership and hands back a plain pointer for filling in attributes. That pointer
        // stays good while the list grows, because the vector moves only the owning pointers and
        // not the elements, and it remains good after appendTo passes the element to its parent.
        juce::XmlElement* add (std::unique_ptr<juce::XmlElement> child)
        {
            // The note builders return null for a note of another kind, so such a note is left out
            // here and callers need no check of their own.
            if (child == nullptr)
                return nullptr;
            children.push_back (std::move (child));
            return children.back().get();
        }

        // Puts the gathered children after the ones the parent already has.
        void appendTo (juce::XmlElement& parent)
        {
            // Prepending would put the new children ahead of existing ones, so a parent that
            // already has some takes the slower appending route. The parents used in this code
            // carry only attributes at this point and get the fast one.
            if (parent.getNumChildElements() > 0)
            {
                for (auto& child : children)
                    parent.addChildElement (child.release());
            }
            else
            {
                // Going backwards restores the order: for A, B, C it prepends C, then B, then A,
                // and the parent reads A, B, C. release hands each element to the parent, which
                // deletes it from then on.
                for (auto it = children.rbegin(); it != children.rend(); ++it)
                    parent.prependChildElement (it->release());
            }
            // Only emptied pointers are left by now; clearing them lets the list be filled again
            // without passing nulls to a parent.
            children.clear();
        }

    private:
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    // What a standard output stream prints for a double by default: six
    // significant digits, no trailing zeros.
    juce::String streamDoubleText (double value)
    {
        // The classic locale keeps the decimal point a "." and leaves out digit grouping, whatever
        // locale the program has set. Six digits also hide float rounding: a tempo of 120.1f is
        // slightly under 120.1 as a double, yet prints as "120.1", and 120.0 prints as "120".
        std::ostringstream s;
        s.imbue (std::locale::classic());
        s << value;
        return juce::String (s.str());
    }

    void setAttribute (juce::XmlElement& e, const char* name, int value) { e.setAttribute (juce::Identifier (name), value); }

    void setAttribute (juce::XmlElement& e, const char* name, const juce::String& value)
    {
        e.setAttribute (juce::Identifier (name), value);
    }

    // Adds one "String" child per chord string straight to parent. extra, when it is not an empty
    // function, is called after ID and Fret are set, with the array index s and not the ID.
    void writeFrets (juce::XmlElement& parent, const KSChord& chord, const std::function<void (juce::XmlElement&, int)>& extra)
    {
        for (int s = 0; s < KSChord::numStrings; ++s)
        {
            auto* string = parent.createNewChildElement ("String");
            // File IDs run against the array index: index 0 is written as ID 6 and index 5 as ID
            // 1. createRiffXml numbers the note strings the same way, so the two must change
            // together.
            setAttribute (*string, "ID", 6 - s);
            setAttribute (*string, "Fret", chord.frets[s]);
            if (extra)
                extra (*string, s);
        }
    }

    // Sets attributes only and adds no child, which keeps the root empty for the fast path of
    // ChildList::appendTo.
    void writeHeader (const KSRiff& riff, juce::XmlElement& root)
    {
        setAttribute (root, "Author", riff.author);
        setAttribute (root, "Category", nameOrEmpty (GenreNames, riff.category));
        setAttribute (root, "Measures", riff.measures);
        setAttribute (root, "Time-Signature", juce::String (riff.timeSigNumerator) + "/" + juce::String (riff.timeSigDenominator));
        setAttribute (root, "Quantize", nameOrEmpty (QuantizeNames, riff.quantize));
        setAttribute (root, "Tempo", streamDoubleText ((double) riff.tempo));
        setAttribute (root, "Type", nameOrEmpty (RiffVocabulary::RiffCategoryNames, riff.type));
        setAttribute (root, "Rating", riff.rating);
        setAttribute (root, "numStr", 6);
        setAttribute (root, "Inst", LocalAppInfo::getInstance().getProductCode());
        setAttribute (root, "Ver", juce::String ("2.1"));
        setAttribute (root, "PPQBase", 480);
        // The spelling of flags differs by attribute: lower case here, "True" and "False" from
        // boolText for notes and strums, and "1" or "0" for lane visibility.
        setAttribute (root, "loopMode", juce::String (riff.loopMode ? "true" : "false"));
        setAttribute (root, "loopStart", riff.loopStart);
        setAttribute (root, "loopEnd", riff.loopEnd);
        setAttribute (root, "Key", nameOrEmpty (KeyNames, riff.key));

        for (int slot = 0; slot < 5; ++slot)
        {
            const int id = riff.laneControllerId[(size_t) slot];
            // An unused slot is skipped but the others keep their numbers: with slot 1 unused, the
            // file has ccName-0 and ccName-2 and no ccName-1.
            if (id < 0 || id >= RiffLimits::numControllerLanes)
                continue;
            root.setAttribute ("ccName-" + juce::String (slot), controllerLaneKey (id));
            root.setAttribute ("ccVisibility-" + juce::String (slot), juce::String (riff.laneVisible[(size_t) slot] ? "1" : "0"));
        }
    }

    void writeChordBlock (const ChordBlock& block, ChildList& root)
    {
        auto* e = root.add ("Chord");
        setAttribute (*e, "ChordType", nameOrEmpty (ChordTriadNames, block.chordType));
        setAttribute (*e, "RootNote", nameOrEmpty (NoteNames, block.chord.root));
        setAttribute (*e, "Extension", nameOrEmpty (ChordExtensionNames, block.extension));
        setAttribute (*e, "Alteration", nameOrEmpty (ChordAlterationNames, block.alteration));
        setAttribute (*e, "Position", block.chord.variation);
        // The strings sit directly under "Chord", whereas a strum wraps them in a "Fingering"
        // element. The empty function means no further attribute per string.
        writeFrets (*e, block.chord, {});
        setAttribute (*e, "Begin", block.begin);
        setAttribute (*e, "End", block.end);
        setAttribute (*e, "BassNote", nameOrEmpty (NoteNames, block.chord.bass));
    }

    void writeStrumBlock (const KSRiffStrumBlock& block, ChildList& root)
    {
        auto* e = root.add ("Strum");
        setAttribute (*e, "Muted", boolText (block.muted));
        setAttribute (*e, "StrumType", nameOrEmpty (RiffVocabulary::StrumDirectionNames, block.strumType));
        setAttribute (*e, "StrumTime", block.strumTime);
        setAttribute (*e, "Velocity", block.velocity);
        setAttribute (*e, "VelVariance", block.velocityVariance);
        setAttribute (*e, "Begin", block.begin);
        setAttribute (*e, "End", block.end);
        setAttribute (*e, "Articulation", nameOrEmpty (ArticulationNames, block.articulation));
        setAttribute (*e, "Legato", nameOrEmpty (LegatoNames, block.legatoType));
        setAttribute (*e, "RelType", nameOrEmpty (RiffVocabulary::StrumReleaseModeNames, block.releaseType));

        // Strum types from mute2 upwards carry no chord, so their element ends here without chord
        // attributes or fingering. The test relies on the order of the enum: a new type that needs
        // a chord has to come before mute2.
        if (block.strumType >= KSRiffStrumBlock::mute2)
            return;

        const auto& chord = block.chord;
        setAttribute (*e, "ChordType", nameOrEmpty (ChordTypeNames, chord.type));
        setAttribute (*e, "ChordRoot", nameOrEmpty (NoteNames, chord.root));
        setAttribute (*e, "ChordPos", chord.variation);
        // Bass is written only when it is a real note other than the root, so a missing attribute
        // covers both a bass equal to the root and one outside 0 to 11.
        if (chord.bass >= 0 && chord.bass < 12 && chord.bass != chord.root)
            setAttribute (*e, "Bass", nameOrEmpty (NoteNames, chord.bass));

        auto* fingering = e->createNewChildElement ("Fingering");
        writeFrets (*fingering, chord, [&block, &chord] (juce::XmlElement& string, int s)
                    {
                        // Both bounds are exclusive. With lowerBound 0 and upperBound 4, indices 1
                        // to 3 are not ignored, while 0, 4 and 5 are, provided they have a fret of
                        // 0 or more. A string with a negative fret is written as "False" wherever
                        // it lies.
                        const bool ignored = chord.frets[s] >= 0 && (s <= block.lowerBound || s >= block.upperBound);
                        setAttribute (string, "Ignored", boolText (ignored));
                    });
    }
}

// Builds the key from the lane id: 0 gives "Bend", 8 gives controller 7 and so "7.Volume". An id
// outside the lane range gives an empty string.
juce::String controllerLaneKey (int controllerId)
{
    using namespace RiffFileWriterDetail;
    if (controllerId == 0)
        return "Bend";
    if (controllerId < 1 || controllerId >= RiffLimits::numControllerLanes)
        return {};
    const int cc = controllerId - 1;
    for (const auto& entry : controllerShortNames)
        if (entry.controller == cc)
            return juce::String (cc) + "." + entry.name;
    return juce::String (cc) + ".Control";
}

// Inverts controllerLaneKey by building each key in turn, so the two cannot drift apart. Case is
// ignored, but number and name must both match: "7" alone gives -1, as does an empty text, since
// no valid id has an empty key.
int controllerIdForLaneKey (const juce::String& text)
{
    for (int id = 0; id < RiffLimits::numControllerLanes; ++id)
        if (controllerLaneKey (id).equalsIgnoreCase (text))
            return id;
    return -1;
}

namespace RiffFileWriterDetail
{
    std::unique_ptr<juce::XmlElement> toneNoteXml (const KSRiffNote& note)
    {
        // This test is what makes the cast below valid; the FX and legato builders guard theirs by
        // elementType in the same way.
        if (! note.isToneNote())
            return {};
        const auto& tone = static_cast<const KSRiffToneNote&> (note);
        auto e = std::make_unique<juce::XmlElement> ("Note");
        setAttribute (*e, "Velocity", tone.velocity);
        setAttribute (*e, "Off-Velocity", tone.releaseVelocity);
        setAttribute (*e, "Begin", tone.begin);
        setAttribute (*e, "End", tone.end);
        setAttribute (*e, "Articulation", nameOrEmpty (ArticulationShortNames, tone.articulation));
        setAttribute (*e, "Fret", tone.fret);
        setAttribute (*e, "NoteID", tone.getPitch());
        setAttribute (*e, "Legato", nameOrEmpty (LegatoNames, tone.legatoType));
        setAttribute (*e, "Muted", boolText (tone.muted));
        return e;
    }

    // An FX or legato note: its marker attribute, then the fields the two share,
    // with the kind named by kindAttribute in its place.
    std::unique_ptr<juce::XmlElement> markedNoteXml (const char* marker, const KSRiffNote& note,
                                                     const char* kindAttribute, const juce::String& kind)
    {
        auto e = std::make_unique<juce::XmlElement> ("Note");
        setAttribute (*e, marker, juce::String ("1"));
        setAttribute (*e, "Velocity", note.velocity);
        setAttribute (*e, "Begin", note.begin);
        setAttribute (*e, "End", note.end);
        setAttribute (*e, kindAttribute, kind);
        setAttribute (*e, "Muted", boolText (note.muted));
        return e;
    }

    std::unique_ptr<juce::XmlElement> fxNoteXml (const KSRiffNote& note)
    {
        if (note.elementType != KSRiffElementBase::fxNote)
            return {};
        const auto& fx = static_cast<const KSRiffFXNote&> (note);
        // The kind goes under "Articulation" here and under "LegType" for a legato note, so a
        // reader has to look at the marker attribute first.
        return markedNoteXml ("FX", fx, "Articulation", nameOrEmpty (FxNoiseNames, fx.fxType));
    }

    std::unique_ptr<juce::XmlElement> legatoNoteXml (const KSRiffNote& note)
    {
        if (note.elementType != KSRiffElementBase::legatoNote)
            return {};
        const auto& legato = static_cast<const KSRiffLegatoNote&> (note);
        return markedNoteXml ("Leg", legato, "LegType", nameOrEmpty (LegatoExtraNames, legato.legatoNoteType));
    }
}

void writeToneNoteXml (const KSRiffNote& note, juce::XmlElement& parent)
{
    // A note of another kind leaves parent unchanged. Otherwise parent takes over the element, so
    // it must not be deleted elsewhere.
    if (auto e = RiffFileWriterDetail::toneNoteXml (note))
        parent.addChildElement (e.release());
}

void writeFXNoteXml (const KSRiffNote& note, juce::XmlElement& parent)
{
    if (auto e = RiffFileWriterDetail::fxNoteXml (note))
        parent.addChildElement (e.release());
}

void writeLegatoNoteXml (const KSRiffNote& note, juce::XmlElement& parent)
{
    if (auto e = RiffFileWriterDetail::legatoNoteXml (note))
        parent.addChildElement (e.release());
}

// Returns the element under a general tag, because the lane's id is not known here; createRiffXml
// renames it. A lane without points gives an element without children.
std::unique_ptr<juce::XmlElement> createLaneXml (const MidiController& lane)
{
    auto e = std::make_unique<juce::XmlElement> ("controller");
    RiffFileWriterDetail::ChildList points;
    for (const auto& p : lane.getPoints())
    {
        auto* point = points.add ("p");
        point->setAttribute ("tick", p->tick);
        point->setAttribute ("value", (double) p->value);
        point->setAttribute ("curveType", juce::String (p->curveType == ControlPoint::stair ? "stair" : "curve"));
        // The two proportions are written for curve points only, so a stair point has neither
        // attribute.
        if (p->curveType == ControlPoint::curve)
        {
            point->setAttribute ("curvePointTickProp", (double) p->curvePointTickProp);
            point->setAttribute ("curvePointValueProp", (double) p->curvePointValueProp);
        }
    }
    points.appendTo (*e);
    return e;
}

std::unique_ptr<juce::XmlElement> createRiffXml (const KSRiff& riff)
{
    using namespace RiffFileWriterDetail;
    auto root = std::make_unique<juce::XmlElement> ("Riff");
    writeHeader (riff, *root);
    ChildList children;

    for (const auto& block : riff.chordBlocks)
        if (block != nullptr)
            writeChordBlock (*block, children);

    for (int s = 0; s < RiffLimits::numStrings; ++s)
    {
        const auto& track = riff.getTrack (RiffLimits::firstStringTrack + s);
        // A string without notes gets no element at all, so the IDs present in a file may have
        // gaps.
        if (track.isEmpty())
            continue;
        auto* string = children.add ("String");
        setAttribute (*string, "ID", 6 - s);
        ChildList notes;
        for (const auto& n : track.notes)
            if (n != nullptr)
                notes.add (toneNoteXml (*n));
        notes.appendTo (*string);
    }

    for (const auto& n : riff.getTrack (RiffLimits::fxTrack).notes)
        if (n != nullptr)
            children.add (fxNoteXml (*n));
    for (const auto& n : riff.getTrack (RiffLimits::legatoTrack).notes)
        if (n != nullptr)
            children.add (legatoNoteXml (*n));

    for (const auto& block : riff.strumBlocks)
        if (block != nullptr)
            writeStrumBlock (*block, children);

    for (int id = 0; id < riff.controllers.size(); ++id)
    {
        const auto* lane = riff.controllers[id];
        if (lane == nullptr || lane->getPoints().empty())
            continue;
        auto e = createLaneXml (*lane);
        // The "cc-" prefix is needed for valid XML, where an element name may not begin with a
        // digit, as "7.Volume" would. The id is the lane's index in controllers, so the position
        // in that array decides the name.
        e->setTagName ("cc-" + controllerLaneKey (id));
        children.add (std::move (e));
    }
    children.appendTo (*root);
    return root;
}

namespace KSRiffFile
{
    juce::String legalFileName (const juce::String& riffName)
    {
        // Trailing asterisks go first, then characters a file name may not hold, then outer
        // spaces, so "Solo**" becomes "Solo". The emptiness test has to come last, as names such
        // as "***" only turn out empty after this; those and names made only of dots become
        // "Untitled".
        auto name = juce::File::createLegalFileName (riffName.trimCharactersAtEnd ("*")).trim();
        if (name.isEmpty() || name.containsOnly ("."))
            return "Untitled";
        return name;
    }

    // Gives an empty File when folder is not an absolute path or the result would not lie directly
    // in it, so callers must test for that before using it.
    juce::File riffFileIn (const juce::String& folder, const juce::String& riffName)
    {
        if (! juce::File::isAbsolutePath (folder))
            return {};
        const juce::File dir (folder);
        const auto file = dir.getChildFile (legalFileName (riffName) + extension);
        return file.getParentDirectory() == dir ? file : juce::File();
    }

    juce::String toFileText (const juce::XmlElement& riffElement)
    {
        // The framework's default text format is the one riff files have
        // always had: declaration, wrap at 60, "\r\n".
        return riffElement.toString (juce::XmlElement::TextFormat());
    }

    // Falls back to the library for a relative path or one outside it, and so always returns a
    // folder to use. Whether the folder exists is not checked.
    juce::String acceptedRiffFolder (const juce::String& path, const juce::File& library)
    {
        if (juce::File::isAbsolutePath (path))
        {
            const juce::File folder (path);
            if (folder == library || folder.isAChildOf (library))
                return folder.getFullPathName();
        }
        return library.getFullPathName();
    }

    // Fills in the name, extension and folder from the element. An "Ext" attribute wins over the
    // extension argument even when it is empty, and a missing "Path" leads to the library folder.
    void applyElementAttributes (KSRiff& riff, const juce::XmlElement& element, const juce::String& extension,
                                 const juce::File& library)
    {
        riff.name = element.getStringAttribute ("Name").trimCharactersAtEnd ("*");
        riff.extension = element.hasAttribute ("Ext") ? element.getStringAttribute ("Ext") : extension;
        riff.folder = acceptedRiffFolder (element.getStringAttribute ("Path"), library);
    }

    juce::String riffNameForFile (const juce::File& file) { return file.getFileNameWithoutExtension(); }

    bool saveRiff (KSRiff& riff) { return saveRiff (riff, LocalAppInfo::getInstance().getRiffFolder()); }

    // Unlike acceptedRiffFolder, this refuses a folder outside the library instead of replacing
    // it, so a riff is never written somewhere other than its folder says. Each false return comes
    // before setSaved, which leaves the riff's saved state as it was.
    bool saveRiff (KSRiff& riff, const juce::File& library)
    {
        if (library == juce::File() || ! juce::File::isAbsolutePath (riff.folder))
            return false;
        const juce::File folder (riff.folder);
        if (folder != library && ! folder.isAChildOf (library))
            return false;
        // The path comes from folder and name alone; riff.extension has no part in it. Two names
        // that become the same legal file name, such as "Solo" and "Solo*", share one file.
        const auto file = riffFileIn (riff.folder, riff.name);
        if (file == juce::File())
            return false;
        const auto xml = createRiffXml (riff);
        if (! KSAtomicFile::replaceWithText (file, toFileText (*xml)))
            return false;
        riff.setSaved (true, true);
        return true;
    }
}
