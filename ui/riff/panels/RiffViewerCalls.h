#pragma once

class RiffViewer;
class KSRiffer;

// What the riff page asks of the riff viewer beyond the viewer's own
// interface: quantizing the selection and the transposition of a key
// change. They live here until the viewer offers them itself. Message thread.
namespace RiffViewerCalls
{
    // Quantizes the selected notes' begins (or ends) to the riffer's grid, one undo step.
    void quantizeSelection (RiffViewer& viewer, KSRiffer& riffer, bool begins);
    // Applies a property (4 velocity, 6 FX type, 7 legato-note type, 8 fret,
    // 9 off-velocity, 10 legato kind, 11 articulation, 15 strum time, 16 strum
    // type, 18 velocity gradient) to the selected elements it belongs to: the
    // leading element takes the value and the others change by the same
    // difference, or all take it when absolute. In the open transaction.
    void applyToSelection (RiffViewer& viewer, KSRiffer& riffer, int property, int value, bool absolute);
    // The notes' part of a key change from oldKey to newKey.
    void transposeForKey (RiffViewer& viewer, int oldKey, int newKey);
}
