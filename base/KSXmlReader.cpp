#include "base/KSXmlReader.h"

#include <cstring>

namespace KSXmlReaderDetail
{
    // Position just past the first `end` at or after p, or `limit` when there is none.
    const char* skipPast (const char* p, const char* limit, const char* end)
    {
        const size_t n = std::strlen (end);
        for (; p + n <= limit; ++p)
            if (std::memcmp (p, end, n) == 0)
                return p + n;
        return limit;
    }

    bool startsWith (const char* p, const char* limit, const char* text)
    {
        const size_t n = std::strlen (text);
        return (size_t) (limit - p) >= n && std::memcmp (p, text, n) == 0;
    }
}

bool KSXmlReader::nestsDeeperThan (const char* text, size_t numBytes, int maxDepth)
{
    using namespace KSXmlReaderDetail;
    const char* p = text;
    const char* const limit = text + numBytes;
    int depth = 0;

    while (p < limit)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (startsWith (p, limit, "<!--"))
            p = skipPast (p + 4, limit, "-->");
        else if (startsWith (p, limit, "<![CDATA["))
            p = skipPast (p + 9, limit, "]]>");
        else if (startsWith (p, limit, "<?"))
            p = skipPast (p + 2, limit, "?>");
        else if (startsWith (p, limit, "<!"))
            p = skipPast (p + 2, limit, ">");
        else if (startsWith (p, limit, "</"))
        {
            depth = juce::jmax (0, depth - 1);
            p = skipPast (p + 2, limit, ">");
        }
        else
        {
            // An opening tag: its attributes may hold '>' or "/>" inside quotes.
            ++p;
            char quote = 0;
            bool selfClosing = false;
            for (; p < limit; ++p)
            {
                if (quote != 0)
                {
                    if (*p == quote)
                        quote = 0;
                }
                else if (*p == '"' || *p == '\'')
                    quote = *p;
                else if (*p == '>')
                {
                    selfClosing = p[-1] == '/';
                    ++p;
                    break;
                }
            }
            if (! selfClosing && ++depth > maxDepth)
                return true;
        }
    }
    return false;
}

std::unique_ptr<juce::XmlElement> KSXmlReader::parse (const juce::String& text, int maxDepth)
{
    const auto utf8 = text.toRawUTF8();
    if (nestsDeeperThan (utf8, std::strlen (utf8), maxDepth))
        return {};
    return juce::XmlDocument::parse (text);
}

std::unique_ptr<juce::XmlElement> KSXmlReader::parse (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return {};
    return parse (file.loadFileAsString(), maxDepth);
}
