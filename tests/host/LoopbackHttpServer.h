/*
 * Answers HTTP requests on a thread of its own, so that a test can point a client at address() and
 * then check how many requests came and what the first one asked for. Connections are handled one
 * after another: read the header, record it, reply, close. The count is atomic and the first line
 * is guarded by a lock, since the test reads both from another thread.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// A loopback HTTP server for the update check: one answer per request,
// a stalled reply, or nothing (its port closed). Requests are bounded.
class LoopbackHttpServer : private juce::Thread
{
public:
    enum class Mode
    {
        answer,
        // Sends a header that promises a body, then holds the connection without sending it.
        stall,
    };

    LoopbackHttpServer (Mode m, int status, const juce::String& body) : juce::Thread ("test update server"), mode (m), code (status), text (body)
    {
        // Port 0 lets the system pick a free one, and getBoundPort() tells which. The thread runs
        // only if binding worked.
        if (listener.createListener (0, "127.0.0.1"))
            startThread();
    }

    ~LoopbackHttpServer() override
    {
        // The exit flag comes first, so that the thread sees it whether the signal ends a stalled
        // reply or the closed listener ends its wait for a connection.
        signalThreadShouldExit();
        release.signal();
        listener.close();
        stopThread (10000);
    }

    juce::String address() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()) + "/"; }
    int requestCount() const { return requests.load(); }
    juce::String firstRequestLine() const
    {
        const juce::ScopedLock sl (lock);
        return firstLine;
    }

private:
    void run() override
    {
        while (! threadShouldExit())
        {
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr || threadShouldExit())
                return;
            juce::String request;
            char buffer[1024];
            // Reading stops at the blank line that ends the header, at 4096 characters, or after 2
            // seconds of silence.
            while (! request.contains ("\r\n\r\n") && request.length() < 4096 && client->waitUntilReady (true, 2000) == 1)
            {
                const int n = client->read (buffer, (int) sizeof (buffer), false);
                if (n <= 0)
                    break;
                request += juce::String::fromUTF8 (buffer, n);
            }
            {
                const juce::ScopedLock sl (lock);
                if (firstLine.isEmpty())
                    firstLine = request.upToFirstOccurrenceOf ("\r\n", false, false);
            }
            // Counted before the reply goes out, so a client that has its answer is already in the
            // count.
            ++requests;
            const auto body = text.toStdString();
            juce::String head;
            // A stalled reply announces 10 bytes more than the body: for 5 bytes it says 15 and
            // sends none, so the client keeps waiting.
            head << "HTTP/1.1 " << code << (code == 200 ? " OK" : " Not Found") << "\r\nContent-Type: text/plain\r\n"
                 << "Content-Length: " << (int) body.size() + (mode == Mode::stall ? 10 : 0)
                 << "\r\nConnection: close\r\n\r\n";
            client->write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
            if (mode == Mode::stall)
            {
                release.wait (20000);
                return;
            }
            client->write (body.data(), (int) body.size());
        }
    }

    Mode mode;
    int code;
    juce::String text;
    juce::StreamingSocket listener;
    juce::WaitableEvent release;
    std::atomic<int> requests { 0 };
    juce::CriticalSection lock;
    juce::String firstLine;
};

// A port nothing listens on.
inline juce::String closedAddress()
{
    juce::StreamingSocket s;
    s.createListener (0, "127.0.0.1");
    // Read before close(), since a closed socket has no port to report.
    const int port = s.getBoundPort();
    s.close();
    return "http://127.0.0.1:" + juce::String (port) + "/";
}

