#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

// Run by hand or by ctest, a test finds the checkout and the build's outputs
// from its own build tree, with no path compiled in.
TEST (BuildTree, FindsTheCheckoutItWasConfiguredFrom)
{
    ASSERT_NE (testBuildTree(), juce::File());
    const auto tree = testSourceTree();
    EXPECT_TRUE (tree.getChildFile ("tests/support/BuildTreeTest.cpp").existsAsFile()) << tree.getFullPathName();
    EXPECT_TRUE (tree.getChildFile ("CMakeLists.txt").existsAsFile()) << tree.getFullPathName();
}

TEST (BuildTree, ReadsOnlyWholeEntryNames)
{
    EXPECT_NE (testBuildSetting ("CMAKE_HOME_DIRECTORY"), juce::String());
    // A name that only begins an entry's name, or one with no entry, has no value.
    for (const char* name : { "CMAKE_HOME", "CMAKE_HOME_DIRECTOR", "ZUNO_NO_SUCH_ENTRY", "" })
        EXPECT_EQ (testBuildSetting (name), juce::String()) << name;
}
