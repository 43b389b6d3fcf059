/*
 * Converts strum patterns between slots, XML elements and files. Reading goes from readFile, which
 * turns away missing, oversized or unparsable files, to readXml, which checks header and steps in
 * a copy before handing it over. Writing passes the text of createXml's element to KSAtomicFile.
 * Steps count from 0 in memory and from 1 in the XML, so both directions shift by one.
 */
#include "engine/KSStrumPatternFile.h"

#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"
#include "base/MusicalVocabulary.h"

namespace ks_strum_pattern
{
    constexpr juce::int64 maxFileBytes = 1 << 20; // a full pattern is a few hundred kilobytes at most

    // Readers accept only the first six meters; the others were never stored in patterns.
    constexpr int readableTimeSignatures = 6;
    // Table indices for header texts that are not recognised; they differ from a new slot's 0, 2
    // and 2.
    constexpr int fallbackCategory = 12;
    constexpr int fallbackTimeSignature = 5;
    constexpr int fallbackQuantize = 6;
}

juce::File KSStrumPatternFile::fileFor (const juce::String& location, const juce::String& name)
{
    if (! juce::File::isAbsolutePath (location))
        return {};

    // Characters such as slashes are dropped, so "a/b" becomes "ab.strumseq"; a name that shrinks
    // to nothing or to one or two dots is refused.
    const auto legal = juce::File::createLegalFileName (name).trim();
    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};

    const juce::File dir (location);
    const auto file = dir.getChildFile (legal + extension);
    // A last check that the result lies inside the folder; otherwise the caller gets an empty
    // File.
    return file.isAChildOf (dir) ? file : juce::File();
}

juce::File KSStrumPatternFile::fileFor (const KSStrumSeqPattern& slot) { return fileFor (slot.location, slot.name); }

KSStrumSeqPattern KSStrumPatternFile::recordForFile (const juce::File& file)
{
    KSStrumSeqPattern record;
    if (file != juce::File())
    {
        record.location = file.getParentDirectory().getFullPathName();
        // The extension is left off because fileFor appends it again: rock.strumseq is stored as
        // rock.
        record.name = file.getFileNameWithoutExtension();
    }
    return record;
}

std::unique_ptr<juce::XmlElement> KSStrumPatternFile::createXml (const KSStrumSeqPattern& slot)
{
    auto pattern = std::make_unique<juce::XmlElement> (tagName);
    pattern->setAttribute ("Author", slot.author);
    pattern->setAttribute ("Category", tableText (GenreNames, slot.category));
    pattern->setAttribute ("Time-Signature", tableText (TimeSignatureNames, slot.timeSignature));
    pattern->setAttribute ("Quantize", tableText (NoteValueNames, slot.quantize));
    pattern->setAttribute ("BPM", (int) slot.bpm);

    for (const auto& step : slot.steps)
    {
        auto* note = pattern->createNewChildElement ("Note");
        note->setAttribute ("Note", (int) step.note);
        note->setAttribute ("Velocity", (int) step.velocity);
        // A step held as 0 to 3 is written as 1 to 4; readXml takes the 1 off again.
        note->setAttribute ("Begin", (int) step.begin + 1);
        note->setAttribute ("End", (int) step.end + 1);
    }
    return pattern;
}

bool KSStrumPatternFile::readXml (const juce::XmlElement& element, KSStrumSeqPattern& slot, juce::String& error,
                                  bool keepSlotHeaderWhenInvalid)
{
    using namespace ks_strum_pattern;

    if (! element.hasTagName (tagName))
    {
        error = "Not a strum pattern: the document holds \"" + element.getTagName() + "\" instead of \"Pattern\"";
        return false;
    }

    // Everything goes into a copy first, so a refusal leaves the slot as it was.
    KSStrumSeqPattern read = slot;
    read.author = element.getStringAttribute ("Author");

    const int category = tableIndexOf (GenreNames, element.getStringAttribute ("Category"));
    // A known text wins; otherwise the flag decides between the slot's value and the fixed
    // fallback.
    read.category = category >= 0 ? category : keepSlotHeaderWhenInvalid ? slot.category : fallbackCategory;

    const auto meter = element.getStringAttribute ("Time-Signature");
    // Set before the search, so this value stands when none of the readable names matches.
    read.timeSignature = keepSlotHeaderWhenInvalid ? slot.timeSignature : fallbackTimeSignature;
    for (int i = 0; i < readableTimeSignatures; ++i)
        if (meter == TimeSignatureNames[i])
        {
            read.timeSignature = i;
            break;
        }

    const int quantize = tableIndexOf (NoteValueNames, element.getStringAttribute ("Quantize"));
    read.quantize = quantize >= 0 ? quantize : keepSlotHeaderWhenInvalid ? slot.quantize : fallbackQuantize;

    const int bpm = element.getIntAttribute ("BPM", defaultBpm);
    // Too high a tempo is refused even with keepSlotHeaderWhenInvalid, unlike one of 0 or less.
    if (bpm > maxBpm)
    {
        error = "Strum pattern refused: BPM " + juce::String (bpm) + " is above " + juce::String (maxBpm);
        return false;
    }
    // A missing BPM arrives here as 120, so hasAttribute is needed to tell it from a stored 120
    // and keep the slot's tempo. Text that is not a number reads as 0 and also keeps the slot's
    // tempo; without the flag, 0 becomes 120.
    read.bpm = keepSlotHeaderWhenInvalid && (bpm <= 0 || ! element.hasAttribute ("BPM")) ? slot.bpm.get() : effectiveBpm (bpm);

    const int count = element.getNumChildElements();
    // Checked before the reserve below, so the count bounds the allocation. Children are counted
    // whatever their tag.
    if (count > maxSteps)
    {
        error = "Strum pattern refused: " + juce::String (count) + " steps, at most " + juce::String (maxSteps)
                + " are readable";
        return false;
    }

    read.steps.clear();
    read.steps.reserve ((size_t) count);
    int index = 0;
    for (const auto* child : element.getChildIterator())
    {
        ++index;
        KSStrumSeqStep step;
        step.note = child->getIntAttribute ("Note");
        // Velocity is clamped where the note is refused: 200 becomes 127.
        step.velocity = juce::jlimit (0, 127, child->getIntAttribute ("Velocity"));
        const int begin = child->getIntAttribute ("Begin");
        const int end = child->getIntAttribute ("End");

        if (step.note < 0 || step.note > 127)
        {
            error = "Strum pattern refused: step " + juce::String (index) + " has note " + juce::String (step.note)
                    + ", outside 0..127";
            return false;
        }
        // An absent Begin or End reads as 0 and is refused here. Begin equal to End is accepted,
        // and 1 to 64 in the file becomes 0 to 63.
        if (begin < 1 || begin > maxStepNumber + 1 || end < begin || end > maxStepNumber + 1)
        {
            error = "Strum pattern refused: step " + juce::String (index) + " runs from " + juce::String (begin)
                    + " to " + juce::String (end) + ", outside 1.." + juce::String (maxStepNumber + 1);
            return false;
        }
        step.begin = begin - 1;
        step.end = end - 1;
        read.steps.push_back (step);
    }

    // Reached only after the checks have passed. Location, name and the loaded flag come back
    // unchanged because the copy started from the slot.
    slot = std::move (read);
    return true;
}

bool KSStrumPatternFile::readFile (const juce::File& file, KSStrumSeqPattern& slot, juce::String& error,
                                   bool keepSlotHeaderWhenInvalid)
{
    if (! file.existsAsFile())
    {
        error = "Strum pattern not found: " + file.getFullPathName();
        return false;
    }
    if (file.getSize() > ks_strum_pattern::maxFileBytes)
    {
        error = "Strum pattern too large to be a strum pattern: " + file.getFullPathName();
        return false;
    }

    // Nesting is measured before parsing: the parser recurses once per level.
    const auto element = KSXmlReader::parse (file, ks_strum_pattern::maxFileBytes);
    if (element == nullptr)
    {
        error = "Strum pattern is not readable XML, or nests too deeply: " + file.getFullPathName();
        return false;
    }
    return readXml (*element, slot, error, keepSlotHeaderWhenInvalid);
}

bool KSStrumPatternFile::writeFile (const juce::File& file, const KSStrumSeqPattern& slot)
{
    // fileFor answers an empty File for an unusable folder or name, so its result can be passed
    // straight in.
    if (file == juce::File())
        return false;
    const auto element = createXml (slot);
    return KSAtomicFile::replaceWithText (file, element->toString());
}
