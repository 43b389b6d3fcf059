#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// A fresh temporary folder deleted when the object goes; tests that touch
// user folders point HOME at it so nothing lands in the real Documents, and
// TMPDIR at a folder inside it, so what the program leaves in the temporary
// folder on purpose (riff exports a host may still read) goes with the test.
//
// The amp's lookup-table cache is the one thing every test home shares: it
// links to one folder in the build tree, so the tables are tabulated once per
// build rather than by every test process. A test of the cache itself asks
// for a home of its own.
class TemporaryHome
{
public:
    enum class TableCache
    {
        shared,
        own
    };

    explicit TemporaryHome (TableCache tables = TableCache::shared);
    ~TemporaryHome();

    const juce::File& folder() const { return root; }

private:
    juce::File root;
    juce::String previousHome;
    std::optional<juce::String> previousTemp;
};

// A new folder in the temporary directory with a random name, so tests that
// run in parallel processes never share (or delete) each other's files.
juce::File makeUniqueTempFolder (const juce::String& prefix);

// The build tree holding the running test: the first folder above the
// executable with a CMake cache (none when the test was copied elsewhere).
juce::File testBuildTree();

// Where the build put the plug-in binaries (from the test environment).
juce::File builtBinaryDir();

// Installs the tiny generated instrument for the user of the current HOME by
// running the build's generator, as a user's set-up does (reusing the
// build's copy where there is one); returns the error, empty on success.
// With `loops` its sustained notes loop, so a held note keeps sounding.
juce::String installTinyInstrumentWithTool (bool loops = false);
