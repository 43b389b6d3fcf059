#include "ui/riff/panels/RiffViewerCalls.h"

#include "riffer/KSRiffer.h"
#include "ui/riff/views/RiffViewer.h"

void RiffViewerCalls::quantizeSelection (RiffViewer& viewer, KSRiffer& riffer, bool begins)
{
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
