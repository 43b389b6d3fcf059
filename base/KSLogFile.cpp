/*
 * Sends the framework's log messages to one file per product, shared by all users within the
 * process. Attach and detach count the users: the first one opens the file and installs the
 * logger, the last one takes it out and closes it. A logger that someone else has set is left in
 * place. One mutex guards the count and the installed flag, another the stream; where both are
 * needed, the shared one is taken first.
 */
#include "base/KSLogFile.h"

#include "base/LocalAppInfo.h"

#include <cstdio>
#include <mutex>

namespace
{
    class FileLogger final : public juce::Logger
    {
    public:
        ~FileLogger() override
        {
            // The framework keeps a bare pointer, which would dangle once this object is gone.
            if (juce::Logger::getCurrentLogger() == this)
                juce::Logger::setCurrentLogger (nullptr);
            close();
        }

        bool open (const juce::File& file)
        {
            const std::lock_guard<std::mutex> hold (streamLock);
            if (file == juce::File() || ! file.getParentDirectory().createDirectory())
                return false;
            // Must come before opening: trimming replaces the file, and a stream opened earlier
            // could go on writing to the replaced one. It happens only here, so an open log may
            // grow past the limit.
            trim (file);
            // Appending mode: two processes writing one file never overwrite each other's lines.
            stream = std::fopen (file.getFullPathName().toRawUTF8(), "a");
            if (stream == nullptr)
                return false;
            const auto opened = "---- " + juce::Time::getCurrentTime().toString (true, true, true, true) + " ----\n";
            std::fputs (opened.toRawUTF8(), stream);
            std::fflush (stream);
            return true;
        }

        void close()
        {
            const std::lock_guard<std::mutex> hold (streamLock);
            if (stream != nullptr)
                std::fclose (stream);
            stream = nullptr;
        }

        void logMessage (const juce::String& message) override
        {
            const std::lock_guard<std::mutex> hold (streamLock);
            // Closed, yet still someone's logger (one that was set over ours
            // and gave ours back late): as if no logger were set.
            if (stream == nullptr)
            {
                juce::Logger::outputDebugString (message);
                return;
            }
            std::fputs (message.toRawUTF8(), stream);
            std::fputc ('\n', stream);
            // Flushed per message, so the last lines before a crash of the process are not lost in
            // the buffer.
            std::fflush (stream);
        }

    private:
        static void trim (const juce::File& file)
        {
            const auto size = file.getSize();
            if (size <= KSLogFile::maxBytes)
                return;
            juce::MemoryBlock tail;
            juce::FileInputStream in (file);
            // The kept tail is cut by bytes, so its first line may be partial. If the file cannot
            // be read it stays at full length.
            if (! in.openedOk() || ! in.setPosition (size - KSLogFile::keptBytes))
                return;
            in.readIntoMemoryBlock (tail);
            file.replaceWithData (tail.getData(), tail.getSize());
        }

        std::mutex streamLock;
        std::FILE* stream = nullptr;
    };

    struct Shared
    {
        std::mutex lock;
        int users = 0;
        bool installed = false;
        FileLogger logger;
    };

    Shared& shared()
    {
        static Shared s;
        return s;
    }
}

juce::File KSLogFile::getFile()
{
    const auto folder = LocalAppInfo::getInstance().getProductFolder();
    return folder == juce::File() ? juce::File() : folder.getChildFile (LocalAppInfo::getInstance().getProductCode() + ".log");
}

void KSLogFile::attach()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> hold (s.lock);
    const auto* current = juce::Logger::getCurrentLogger();
    // The count rises even when nothing gets installed, so each attach still pairs with one
    // detach. Only a call that finds the count at 0 goes on to open the file: of two attaches, the
    // second just makes it 2.
    if (s.users++ > 0 || (current != nullptr && current != &s.logger))
        return;
    // An empty path from getFile() is refused by open(), and the current logger then stays as it
    // was.
    if (s.logger.open (getFile()))
    {
        juce::Logger::setCurrentLogger (&s.logger);
        s.installed = true;
    }
}

void KSLogFile::detach()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> hold (s.lock);
    if (s.users == 0 || --s.users > 0 || ! s.installed)
        return;
    // Unset before closing, so new messages stop coming here first. A logger set over ours stays,
    // but our file is closed all the same.
    if (juce::Logger::getCurrentLogger() == &s.logger)
        juce::Logger::setCurrentLogger (nullptr);
    s.logger.close();
    s.installed = false;
}

bool KSLogFile::isInstalled()
{
    auto& s = shared();
    const std::lock_guard<std::mutex> hold (s.lock);
    // False while another logger sits over ours, even though our file is still open.
    return s.installed && juce::Logger::getCurrentLogger() == &s.logger;
}
