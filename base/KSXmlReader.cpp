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

namespace KSXmlReaderDetail
{
    struct Scan
    {
        bool tooDeep = false;
        bool instructionInElement = false;
    };

    // Walks the tags once; stops at the first nesting beyond maxDepth.
    Scan scan (const char* text, size_t numBytes, int maxDepth);

    void unifyLineBreaks (juce::XmlElement&);
}

bool KSXmlReader::isStrictUtf8 (const char* text, size_t numBytes)
{
    // RFC 3629: no overlong forms, no surrogates, nothing past U+10FFFF. The
    // framework's own check lets these through, and its conversion then sizes
    // the text one way and copies it another.
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* const end = p + numBytes;
    while (p < end)
    {
        const unsigned c = *p++;
        if (c < 0x80)
            continue;
        int more = 0;
        unsigned low = 0x80, high = 0xbf; // allowed range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf)
            more = 1;
        else if (c >= 0xe0 && c <= 0xef)
        {
            more = 2;
            low = c == 0xe0 ? 0xa0 : 0x80;
            high = c == 0xed ? 0x9f : 0xbf;
        }
        else if (c >= 0xf0 && c <= 0xf4)
        {
            more = 3;
            low = c == 0xf0 ? 0x90 : 0x80;
            high = c == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        if (end - p < more || *p < low || *p > high)
            return false;
        for (int i = 1; i < more; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;
        p += more;
    }
    return true;
}

bool KSXmlReader::nestsDeeperThan (const char* text, size_t numBytes, int maxDepth)
{
    return KSXmlReaderDetail::scan (text, numBytes, maxDepth).tooDeep;
}

bool KSXmlReader::isSafeToParse (const char* text, size_t numBytes, int maxDepth)
{
    const auto found = KSXmlReaderDetail::scan (text, numBytes, maxDepth);
    return ! found.tooDeep && ! found.instructionInElement;
}

// The parser turns a text's CR LF and lone CR into LF, but text copied from an
// unknown entity keeps them, and the writer puts them out raw: the same text
// would read back differently. Every text is given the parser's line breaks.
void KSXmlReaderDetail::unifyLineBreaks (juce::XmlElement& element)
{
    if (element.isTextElement())
    {
        const auto text = element.getText();
        if (text.containsChar ('\r'))
            element.setText (text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
        return;
    }
    for (auto* child : element.getChildIterator())
        unifyLineBreaks (*child);
}

KSXmlReaderDetail::Scan KSXmlReaderDetail::scan (const char* text, size_t numBytes, int maxDepth)
{
    Scan found;
    const char* p = text;
    const char* const limit = text + numBytes;
    int depth = 0;
    const char* root = nullptr;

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
            if (root == nullptr)
            {
                root = p;
                // Nothing the program writes holds "<?" past the declaration (a
                // '<' in a value is written escaped), wherever it would stand:
                // inside a tag's attributes the parser reaches it all the same.
                for (const char* q = root; q + 1 < limit && ! found.instructionInElement; ++q)
                    found.instructionInElement = q[0] == '<' && q[1] == '?';
            }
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
            {
                found.tooDeep = true;
                return found;
            }
        }
    }
    return found;
}

std::unique_ptr<juce::XmlElement> KSXmlReader::parse (const juce::String& text, int maxDepth)
{
    const auto utf8 = text.toRawUTF8();
    const auto length = std::strlen (utf8);
    // Damaged UTF-8 (see the file reader below) is refused unparsed.
    if (! isStrictUtf8 (utf8, length) || ! isSafeToParse (utf8, length, maxDepth))
        return {};
    auto xml = juce::XmlDocument::parse (text);
    if (xml != nullptr)
        KSXmlReaderDetail::unifyLineBreaks (*xml);
    return xml;
}

std::unique_ptr<juce::XmlElement> KSXmlReader::parse (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    if (! file.existsAsFile() || file.getSize() > maxBytes)
        return {};
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    const auto* data = static_cast<const unsigned char*> (bytes.getData());
    const bool utf16 = bytes.getSize() >= 2 && ((data[0] == 0xfe && data[1] == 0xff) || (data[0] == 0xff && data[1] == 0xfe));
    if (utf16)
        return parse (juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize()), maxDepth);
    const bool bom = bytes.getSize() >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf;
    // The framework's text conversion steps over a damaged UTF-8 sequence by
    // its lead byte alone, past the end of the data: the bytes are checked first.
    // The text ends at a NUL, as the conversion below reads it.
    bytes.append ("", 1);
    const auto* chars = static_cast<const char*> (bytes.getData());
    if (! isStrictUtf8 (chars, std::strlen (chars)))
        return {};
    return parse (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()) + (bom ? 3 : 0)), maxDepth);
}
