// GPIF score documents as both containers hand them to the score reader.
#include "fuzz/FuzzSupport.h"

#include "tab/KSGpifReader.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    for (auto variant : { KSGpifReader::Variant::gpx, KSGpifReader::Variant::gp7 })
    {
        // Song and reader are made anew for each variant, so nothing parsed as one container can
        // leak into the other's checks.
        KSTabSong song;
        KSGpifReader reader (variant, false);
        if (! reader.parse (data, size, song))
            return 0;
        for (const auto& track : song.tracks)
        {
            FuzzSupport::require (track.measures.size() <= song.measureHeaders.size(), "a measure without a header");
            if (track.hasTwoStaves)
                continue;
            // String numbers count from 1: on a track with six strings, 1 to 6 pass, while 0 or 7
            // stops the run. Tracks with two staves were skipped above.
            for (const auto& measure : track.measures)
                for (const auto& beat : measure.beats)
                    for (const auto& note : beat.notes())
                        FuzzSupport::require (note.string >= 1 && note.string <= (int) track.strings.size(),
                                              "a note on a string the track lacks");
        }
    }
    return 0;
}
