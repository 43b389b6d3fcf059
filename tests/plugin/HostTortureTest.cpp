/*
 * Runs the torture sequence on the built VST3 and VST2 binaries, loaded through JUCE's hosting.
 * The test parameter picks the binary, its description and the chunk access that reaches the
 * plug-in's state behind the format's wrapping. A factory then creates instances from that
 * description for the sequence, whose failures are reported together.
 */
#include "tests/plugin/HostTorture.h"
#include "tests/plugin/HostedBinaries.h"
#include "tests/support/TestFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace
{
    std::string joined (const std::vector<std::string>& lines)
    {
        std::string text;
        for (const auto& line : lines)
            text += "\n  " + line;
        return text;
    }

    class HostTortureTest : public ::testing::TestWithParam<int>
    {
    protected:
        // Members are initialised in the order they are declared, so this one must stay above gui:
        // the comma expression prepares the display before the framework starts, and its value is
        // just true.
        const bool displayReady = (HostTorture::prepareDisplay(), true);
        juce::ScopedJuceInitialiser_GUI gui;
        TemporaryHome home;
    };
}

// The built binary, with the generated instrument installed as the README's
// run command installs it, driven as a busy host and a validator drive it.
TEST_P (HostTortureTest, SurvivesWhatHostsDo)
{
    const auto installed = installTinyInstrumentWithTool();
    ASSERT_TRUE (installed.isEmpty()) << installed;

    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();
    const auto description = HostedBinaries::describe (formats, GetParam());
    ASSERT_EQ (HostedBinaries::reportedName (description, GetParam()), "Kelvane Guitar ZU") << HostedBinaries::fileOf (GetParam()).getFullPathName();

    HostTorture torture (
        [&]() -> std::unique_ptr<juce::AudioProcessor> {
            juce::String error;
            auto instance = formats.createPluginInstance (description, 44100.0, 512, error);
            EXPECT_NE (instance, nullptr) << error;
            return instance;
        },
        HostedBinaries::chunksOf (GetParam()));

    HostTorture::Options options;
    options.operations = 400;
    // Parameter 1 is the VST2, whose rate may change only while it is suspended.
    options.releaseBeforePrepare = GetParam() == 1;
    const auto failures = torture.run (options);
    SCOPED_TRACE (torture.summary());
    EXPECT_TRUE (failures.empty()) << joined (failures);
}

INSTANTIATE_TEST_SUITE_P (Binaries, HostTortureTest, ::testing::Values (0, 1),
                          [] (const auto& info) { return HostedBinaries::testNameOf (info.param); });
