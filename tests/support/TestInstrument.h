#pragma once

#include <juce_core/juce_core.h>

// The tiny generated instrument, written into `folder`. The build makes it
// once (test-instrument in the build tree) and tests copy it: synthesising it
// costs every test process seconds. Where the build's copy is missing (a
// test run outside its build tree) it is synthesised here. Returns the
// generator's or the copy's error, empty on success.
juce::String makeTinyTestInstrument (const juce::File& folder);
