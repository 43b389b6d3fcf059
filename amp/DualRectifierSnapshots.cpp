/*
 * Fetches snapshot text embedded in the program; a missing resource yields an empty string, just
 * as noSnapshot does.
 */
#include "amp/DualRectifierChannels.h"

#include "DualRectifierSnapshotData.h"

namespace MesaDouble3CH
{
    juce::String embeddedSnapshot (TriodeStageKind kind, int rateClass)
    {
        // Resources are named as C++ identifiers, so a.b is sought as a_b.
        const auto resource = snapshotFileName (kind, rateClass).replaceCharacter ('.', '_');
        int size = 0;
        if (const char* data = DualRectifierSnapshotData::getNamedResource (resource.toRawUTF8(), size))
            return juce::String::fromUTF8 (data, size);
        return {};
    }

    juce::String noSnapshot (TriodeStageKind, int) { return {}; }
} // namespace MesaDouble3CH
