#pragma once

#include <juce_core/juce_core.h>

// Files of the checkout and of the build tree, found at run time from the
// build tree holding the running test (testBuildTree() in TestFolders.h), so
// no path is compiled into a test: the compiler cache then serves the same
// object to every clone. Each is a folder that does not exist when the test
// runs outside a build tree.

// A value from the build tree's CMake cache ("NAME:TYPE=value"); empty when
// the tree or the entry is missing.
juce::String testBuildSetting (const juce::String& name);

// The checkout the build tree was configured from.
juce::File testSourceTree();

// The plug-in binaries the build made (the VST3 bundle, the VST2 .so).
juce::File builtArtefactsDir();

// The host tests' probe plug-ins and marker object.
juce::File builtProbeDir();
