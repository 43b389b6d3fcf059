#include "tests/host/HostFixture.h"

#include <unistd.h>

namespace
{
    juce::File findProgram (const juce::String& name)
    {
        for (const auto& dir : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", ""))
            if (const auto f = juce::File (dir).getChildFile (name); f.existsAsFile())
                return f;
        return {};
    }

    // Runs a short command under a time limit and answers its output,
    // empty when it failed.
    juce::String run (juce::StringArray command, int timeoutSeconds = 30)
    {
        command.insert (0, juce::String (timeoutSeconds));
        command.insert (0, "timeout");
        juce::ChildProcess p;
        if (! p.start (command))
            return {};
        const auto out = p.readAllProcessOutput();
        if (! p.waitForProcessToFinish (5000) || p.getExitCode() != 0)
            return {};
        return out.trim();
    }

    bool waitFor (const std::function<bool()>& done, int timeoutMs)
    {
        for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs; ! done();)
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;
            juce::Thread::sleep (20);
        }
        return true;
    }
}

// The real program on a JACK server of its own (the dummy driver at 48000 Hz,
// 512 frames), quit with Ctrl+Q through the X server.
TEST (PlenovaProcess, StartsOnJackAndQuitsWithCtrlQStoringItsSettings)
{
    const auto jackd = findProgram ("jackd"), xdotool = findProgram ("xdotool");
    if (jackd == juce::File() || xdotool == juce::File())
        GTEST_SKIP() << "jackd or xdotool is not installed";
    const auto plenova = builtBinaryDir().getChildFile ("host/Plenova");
    ASSERT_TRUE (plenova.existsAsFile());
    TemporaryHome home;

    // The stored set-up names JACK, so the start opens it.
    const auto settings = home.folder().getChildFile (".config/Kelvane Sound/Plenova.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                           "  <VALUE name=\"audioSetup\">\n"
                                           "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"\"/>\n"
                                           "  </VALUE>\n</PROPERTIES>\n"));

    const auto server = "zuno-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    juce::ChildProcess jack;
    ASSERT_TRUE (jack.start (juce::StringArray { jackd.getFullPathName(), "-n", server, "-d", "dummy", "-r", "48000", "-p", "512" }, 0));
    const auto shm = juce::File ("/dev/shm").getChildFile ("jack-" + juce::String ((int) getuid())).getChildFile (server);
    const bool jackUp = waitFor ([&shm, &jack] { return shm.exists() || ! jack.isRunning(); }, 20000) && shm.exists();
    if (! jackUp)
    {
        jack.kill();
        GTEST_SKIP() << "the JACK server did not start";
    }

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (plenova.getFullPathName(), 0));
    const auto window = run ({ xdotool.getFullPathName(), "search", "--sync", "--onlyvisible", "--name", "^Plenova$" }, 60)
                            .upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (window.isNotEmpty());
    // Give it a moment to open the device and draw.
    juce::Thread::sleep (1500);
    EXPECT_TRUE (program.isRunning());
    HostFixture::keepScreenForReview ("real_process");

    run ({ xdotool.getFullPathName(), "windowfocus", "--sync", window });
    run ({ xdotool.getFullPathName(), "key", "--clearmodifiers", "ctrl+q" });
    const bool ended = program.waitForProcessToFinish (30000);
    if (! ended)
        program.kill();
    jack.kill();
    unsetenv ("JACK_DEFAULT_SERVER");
    unsetenv ("JACK_NO_START_SERVER");
    ASSERT_TRUE (ended);
    EXPECT_EQ (program.getExitCode(), 0u);

    // The device set-up was stored at the end, and the plug-in folder at the start.
    juce::PropertiesFile stored (settings, juce::PropertiesFile::Options());
    auto setup = stored.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
    EXPECT_TRUE (home.folder().getChildFile ("Documents/Kelvane Sound/Plenova/Configs/Plenova_info.xml").existsAsFile());
}
