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
    // The notes' part of a key change from oldKey to newKey.
    void transposeForKey (RiffViewer& viewer, int oldKey, int newKey);
}
