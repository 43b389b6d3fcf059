#include "host/KSXKeyFocus.h"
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

namespace
{
    // A child program kept running until stopped with SIGTERM (the window
    // manager of a case).
    class Background
    {
    public:
        explicit Background (const std::vector<std::string>& command)
        {
            std::vector<char*> argv;
            for (const auto& a : command)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            if (posix_spawn (&pid, command[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0)
                pid = 0;
        }
        ~Background()
        {
            if (pid <= 0)
                return;
            ::kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
        bool started() const { return pid > 0; }

        bool isRunning()
        {
            if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == pid)
                pid = 0;
            return pid > 0;
        }

    private:
        pid_t pid = 0;
    };

    enum class FocusTaker
    {
        saveDialog,    // a recording saved through the save dialog
        clickInEditor, // one click inside the plug-in's editor
        dropLoad       // the plug-in loaded by dropping its thumbnail on the editor area
    };

    struct FocusCase
    {
        const char* name;
        FocusTaker taker;
        bool windowManager;
    };

    // One run of the program in `home`, driven through the X server as a
    // musician would: the probe (an editor that takes the keys when clicked,
    // as a toolkit's window does) loaded, the computer keyboard switched on,
    // the case, a key played with the pointer over the plug-in's editor,
    // Ctrl+Q.
    class FocusRun
    {
    public:
        FocusRun (const juce::File& xdotoolProgram, const juce::File& homeFolder) : xdotool (xdotoolProgram), home (homeFolder) {}
        ~FocusRun()
        {
            if (program.isRunning())
                program.kill();
        }

        void play (const FocusCase& c, const juce::File& plenova, const juce::File& openbox)
        {
            std::unique_ptr<Background> manager;
            // On a busy machine the manager may fail to reach the display
            // once; it is started again then.
            for (int attempt = 0; c.windowManager && attempt < 5 && ! HostFixture::windowManagerRuns(); ++attempt)
            {
                manager = std::make_unique<Background> (std::vector<std::string> { openbox.getFullPathName().toStdString(), "--sm-disable" });
                ASSERT_TRUE (manager->started());
                waitFor ([&manager] { return HostFixture::windowManagerRuns() || ! manager->isRunning(); }, 20000);
            }
            ASSERT_EQ (HostFixture::windowManagerRuns(), c.windowManager);
            ASSERT_TRUE (program.start (plenova.getFullPathName(), 0));
            window = xdo ({ "search", "--sync", "--onlyvisible", "--name", "^Plenova$" }, 60).upToFirstOccurrenceOf ("\n", false, false);
            ASSERT_TRUE (window.isNotEmpty());
            const auto start = windowSize();
            ASSERT_GT (start.x, 0);
            // The probe is the browser's one thumbnail; its editor is 400 x 300.
            const juce::Point<int> thumbnail (81, 190), editorCentre (506, 212);
            if (c.taker == FocusTaker::dropLoad)
            {
                moveTo (thumbnail.x, thumbnail.y);
                xdo ({ "sleep", "0.2", "mousedown", "1", "sleep", "0.1" });
                for (const auto& at : { juce::Point<int> (120, 220), juce::Point<int> (500, 300), juce::Point<int> (start.x / 2 + 200, start.y / 2) })
                {
                    moveTo (at.x, at.y);
                    xdo ({ "sleep", "0.1" });
                }
                xdo ({ "mouseup", "1" });
            }
            else
                clickAt (thumbnail.x, thumbnail.y, 2);
            // Loaded: the window takes the editor's size (in more than one
            // step, with a window manager).
            ASSERT_TRUE (waitFor ([&] { return windowSize().x != start.x; }, 30000)) << "the probe did not load";
            auto size = settledSize();
            // The panels button shows the computer keyboard; its round button
            // switches the input on (the strip sits right of the browser, the
            // product panel having no width in a window this narrow).
            clickAt (size.x - 20, 39);
            ASSERT_TRUE (waitFor ([&] { return windowSize().y > size.y; }, 10000)) << "the strip did not show";
            size = settledSize();
            clickAt (322, size.y - 28);
            // The host has the keys: the display's focus lies in its window,
            // not in the plug-in's.
            plenova::KSXKeyFocus focus;
            const auto top = (unsigned long) window.getLargeIntValue();
            const auto editor = HostFixture::innerWindowOfSize (top, 400, 300);
            ASSERT_NE (editor, 0u);
            const auto hostHasTheKeys = [&] {
                const auto f = focus.focusWindow();
                return f != editor && focus.isInside (f, top);
            };
            ASSERT_TRUE (waitFor (hostHasTheKeys, 10000));

            if (c.taker == FocusTaker::saveDialog)
            {
                clickAt (size.x - 86, 39); // record
                xdo ({ "sleep", "0.5" });
                clickAt (size.x - 86, 39); // stop: the save dialog opens
                const auto dialog = xdo ({ "search", "--sync", "--onlyvisible", "--name", "^Save recording$" }, 30)
                                        .upToFirstOccurrenceOf ("\n", false, false);
                if (dialog.isEmpty())
                    HostFixture::keepScreenForReview (juce::String ("focus_no_dialog_") + c.name);
                ASSERT_TRUE (dialog.isNotEmpty());
                const auto dialogSize = xdo ({ "getwindowgeometry", dialog }).fromFirstOccurrenceOf ("Geometry: ", false, false);
                const int w = dialogSize.upToFirstOccurrenceOf ("x", false, false).getIntValue();
                const int h = dialogSize.fromFirstOccurrenceOf ("x", false, false).getIntValue();
                // Its file name field, above its buttons.
                xdo ({ "mousemove", "--window", dialog, juce::String (w / 2), juce::String (h - 65), "sleep", "0.2", "mousedown", "1",
                       "sleep", "0.05", "mouseup", "1", "sleep", "0.2", "type", "--delay", "30", "take.wav" });
                xdo ({ "key", "Return" });
                const auto take = home.getChildFile ("Documents/take.wav");
                ASSERT_TRUE (waitFor ([&take] { return take.existsAsFile(); }, 20000)) << "the take was not saved";
            }
            else if (c.taker == FocusTaker::clickInEditor)
            {
                // The editor takes the keys with the click; the host takes them back.
                focus.watch (editor, 0);
                clickAt (editorCentre.x, editorCentre.y);
                bool taken = false;
                ASSERT_TRUE (waitFor ([&] {
                    taken = taken || focus.takeEvents().focusChanged;
                    return taken && hostHasTheKeys();
                }, 10000)) << "the keys stayed with the plug-in's editor";
            }
            ASSERT_TRUE (waitFor (hostHasTheKeys, 10000)) << "the keys did not come back";

            // A key, with the pointer over the plug-in's editor.
            moveTo (editorCentre.x, editorCentre.y);
            xdo ({ "keydown", "a", "sleep", "0.05", "mousemove_relative", "1", "0" });
            const bool sounded = waitFor ([] { return soundingPixels() > 1000; }, 10000);
            xdo ({ "keyup", "a", "sleep", "0.05", "mousemove_relative", "--", "-1", "0" });
            EXPECT_TRUE (sounded) << "the key did not play";
            EXPECT_TRUE (waitFor ([] { return soundingPixels() == 0; }, 10000)) << "the note did not end";
            HostFixture::keepScreenForReview (juce::String ("focus_") + c.name);

            xdo ({ "key", "--clearmodifiers", "ctrl+q" });
            const bool ended = program.waitForProcessToFinish (30000);
            ASSERT_TRUE (ended) << "Ctrl+Q did not quit";
            EXPECT_EQ (program.getExitCode(), 0u);
            juce::StringArray report;
            home.getChildFile ("Kelvane Probe report.txt").readLines (report);
            EXPECT_TRUE (report.contains ("midi 90 30 5a")) << report.joinIntoString ("\n");
            // No key ever went to the plug-in's window.
            EXPECT_TRUE (report.contains ("editorkeys 0")) << report.joinIntoString ("\n");
        }

    private:
        // xdotool with these arguments; its output, empty when it failed.
        juce::String xdo (juce::StringArray args, int timeoutSeconds = 30)
        {
            args.insert (0, xdotool.getFullPathName());
            return run (args, timeoutSeconds);
        }

        void moveTo (int x, int y) { xdo ({ "mousemove", "--window", window, juce::String (x), juce::String (y) }); }

        // A press and release at a point of the window, with the pauses and
        // the small move after that a hand makes: the framework reads its
        // events when the connection has news, and an event that one of its
        // own requests read on the way waits for the next one.
        void clickAt (int x, int y, int clicks = 1)
        {
            moveTo (x, y);
            juce::StringArray args { "sleep", "0.3" };
            for (int i = 0; i < clicks; ++i)
                args.addArray ({ "mousedown", "1", "sleep", "0.05", "mouseup", "1", "sleep", "0.05" });
            args.addArray ({ "mousemove_relative", "1", "0", "sleep", "0.05", "mousemove_relative", "--", "-1", "0" });
            xdo (args);
        }

        // The window's size once it has stayed the same for half a second.
        juce::Point<int> settledSize()
        {
            auto size = windowSize();
            for (int same = 0, tries = 0; same < 5 && tries < 100; ++tries)
            {
                juce::Thread::sleep (100);
                const auto now = windowSize();
                same = now == size ? same + 1 : 0;
                size = now;
            }
            return size;
        }

        juce::Point<int> windowSize()
        {
            // A busy display may turn a connection away now and then.
            juce::String size;
            for (int attempt = 0; attempt < 5 && size.isEmpty(); ++attempt)
                size = xdo ({ "getwindowgeometry", window }).fromFirstOccurrenceOf ("Geometry: ", false, false);
            return { size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                     size.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
        }

        // Pixels on screen (every fourth) of the probe's colour while a note sounds.
        static int soundingPixels()
        {
            const auto screen = HostFixture::grabWholeScreen();
            int n = 0;
            for (int y = 0; y < screen.getHeight(); y += 4)
                for (int x = 0; x < screen.getWidth(); x += 4)
                    n += screen.getPixelAt (x, y) == juce::Colour (0xff20c040) ? 1 : 0;
            return n;
        }

        juce::File xdotool, home;
        juce::ChildProcess program;
        juce::String window;
    };
}

// Each way the keys used to be lost, without and with a window manager: the
// program on a JACK server of the test's own, a fresh start for each case.
TEST (PlenovaProcess, TheComputerKeyboardPlaysAfterEachFocusCaseAndCtrlQQuits)
{
    const auto jackd = findProgram ("jackd"), xdotool = findProgram ("xdotool"), openbox = findProgram ("openbox");
    if (jackd == juce::File() || xdotool == juce::File())
        GTEST_SKIP() << "jackd or xdotool is not installed";
    // A native dialog program would be another program's dialog.
    const bool ownSaveDialog = findProgram ("zenity") == juce::File() && findProgram ("kdialog") == juce::File();
    const auto plenova = builtBinaryDir().getChildFile ("host/Plenova");
    ASSERT_TRUE (plenova.existsAsFile());
    TemporaryHome home;
    const auto folder = home.folder().getChildFile (".vst");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (builtProbeDir().getChildFile ("Kelvane Probe.so").copyFileTo (folder.getChildFile ("Kelvane Probe.so")));
    const auto settings = home.folder().getChildFile (".config/Kelvane Sound/Plenova.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());

    const auto server = "zuno-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    setenv ("JACK_DEFAULT_SERVER", server.toRawUTF8(), 1);
    setenv ("JACK_NO_START_SERVER", "1", 1);
    JackServer jack (jackd, server);
    ASSERT_TRUE (jack.started());
    const auto shm = juce::File ("/dev/shm").getChildFile ("jack-" + juce::String ((int) getuid())).getChildFile (server);
    if (! (waitFor ([&shm, &jack] { return shm.exists() || ! jack.isRunning(); }, 20000) && shm.exists()))
        GTEST_SKIP() << "the JACK server did not start";

    const FocusCase cases[] {
        { "save dialog", FocusTaker::saveDialog, false },
        { "click in the editor", FocusTaker::clickInEditor, false },
        { "load by drop", FocusTaker::dropLoad, false },
        { "save dialog, window manager", FocusTaker::saveDialog, true },
        { "click in the editor, window manager", FocusTaker::clickInEditor, true },
        { "load by drop, window manager", FocusTaker::dropLoad, true },
    };
    int played = 0;
    for (const auto& c : cases)
    {
        if (c.windowManager && openbox == juce::File())
            continue;
        if (c.taker == FocusTaker::saveDialog && ! ownSaveDialog)
            continue;
        SCOPED_TRACE (c.name);
        // Each start as the first: the stored set-up names JACK.
        ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                               "  <VALUE name=\"audioSetup\">\n"
                                               "    <DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"\"/>\n"
                                               "  </VALUE>\n</PROPERTIES>\n"));
        home.folder().getChildFile ("Kelvane Probe report.txt").deleteFile();
        home.folder().getChildFile ("Documents/take.wav").deleteFile();
        FocusRun (xdotool, home.folder()).play (c, plenova, openbox);
        ++played;
    }
    jack.stop();
    unsetenv ("JACK_DEFAULT_SERVER");
    unsetenv ("JACK_NO_START_SERVER");
    if (openbox == juce::File())
        std::cout << "openbox is not installed: the cases with a window manager were not played\n";
    EXPECT_GE (played, 2);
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
