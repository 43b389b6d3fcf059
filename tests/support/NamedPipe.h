#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A named pipe where a document is expected. A reader that opens it blocks
// until a writer comes: the watchdog comes as that writer if the test has
// not finished within a generous bound, so a fault fails the test (with
// `readerBlocked`) instead of hanging it.
class NamedPipe
{
public:
    explicit NamedPipe (const juce::File& file) : path (file.getFullPathName().toStdString())
    {
        file.getParentDirectory().createDirectory();
        created = ::mkfifo (path.c_str(), 0600) == 0;
        watchdog = std::thread ([this] {
            std::unique_lock<std::mutex> lock (mutex);
            if (done.wait_for (lock, std::chrono::seconds (20), [this] { return finished; }))
                return;
            readerBlocked = true;
            const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close (fd);
        });
    }

    ~NamedPipe()
    {
        {
            std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }
        done.notify_all();
        watchdog.join();
        ::unlink (path.c_str());
    }

    bool created = false;
    std::atomic<bool> readerBlocked { false };

private:
    std::string path;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog;
};
