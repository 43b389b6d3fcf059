#include "tests/host/HostFixture.h"

#include <csignal>
#include <dlfcn.h>
#include <string>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

    // A JACK server of the test's own, stopped with SIGTERM so it leaves the
    // shared server registry: a killed server keeps its slot, and after eight
    // of them no further server starts on the machine.
    class JackServer
    {
    public:
        JackServer (const juce::File& jackd, const juce::String& name)
        {
            const std::string path = jackd.getFullPathName().toStdString(), server = name.toStdString();
            const char* argv[] { path.c_str(), "-n", server.c_str(), "-d", "dummy", "-r", "48000", "-p", "512", nullptr };
            if (posix_spawn (&pid, path.c_str(), nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
                pid = 0;
        }

        ~JackServer() { stop(); }

        bool started() const { return pid > 0; }

        bool isRunning()
        {
            if (pid <= 0)
                return false;
            int status = 0;
            if (waitpid (pid, &status, WNOHANG) == pid)
                pid = 0;
            return pid > 0;
        }

        void stop()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGTERM);
            for (int i = 0; i < 250 && waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                juce::Thread::sleep (20);
            if (waitpid (pid, nullptr, WNOHANG) == 0)
            {
                ::kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
            pid = 0;
        }

    private:
        pid_t pid = 0;
    };

    // Whether a client named `client` has ports on the JACK server that the
    // environment names: the program's, once its device is open. Asked
    // through the JACK library as the framework loads it.
    bool jackClientHasPorts (const char* client)
    {
        using Open = void* (*) (const char*, int, int*, ...);
        using GetPorts = const char** (*) (void*, const char*, const char*, unsigned long);
        using Free = void (*) (void*);
        using Close = int (*) (void*);
        static void* library = dlopen ("libjack.so.0", RTLD_LAZY);
        if (library == nullptr)
            return false;
        const auto open = reinterpret_cast<Open> (dlsym (library, "jack_client_open"));
        const auto getPorts = reinterpret_cast<GetPorts> (dlsym (library, "jack_get_ports"));
        const auto release = reinterpret_cast<Free> (dlsym (library, "jack_free"));
        const auto close = reinterpret_cast<Close> (dlsym (library, "jack_client_close"));
        if (open == nullptr || getPorts == nullptr || release == nullptr || close == nullptr)
            return false;
        constexpr int noStartServer = 0x01;
        int status = 0;
        void* probe = open ("zuno-test-probe", noStartServer, &status);
        if (probe == nullptr)
            return false;
        const auto pattern = "^" + std::string (client) + ":";
        const char** ports = getPorts (probe, pattern.c_str(), nullptr, 0);
        const bool found = ports != nullptr && ports[0] != nullptr;
        if (ports != nullptr)
            release (ports);
        close (probe);
        return found;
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
    JackServer jack (jackd, server);
    ASSERT_TRUE (jack.started());
    const auto shm = juce::File ("/dev/shm").getChildFile ("jack-" + juce::String ((int) getuid())).getChildFile (server);
    const bool jackUp = waitFor ([&shm, &jack] { return shm.exists() || ! jack.isRunning(); }, 20000) && shm.exists();
    if (! jackUp)
    {
        jack.stop();
        GTEST_SKIP() << "the JACK server did not start";
    }

    juce::ChildProcess program;
    ASSERT_TRUE (program.start (plenova.getFullPathName(), 0));
    const auto window = run ({ xdotool.getFullPathName(), "search", "--sync", "--onlyvisible", "--name", "^Plenova$" }, 60)
                            .upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (window.isNotEmpty());
    // The device is open once the program's client is on the server.
    EXPECT_TRUE (waitFor ([] { return jackClientHasPorts ("JUCEJack"); }, 30000)) << "the program's JACK client appears";
    EXPECT_TRUE (program.isRunning());
    HostFixture::keepScreenForReview ("real_process");

    run ({ xdotool.getFullPathName(), "windowfocus", "--sync", window });
    run ({ xdotool.getFullPathName(), "key", "--clearmodifiers", "ctrl+q" });
    const bool ended = program.waitForProcessToFinish (30000);
    if (! ended)
        program.kill();
    jack.stop();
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
