/*
 * Asks up to two servers in turn for a version text and reports whether it means an update.
 * start() arms a deadline timer and runs the blocking check on a separate thread; both the timer
 * and the finished check go through deliver(), which passes on only the first result. The mutex
 * guards the open request and the cancelled flag, which the two threads share so that a blocked
 * request can be cancelled from the message thread.
 */
#include "host/KSUpdateCheck.h"

#include "host/KSProperty.h"

namespace plenova
{
    namespace
    {
        const char* const ownVersion = "1.1.8";

        bool isWebAddress (const juce::String& address)
        {
            // A text without a colon is compared whole and so fails the scheme test.
            const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
            return (scheme == "http" || scheme == "https") && juce::URL (address).getDomain().isNotEmpty();
        }

        juce::URL endpoint (const juce::String& server)
        {
            const juce::URL base (server);
            // The setting may name the script itself or the folder that holds it.
            const auto url = server.endsWith ("checkversion.php") ? base : base.getChildURL ("checkversion.php");
            return url.withParameter ("sheplays", "Plenova");
        }
    }

    UpdateServers UpdateServers::fromSettings()
    {
        UpdateServers s;
        KSPropertyV3 store;
        s.primary = store.find ("info", "Plenova", "UpdateServer").value_or (juce::String());
        s.fallback = store.find ("info", "Plenova", "UpdateServerFallback").value_or (juce::String());
        s.page = store.find ("info", "Plenova", "UpdatePage").value_or (juce::String());
        return s;
    }

    // Tests for difference, not for order: "1.1.9" and "1.1.7" both give true, "1.1.8" gives
    // false, and "..." fails for want of a digit.
    bool isUpdateAnswer (int statusCode, const juce::String& text)
    {
        const auto t = text.trim();
        return statusCode == 200 && t.isNotEmpty() && t.containsOnly ("0123456789.") && t.containsAnyOf ("0123456789")
               && t != ownVersion && t != "Error";
    }

    bool KSUpdateCheck::checkForUpdate (const UpdateServers& servers, const std::function<void (juce::WebInputStream*)>& stream)
    {
        const std::pair<const juce::String*, int> order[] { { &servers.primary, 300 }, { &servers.fallback, 500 } };
        for (const auto& [server, timeoutMs] : order)
        {
            if (! isWebAddress (*server))
                continue;
            juce::WebInputStream request (endpoint (*server), false);
            request.withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (5);
            // Handed out before connecting, so that a cancel can also interrupt the connection
            // attempt.
            if (stream)
                stream (&request);
            // No HTTP answer at all counts as unreachable, whatever the transport said.
            const bool connected = request.connect (nullptr) && request.getStatusCode() != 0;
            // Any HTTP status counts as connected: a 404 ends the check with false and the
            // fallback is not asked.
            if (! connected)
            {
                // The request is destroyed at the end of this pass, so the shared pointer must be
                // cleared first.
                if (stream)
                    stream (nullptr);
                continue; // unreachable: ask the next one
            }
            // The one extra byte tells a reply of exactly 64 bytes, which is judged, from a longer
            // one, which is refused.
            char reply[maxReplyBytes + 1];
            int got = 0;
            while (got <= maxReplyBytes && ! request.isExhausted())
            {
                const int n = request.read (reply + got, maxReplyBytes + 1 - got);
                if (n <= 0)
                    break;
                got += n;
            }
            const int status = request.getStatusCode();
            if (stream)
                stream (nullptr);
            // A longer reply is no version text.
            if (got > maxReplyBytes)
                return false;
            return isUpdateAnswer (status, juce::String::fromUTF8 (reply, got));
        }
        return false;
    }

    KSUpdateCheck::KSUpdateCheck (UpdateServers s, std::function<void (bool)> r)
        : juce::Thread ("update check"), servers (std::move (s)), onResult (std::move (r))
    {
    }

    // Clearing the flag first makes an already posted result do nothing. Cancelling unblocks the
    // request, and the unlimited wait then ensures that run() has ended before the members it uses
    // are destroyed.
    KSUpdateCheck::~KSUpdateCheck()
    {
        *alive = false;
        stopTimer();
        signalThreadShouldExit();
        cancelRequest();
        stopThread (-1);
    }

    void KSUpdateCheck::start()
    {
        // Without an address there is nothing to ask.
        if (! isWebAddress (servers.primary) && ! isWebAddress (servers.fallback))
        {
            // Here the result arrives before start() returns.
            deliver (false);
            return;
        }
        startTimer (deadlineMs);
        startThread();
    }

    void KSUpdateCheck::cancelRequest()
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The flag stays set, so a fallback request opened after the cancel is cancelled as soon
        // as run() publishes it.
        cancelled = true;
        if (current != nullptr)
            current->cancel();
    }

    void KSUpdateCheck::timerCallback()
    {
        // Past the deadline: the request is abandoned and counts as no update.
        stopTimer();
        cancelRequest();
        deliver (false);
    }

    // Called on the message thread only, so `finished` needs no lock.
    void KSUpdateCheck::deliver (bool update)
    {
        if (finished)
            return;
        finished = true;
        stopTimer();
        if (onResult)
            onResult (update);
    }

    void KSUpdateCheck::run()
    {
        const bool update = checkForUpdate (servers, [this] (juce::WebInputStream* s) {
            const std::lock_guard<std::mutex> guard (lock);
            current = s;
            if (s != nullptr && cancelled)
                s->cancel();
        });
        if (threadShouldExit())
            return;
        // The copied pointer keeps the flag alive after this object. The flag is cleared and
        // tested on the same thread, so the object cannot vanish between the test and deliver().
        auto flag = alive;
        juce::MessageManager::callAsync ([this, flag, update] {
            if (*flag)
                deliver (update);
        });
    }
}
