#pragma once

#include <juce_core/juce_core.h>

// A fresh temporary folder deleted when the object goes; tests that touch
// user folders point HOME at it so nothing lands in the real Documents.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();

    const juce::File& folder() const { return root; }

private:
    juce::File root;
    juce::String previousHome;
};

// A new folder in the temporary directory with a random name, so tests that
// run in parallel processes never share (or delete) each other's files.
juce::File makeUniqueTempFolder (const juce::String& prefix);

// Where the build put the plug-in binaries (from the test environment).
juce::File builtBinaryDir();
