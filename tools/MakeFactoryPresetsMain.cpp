// Writes the factory library into the user's Documents tree (the preset,
// riff, strum-pattern and chord-bank folders that do not exist yet) and
// prints one line saying what it wrote.
#include "base/KSLogFile.h"
#include "core/Zuno3AudioProcessor.h"
#include "tests/support/Zuno3ProcessorAccess.h"
#include "tools/KSFactoryPresets.h"

#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

namespace
{
    // What the processor and the engine print about their lives (from any of
    // their threads) goes to the log file line by line, not to the terminal.
    class LogLines final : public std::streambuf
    {
    public:
        LogLines() : previous (std::cout.rdbuf (this)) {}

        ~LogLines() override
        {
            std::cout.rdbuf (previous);
            if (! line.empty())
                juce::Logger::writeToLog (line);
        }

    protected:
        int_type overflow (int_type c) override
        {
            if (c != traits_type::eof())
            {
                const char ch = traits_type::to_char_type (c);
                xsputn (&ch, 1);
            }
            return traits_type::not_eof (c);
        }

        std::streamsize xsputn (const char* s, std::streamsize n) override
        {
            const std::lock_guard<std::mutex> hold (lock);
            for (std::streamsize i = 0; i < n; ++i)
            {
                if (s[i] != '\n')
                {
                    line += s[i];
                    continue;
                }
                juce::Logger::writeToLog (line);
                line.clear();
            }
            return n;
        }

    private:
        std::streambuf* previous;
        std::mutex lock;
        std::string line;
    };
}

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    KSLogFile::Attachment log;
    KSFactoryPresets::Written written;
    {
        LogLines toLog;
        Zuno3AudioProcessor processor;
        processor.waitForLoadToFinish();
        written = KSFactoryPresets::installLibrary (Zuno3ProcessorAccess::parameterList (processor));
    }
    std::cout << written.presets << " factory presets, " << written.riffs << " riffs, " << written.strumPatterns
              << " strum patterns and " << written.chordBanks << " chord banks written" << std::endl;
    return 0;
}
