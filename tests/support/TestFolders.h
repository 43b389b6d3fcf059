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

// Where the build put the plug-in binaries (from the test environment).
juce::File builtBinaryDir();
