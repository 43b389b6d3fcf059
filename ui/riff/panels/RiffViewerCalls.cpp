/*
 * Carries out bulk edits on the notes and strum blocks selected in the riff viewer.
 * quantizeSelection opens its own undo transaction, while applyToSelection writes into one that is
 * already open. Both gather the tick range they touched, rebuild the strings over it unless it is
 * empty, and repaint the current map. The helpers between them translate a page property into the
 * strum blocks' own numbering and decide which kinds of note carry it.
 */
#include "ui/riff/panels/RiffViewerCalls.h"

#include "riffer/KSRiffStrumBlock.h"
#include "riffer/KSRiffer.h"
#include "ui/riff/views/RiffViewer.h"

void RiffViewerCalls::quantizeSelection (RiffViewer& viewer, KSRiffer& riffer, bool begins)
{
    // An empty selection returns before the transaction opens, so it adds no empty undo step.
    const auto notes = viewer.getSelection().getNotes();
    if (notes.empty())
        return;
    auto* edit = riffer.getEditManager();
    edit->beginTransaction (begins ? "Quantize Note On" : "Quantize Note Off", true);
    const auto range = edit->quantizeNotes (notes, riffer.getGridTicks(), begins);
    if (! range.isNone() && ! range.isEmpty())
        riffer.getRiff().rebuildAllStrings (range);
    viewer.getCurrentMap().repaint();
}

void RiffViewerCalls::transposeForKey (RiffViewer& viewer, int, int)
{
    // The notes keep their pitches; the maps show the new key.
    viewer.getCurrentMap().repaint();
}

namespace
{
    // The strum blocks' own number for a property the page names by its note id.
    int strumPropertyFor (int property)
    {
        // A result of -1 means that strum blocks have no such property, and applyToSelection then
        // leaves the blocks alone.
        switch (property)
        {
            case NoteProperty::velocity: return StrumProperty::velocity;
            case NoteProperty::articulation: return StrumProperty::articulation;
            case NoteProperty::legatoType: return StrumProperty::legatoType;
            case 15: return StrumProperty::strumTime;
            case 16: return StrumProperty::strumType;
            case 18: return StrumProperty::velocityVariance;
            default: return -1;
        }
    }

    int strumValue (const KSRiffStrumBlock& b, int strumProperty)
    {
        switch (strumProperty)
        {
            case StrumProperty::velocity: return b.velocity;
            case StrumProperty::articulation: return b.articulation;
            case StrumProperty::legatoType: return b.legatoType;
            case StrumProperty::strumTime: return b.strumTime;
            case StrumProperty::strumType: return b.strumType;
            case StrumProperty::velocityVariance: return b.velocityVariance;
            default: return 0;
        }
    }

    bool noteHas (const KSRiffNote& n, int property)
    {
        // Keep these cases in step with setNote: a property accepted here without a case there
        // would widen the rebuilt range without any write.
        switch (property)
        {
            case NoteProperty::velocity: return true;
            case NoteProperty::fxType: return n.elementType == KSRiffElementBase::fxNote;
            case NoteProperty::legatoNoteType: return n.elementType == KSRiffElementBase::legatoNote;
            case NoteProperty::fret:
            case NoteProperty::releaseVelocity:
            case NoteProperty::legatoType:
            case NoteProperty::articulation: return n.elementType == KSRiffElementBase::toneNote;
            default: return false;
        }
    }

    void setNote (KSRiffEditManager& edit, const RiffNotePtr& n, int property, int value)
    {
        switch (property)
        {
            case NoteProperty::velocity: edit.setNoteVelocity (n, value); break;
            case NoteProperty::fxType: edit.setFXNoteType (n, value); break;
            case NoteProperty::legatoNoteType: edit.setLegatoNoteType (n, value); break;
            case NoteProperty::fret: edit.setNoteFret (n, value); break;
            case NoteProperty::releaseVelocity: edit.setNoteReleaseVelocity (n, value); break;
            case NoteProperty::legatoType: edit.setNoteLegatoType (n, value); break;
            case NoteProperty::articulation: edit.setNoteArticulation (n, value); break;
            default: break;
        }
    }
}

void RiffViewerCalls::applyToSelection (RiffViewer& viewer, KSRiffer& riffer, int property, int value, bool absolute)
{
    auto& selection = viewer.getSelection();
    const auto notes = selection.getNotes();
    const auto blocks = selection.getStrumBlocks();
    const int strumProperty = strumPropertyFor (property);
    const bool strumLeads = selection.startsAtOrAfterSelection();

    // The leading element takes the value; the others move by as much.
    int delta = 0;
    // The difference is fixed before anything is written, so changing the leader does not shift
    // the rest. A leading velocity of 100 set to 110 gives 10: a note at 80 goes to 90, and one at
    // 120 would reach 130 and is cut to 127. If no leader has the property, the difference stays
    // 0.
    if (! absolute)
    {
        // When a strum block leads, its value is the reference even if notes are selected too. The
        // last branch turns to the blocks when the first note lacks the property.
        if (strumLeads && strumProperty >= 0)
            delta = value - strumValue (*selection.getEarliestElement(), strumProperty);
        else if (! notes.empty() && noteHas (*notes.front(), property))
            delta = value - notes.front()->propertyValue (property);
        else if (! blocks.empty() && strumProperty >= 0)
            delta = value - strumValue (*selection.getEarliestElement(), strumProperty);
    }
    const bool velocityLike = property == NoteProperty::velocity || property == NoteProperty::releaseVelocity;
    auto& edit = *riffer.getEditManager();
    RiffTickRange range = RiffTickRange::none();
    for (const auto& n : notes)
    {
        if (! noteHas (*n, property))
            continue;
        int v = absolute ? value : n->propertyValue (property) + delta;
        if (velocityLike)
            v = juce::jlimit (0, 127, v);
        if (v != n->propertyValue (property))
        {
            // Velocities are already within 0 to 127 here; the other note properties get a floor
            // of 0 and no upper limit.
            setNote (edit, n, property, juce::jmax (0, v));
            range.unite (n->begin, n->end);
        }
    }
    if (strumProperty >= 0)
        for (const auto& b : blocks)
        {
            // Blocks are held to the range of their property in absolute mode too. The edit
            // manager reports the ticks a block change touches, whereas a note counts from its
            // begin to its end.
            const auto limits = KSRiffStrumBlock::propertyRange (strumProperty);
            const int v = juce::jlimit (limits.lower, limits.upper, absolute ? value : strumValue (*b, strumProperty) + delta);
            if (v != strumValue (*b, strumProperty))
                range.unite (edit.setStrumBlockProperty (b, strumProperty, v));
        }
    if (! range.isNone() && ! range.isEmpty())
        riffer.getRiff().rebuildAllStrings (range);
    viewer.getCurrentMap().repaint();
}
