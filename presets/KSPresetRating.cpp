#include "presets/KSPresetRating.h"

#include "base/KSAtomicFile.h"
#include "base/KSXmlReader.h"

#include <array>
#include <cstring>
#include <vector>

namespace
{
    // The text the framework writes by default: this header, two spaces of
    // indent per level, attributes wrapped once a line's attributes pass 60
    // bytes, CR LF. A file in exactly this form, holding elements and
    // attributes only, reads back to a tree that writes these same bytes; a
    // new Rating then changes only the root's start tag, so the rest of the
    // file is copied as it is instead of being parsed and written again.
    constexpr char defaultHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
    constexpr int defaultWrap = 60;

    // Bytes the writer puts into attribute values as they are; every other
    // character becomes an entity.
    bool isPlainValueByte (unsigned char c)
    {
        static const auto table = [] {
            std::array<bool, 256> plain {};
            for (int b = 0; b < 256; ++b)
                plain[(size_t) b] = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
                                    || (b != 0 && std::strchr (" .,;:-()_+=?!$#@[]/|*%~{}'\\", b) != nullptr);
            return plain;
        }();
        return table[c];
    }

    bool isNameByte (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
               || c == ':' || c == '.';
    }

    // Reads the text the writer makes for a character it cannot write as it
    // is; `p` is on the '&'. Returns the length, or 0 for anything else.
    size_t defaultEntityLength (const char* p, const char* end)
    {
        for (const char* named : { "&amp;", "&quot;", "&gt;", "&lt;" })
        {
            const auto n = std::strlen (named);
            if ((size_t) (end - p) >= n && std::memcmp (p, named, n) == 0)
                return n;
        }
        if (end - p < 4 || p[1] != '#' || p[2] < '1' || p[2] > '9')
            return 0;
        juce::int64 code = 0;
        const char* q = p + 2;
        for (; q < end && *q >= '0' && *q <= '9'; ++q)
            if ((code = code * 10 + (*q - '0')) > 0x10ffff)
                return 0;
        if (q == end || *q != ';' || (code >= 0xd800 && code <= 0xdfff)
            || (code < 128 && (isPlainValueByte ((unsigned char) code) || std::strchr ("&\"<>", (int) code) != nullptr)))
            return 0;
        return (size_t) (q + 1 - p);
    }

    struct Span
    {
        const char* begin;
        const char* end;
        size_t size() const { return (size_t) (end - begin); }
        bool operator== (const char* text) const { return std::strlen (text) == size() && std::memcmp (begin, text, size()) == 0; }
    };

    struct Attribute
    {
        Span name, value;
    };

    bool atTagEnd (const char* p, const char* end)
    {
        return (p < end && *p == '>') || (end - p >= 2 && p[0] == '/' && p[1] == '>');
    }

    bool skipLine (const char*& p, const char* end, size_t spaces)
    {
        if (end - p < 2 || p[0] != '\r' || p[1] != '\n')
            return false;
        p += 2;
        for (size_t i = 0; i < spaces; ++i, ++p)
            if (p == end || *p != ' ')
                return false;
        return true;
    }

    // Checks that [p, end) holds, at p, a start tag the writer would make at
    // `indent`, and collects its attributes when asked. Leaves p after the
    // last attribute (on "/>" or ">").
    bool readDefaultStartTag (const char*& p, const char* end, int indent, Span& tag, std::vector<Attribute>* attributes)
    {
        if (p == end || *p != '<')
            return false;
        tag.begin = ++p;
        while (p < end && isNameByte ((unsigned char) *p))
            ++p;
        tag.end = p;
        if (tag.size() == 0)
            return false;
        const auto wrapIndent = (size_t) indent + tag.size() + 1;
        int lineLength = 0;
        for (;;)
        {
            if (lineLength > defaultWrap)
            {
                if (atTagEnd (p, end))
                    return true; // the tag ends where a wrap would come
                if (! skipLine (p, end, wrapIndent))
                    return false;
                lineLength = 0;
            }
            if (p == end || *p != ' ')
                return atTagEnd (p, end);
            const auto* start = p++;
            Attribute a;
            a.name.begin = p;
            while (p < end && isNameByte ((unsigned char) *p))
                ++p;
            a.name.end = p;
            if (a.name.size() == 0 || end - p < 2 || p[0] != '=' || p[1] != '"')
                return false;
            p += 2;
            a.value.begin = p;
            while (p < end && *p != '"')
            {
                if (isPlainValueByte ((unsigned char) *p))
                    ++p;
                else if (const auto n = *p == '&' ? defaultEntityLength (p, end) : 0)
                    p += n;
                else
                    return false;
            }
            if (p == end)
                return false;
            a.value.end = p++;
            lineLength += (int) (p - start);
            if (attributes != nullptr)
                attributes->push_back (a);
        }
    }

    struct RootTag
    {
        Span name;
        std::vector<Attribute> attributes;
        const char* attributesEnd = nullptr; // on the root's "/>" or ">"
    };

    // True when [begin, end) is a whole document in the default text made of
    // elements and attributes only, nested no deeper than the reader allows;
    // `root` then describes its root's start tag.
    bool isInDefaultText (const char* begin, const char* end, RootTag& root)
    {
        const auto headerLength = sizeof (defaultHeader) - 1;
        if ((size_t) (end - begin) < headerLength || std::memcmp (begin, defaultHeader, headerLength) != 0)
            return false;
        const char* p = begin + headerLength;
        Span open[KSXmlReader::maxNestingDepth];
        int depth = 0;
        for (;;)
        {
            // p is on a start tag at the current depth.
            Span tag;
            if (! readDefaultStartTag (p, end, depth * 2, tag, depth == 0 ? &root.attributes : nullptr))
                return false;
            if (depth == 0)
            {
                root.name = tag;
                root.attributesEnd = p;
            }
            if (end - p >= 2 && p[0] == '/' && p[1] == '>')
            {
                p += 2;
            }
            else
            {
                // '>' opens children: the writer always puts one there, so an
                // empty pair would read back as "/>".
                ++p;
                if (depth + 1 >= KSXmlReader::maxNestingDepth)
                    return false;
                open[depth++] = tag;
                if (! skipLine (p, end, (size_t) depth * 2) || p == end || *p != '<' || (end - p >= 2 && p[1] == '/'))
                    return false;
                continue;
            }
            // After an element: a sibling, or closing tags, or the end.
            for (;;)
            {
                if (depth == 0)
                    return end - p == 2 && p[0] == '\r' && p[1] == '\n';
                const auto* lineStart = p;
                if (skipLine (p, end, (size_t) depth * 2) && p < end && *p == '<' && (end - p < 2 || p[1] != '/'))
                    break; // a sibling
                p = lineStart;
                --depth;
                if (! skipLine (p, end, (size_t) depth * 2) || end - p < 3 || p[0] != '<' || p[1] != '/')
                    return false;
                p += 2;
                const auto& name = open[depth];
                if ((size_t) (end - p) < name.size() + 1 || std::memcmp (p, name.begin, name.size()) != 0 || p[name.size()] != '>')
                    return false;
                p += name.size() + 1;
            }
        }
    }

    // The whole document, or nothing when it is not one the program would
    // have written: too large, damaged UTF-8 (or another encoding), nested
    // beyond reason or otherwise unsafe for the parser, cut short (the
    // framework's parser quietly accepts a start tag that ends with the file)
    // or not well formed.
    std::unique_ptr<juce::XmlElement> readWholeDocument (const juce::File& file)
    {
        if (! KSAtomicFile::isRegularFile (file) || file.getSize() > KSXmlReader::maxDocumentBytes)
            return {};
        juce::MemoryBlock bytes;
        if (! file.loadFileAsData (bytes))
            return {};
        const auto length = bytes.getSize();
        bytes.append ("", 1);
        const auto* data = static_cast<const char*> (bytes.getData());
        if (std::strlen (data) != length || ! KSXmlReader::isStrictUtf8 (data, length)
            || ! KSXmlReader::isSafeToParse (data, length))
            return {};
        const auto* bytesIn = reinterpret_cast<const unsigned char*> (data);
        const bool bom = length >= 3 && bytesIn[0] == 0xef && bytesIn[1] == 0xbb && bytesIn[2] == 0xbf;
        const auto text = juce::String::fromUTF8 (data + (bom ? 3 : 0));
        if (! text.trimEnd().endsWithChar ('>'))
            return {};
        juce::XmlDocument document (text);
        auto root = document.getDocumentElement();
        if (document.getLastParseError().isNotEmpty())
            return {};
        // Its texts as the writer's output reads back, so a second rating
        // written over the first rewrite gives the same bytes.
        if (root != nullptr)
            KSXmlReader::normaliseTexts (*root);
        return root;
    }
}

int KSPresetRating::readStored (const juce::File& file)
{
    if (! KSAtomicFile::isRegularFile (file))
        return 0;
    const auto root = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    return root != nullptr ? root->getIntAttribute ("Rating", 0) : 0;
}

bool KSPresetRating::patchDefaultText (const juce::MemoryBlock& document, int rating, juce::MemoryBlock& result)
{
    const auto* begin = static_cast<const char*> (document.getData());
    const auto* end = begin + document.getSize();
    RootTag root;
    if (begin == nullptr || ! isInDefaultText (begin, end, root))
        return false;

    // The root's start tag is written again as the writer would write it with
    // the new value: a longer or shorter number can move its line wraps.
    const auto value = juce::String (rating);
    bool replaced = false;
    for (auto& a : root.attributes)
        if (! replaced && a.name == "Rating")
        {
            a.value = { value.getCharPointer().getAddress(), value.getCharPointer().getAddress() + value.getNumBytesAsUTF8() };
            replaced = true;
        }
    if (! replaced)
    {
        static constexpr char ratingName[] = "Rating";
        root.attributes.push_back ({ { ratingName, ratingName + 6 },
                                     { value.getCharPointer().getAddress(), value.getCharPointer().getAddress() + value.getNumBytesAsUTF8() } });
    }

    juce::MemoryOutputStream out (result, false);
    out.preallocate (document.getSize() + 64);
    out.write (begin, (size_t) (root.name.begin - begin));
    out.write (root.name.begin, root.name.size());
    const auto wrapIndent = root.name.size() + 1;
    int lineLength = 0;
    for (const auto& a : root.attributes)
    {
        if (lineLength > defaultWrap)
        {
            out.write ("\r\n", 2);
            out.writeRepeatedByte (' ', wrapIndent);
            lineLength = 0;
        }
        out.writeByte (' ');
        out.write (a.name.begin, a.name.size());
        out.write ("=\"", 2);
        out.write (a.value.begin, a.value.size());
        out.writeByte ('"');
        lineLength += (int) (a.name.size() + a.value.size() + 4);
    }
    out.write (root.attributesEnd, (size_t) (end - root.attributesEnd));
    out.flush();
    result.setSize ((size_t) out.getDataSize());
    return true;
}

bool KSPresetRating::write (const juce::File& file, int rating)
{
    if (KSAtomicFile::isRegularFile (file) && file.getSize() <= KSXmlReader::maxDocumentBytes)
    {
        juce::MemoryBlock bytes, patched;
        if (file.loadFileAsData (bytes) && patchDefaultText (bytes, rating, patched))
            return KSAtomicFile::replaceWithData (file, patched.getData(), patched.getSize());
    }

    auto root = readWholeDocument (file);
    if (root == nullptr)
        return false;
    root->setAttribute ("Rating", rating);
    return KSAtomicFile::replaceWithText (file, root->toString());
}
