#pragma once

#include <juce_core/juce_core.h>

#include <functional>

class KFGParameterList;

// Opens one riff file into the parameter list's riffer: the whole document
// is parsed, the riff takes its name, extension and folder from the path
// (not the name the file stores), counts as saved with its current bar
// count, and the riffer follows its tempo, meter and quantize. The
// completion runs once, after that. A file that is missing, not XML or not a
// riff changes nothing and the completion does not run. Message thread.
void loadRiffFileIntoRiffer (KFGParameterList* params, const juce::String& path, std::function<void()> completion);
