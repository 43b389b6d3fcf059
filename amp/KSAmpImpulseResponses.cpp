/*
 * Finds the embedded WAV resources by name on first use and from then on hands out the stored
 * pointers and sizes.
 */
#include "amp/KSAmpImpulseResponses.h"

#include "KSAmpIrData.h"

#include <juce_core/juce_core.h>

#include <array>

namespace KSAmpImpulseResponses
{
    namespace
    {
        Data named (const juce::String& resourceName)
        {
            Data d;
            d.data = KSAmpIrData::getNamedResource (resourceName.toRawUTF8(), d.size);
            jassert (d.data != nullptr);
            return d;
        }

        const std::array<Data, numCabinetEntries>& cabinetTable()
        {
            // Filled by the first call, which does all the lookups; callers arriving meanwhile
            // wait until the table is complete.
            static const auto table = [] {
                std::array<Data, numCabinetEntries> t;
                // Numbers are padded to two digits: entry 7 is looked up as cabinet_07_wav.
                for (int e = 0; e < numCabinetEntries; ++e)
                    t[(size_t) e] = named ("cabinet_" + juce::String (e).paddedLeft ('0', 2) + "_wav");
                return t;
            }();
            return table;
        }
    }

    Data cabinet (int entry) { return cabinetTable()[(size_t) juce::jlimit (0, numCabinetEntries - 1, entry)]; }

    Data room()
    {
        static const Data data = named ("room_wav");
        return data;
    }
}
