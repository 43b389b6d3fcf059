#pragma once

#include <juce_graphics/juce_graphics.h>

// The tablature symbol face: digits for time signatures, rests ("F".."J"),
// the repeat dot ("s"), tremolo picking ("p".."r"), tremolo-bar shapes
// ("t".."y"), quarter amounts (":" ";" "<"), bend shapes ("e".."i") and the
// trill mark ("o"). Glyphs are paths built in code.
namespace KSTabSymbolTypeface
{
    juce::Typeface::Ptr create();

    // Every character the face draws.
    juce::String characters();
}
