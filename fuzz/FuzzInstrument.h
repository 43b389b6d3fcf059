#pragma once

#include <juce_core/juce_core.h>

// The tiny generated instrument, made once per process in the private
// folder and installed as the user's library (a private home with its own
// Documents and application data), as a musician's first start leaves it.
namespace FuzzInstrument
{
    // The instrument's folder; stops the process when it cannot be made.
    const juce::File& install();
}
