#include "base/KSXmlReader.h"

#include "base/KSAtomicFile.h"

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
        bool malformed = false;
    };

    // Walks the tags once; stops at the first nesting beyond maxDepth.
    Scan scan (const char* text, size_t numBytes, int maxDepth);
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
    return ! found.tooDeep && ! found.instructionInElement && ! found.malformed;
}

// Texts as the parser reads them back once written: the writer puts a CR given
// as a reference (&#13;) out raw, which reads back as LF; it writes adjacent
// texts (one from a CDATA section next to plain text) as one, and a text of
// white space alone (possible from CDATA) is dropped when read.
void KSXmlReader::normaliseTexts (juce::XmlElement& element)
{
    juce::XmlElement* previousText = nullptr;
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (! child->isTextElement())
        {
            normaliseTexts (*child);
            previousText = nullptr;
        }
        else if (previousText != nullptr)
        {
            previousText->setText (previousText->getText() + child->getText());
            element.removeChildElement (child, true);
        }
        else
            previousText = child;
        child = next;
    }
    for (auto* child = element.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->isTextElement())
        {
            auto text = child->getText();
            if (text.containsChar ('\r'))
                child->setText (text = text.replace ("\r\n", "\n").replaceCharacter ('\r', '\n'));
            if (! text.containsNonWhitespaceChars())
                element.removeChildElement (child, true);
        }
        child = next;
    }
}

namespace
{
    bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

    // The parser's name characters, ASCII only: no name the program writes
    // holds any other, and the parser's test for those depends on the locale.
    bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    const char* skipSpace (const char* p, const char* limit) noexcept
    {
        while (p < limit && isSpace (*p))
            ++p;
        return p;
    }

    // Past a reference the parser reads in a few characters (&amp; &quot;
    // &apos; &lt; &gt; &#123; &#x1F;), or null. Any other '&' makes the parser
    // read up to the next ';' as an entity name, across quotes and tags.
    const char* skipReference (const char* p, const char* limit) noexcept
    {
        ++p; // '&'
        for (const char* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
            if (KSXmlReaderDetail::startsWith (p, limit, name))
                return p + std::strlen (name);
        if (p >= limit || *p != '#')
            return nullptr;
        ++p;
        const bool hex = p < limit && (*p == 'x' || *p == 'X');
        if (hex)
            ++p;
        const char* digits = p;
        while (p < limit && (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p) >= 0 : (*p >= '0' && *p <= '9')))
            ++p;
        const auto count = p - digits;
        if (count == 0 || count > (hex ? 8 : 12) || p >= limit || *p != ';')
            return nullptr;
        return p + 1;
    }

    // An opening tag as the parser reads it: name, then name="value" pairs,
    // then '>' or "/>". The parser ends a tag silently at an unquoted value
    // and reads the rest as text (and after some errors goes on as well), so
    // a tag in any other form would nest differently from what is counted
    // here: such a tag is malformed. Returns past the tag, or null.
    const char* readOpeningTag (const char* p, const char* limit, bool& selfClosing) noexcept
    {
        p = skipSpace (p + 1, limit);
        if (p >= limit || ! isNameChar (*p))
            return nullptr;
        while (p < limit && isNameChar (*p))
            ++p;
        for (;;)
        {
            p = skipSpace (p, limit);
            if (p >= limit)
                return nullptr;
            if (*p == '>' || (*p == '/' && p + 1 < limit && p[1] == '>'))
            {
                selfClosing = *p == '/';
                return p + (selfClosing ? 2 : 1);
            }
            if (! isNameChar (*p))
                return nullptr;
            while (p < limit && isNameChar (*p))
                ++p;
            p = skipSpace (p, limit);
            if (p >= limit || *p != '=')
                return nullptr;
            p = skipSpace (p + 1, limit);
            if (p >= limit || (*p != '"' && *p != '\''))
                return nullptr;
            const char quote = *p++;
            while (p < limit && *p != quote)
                if (*p == '&')
                {
                    if ((p = skipReference (p, limit)) == nullptr)
                        return nullptr;
                }
                else
                    ++p;
            if (p >= limit)
                return nullptr;
            ++p;
        }
    }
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
        if (*p == '&')
        {
            // In text as in values: a reference of any other form reads on to
            // the next ';', past tags counted here.
            if (root != nullptr && (p = skipReference (p, limit)) == nullptr)
            {
                found.malformed = true;
                return found;
            }
            if (root == nullptr)
                ++p;
            continue;
        }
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
        {
            // A document type's entities expand into elements nested where
            // they are used; the program writes none.
            found.malformed = true;
            return found;
        }
        else if (startsWith (p, limit, "</"))
        {
            p = skipPast (p + 2, limit, ">");
            // The parser stops at the end of the document element.
            if (--depth <= 0 && root != nullptr)
                return found;
        }
        else
        {
            if (root == nullptr)
            {
                root = p;
                // Nothing the program writes holds "<?" past the declaration (a
                // '<' in a value is written escaped), wherever it would stand:
                // inside a tag's attributes the parser reaches it all the same.
                for (const char* q = root; q + 1 < limit && ! found.instructionInElement; ++q)
                    found.instructionInElement = q[0] == '<' && q[1] == '?';
            }
            bool selfClosing = false;
            p = readOpeningTag (p, limit, selfClosing);
            if (p == nullptr)
            {
                found.malformed = true;
                return found;
            }
            if (selfClosing)
            {
                if (depth == 0)
                    return found; // a document of one empty element
            }
            else if (++depth > maxDepth)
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
        normaliseTexts (*xml);
    return xml;
}

std::unique_ptr<juce::XmlElement> KSXmlReader::parse (const juce::File& file, juce::int64 maxBytes, int maxDepth)
{
    // A pipe or device named like a document would never give its end.
    if (! KSAtomicFile::isRegularFile (file) || file.getSize() > maxBytes)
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
