#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <mutex>

namespace plenova
{
    // Where the update check asks and which page an update opens: the keys
    // "UpdateServer", "UpdateServerFallback" and "UpdatePage" of the host's
    // settings (section "info", product "Plenova"); nothing is built in.
    struct UpdateServers
    {
        juce::String primary, fallback, page;

        static UpdateServers fromSettings();
    };

    // Whether a server's answer means an update: HTTP 200 and, without the
    // white space around it, a version text (digits and dots) that is not
    // the host's own "1.1.8".
    bool isUpdateAnswer (int statusCode, const juce::String& text);

    // One check in the background: a GET of "checkversion.php?sheplays=Plenova"
    // from the primary server (300 ms to connect), or the fallback (500 ms)
    // when the primary cannot be reached. The reply is read up to 64 bytes
    // and nothing else is done with it. The whole check ends within
    // `deadlineMs`; the result reaches `onResult` on the message thread
    // (never after this object is gone). Made, started and deleted on the
    // message thread.
    class KSUpdateCheck : private juce::Thread, private juce::Timer
    {
    public:
        static constexpr int deadlineMs = 2000;
        static constexpr int maxReplyBytes = 64;

        KSUpdateCheck (UpdateServers servers, std::function<void (bool update)> onResult);
        ~KSUpdateCheck() override;

        void start();
        bool isFinished() const { return finished; }

        // The check itself, blocking (the thread runs it); `stream` hands the
        // open request to whoever may cancel it.
        static bool checkForUpdate (const UpdateServers&, const std::function<void (juce::WebInputStream*)>& stream = {});

    private:
        void run() override;
        void timerCallback() override;
        void cancelRequest();
        void deliver (bool update);

        UpdateServers servers;
        std::function<void (bool)> onResult;
        std::shared_ptr<bool> alive = std::make_shared<bool> (true);
        bool finished = false;
        std::mutex lock;
        juce::WebInputStream* current = nullptr;
        bool cancelled = false;
    };
}
