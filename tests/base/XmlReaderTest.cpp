#include "base/KSXmlReader.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
    // Built as a std::string: appending to a framework string copies it each time.
    juce::String nested (int depth, const std::string& inner = {})
    {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        text += inner;
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return juce::String (text);
    }
}

TEST (XmlReader, NestingIsMeasuredBeforeParsing)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int maxDepth;
        bool tooDeep;
    };
    const Case cases[] = {
        { "flat", "<r><a/><b x=\"1\"/></r>", 1, false },
        { "at the limit", nested (3), 3, false },
        { "one past it", nested (4), 3, true },
        { "siblings do not add up", "<r><a></a><a></a><a></a><a></a></r>", 2, false },
        { "self-closing tags do not nest", "<r><a/><a /><a x=\"/\"/></r>", 1, false },
        { "quoted > and /> stay in their attribute", "<r><a x=\"/>\" y='>'><b/></a></r>", 2, false },
        { "quoted /> does not close a nesting tag", "<r><a x=\"/>\"><b x='/>'><c>t</c></b></a></r>", 3, true },
        { "comments, CDATA and declarations hold no tags",
          "<?xml version=\"1.0\"?><!DOCTYPE r><r><!-- <a><a><a> --><![CDATA[<a><a><a>]]></r>", 1, false },
    };
    for (const auto& c : cases)
    {
        const auto utf8 = c.text.toRawUTF8();
        EXPECT_EQ (KSXmlReader::nestsDeeperThan (utf8, strlen (utf8), c.maxDepth), c.tooDeep) << c.what;
    }
}

// A few hundred kilobytes nested deep enough would overflow the reading
// thread's stack inside the parser; it is refused instead.
TEST (XmlReader, DeepDocumentsAreRefusedAndOrdinaryOnesRead)
{
    EXPECT_EQ (KSXmlReader::parse (nested (100000)), nullptr);
    EXPECT_EQ (KSXmlReader::parse (nested (KSXmlReader::maxNestingDepth + 1)), nullptr);
    const auto deepest = KSXmlReader::parse (nested (KSXmlReader::maxNestingDepth, "text"));
    ASSERT_NE (deepest, nullptr);
    EXPECT_EQ (deepest->getTagName(), "a");
    EXPECT_EQ (KSXmlReader::parse ("not xml"), nullptr);

    const auto file = juce::File::createTempFile (".xml");
    ASSERT_TRUE (file.replaceWithText ("<KEG_STATE><Parameter Name=\"M-Pan\" Value=\"3\"/></KEG_STATE>"));
    EXPECT_NE (KSXmlReader::parse (file, 1000), nullptr);
    EXPECT_EQ (KSXmlReader::parse (file, 10), nullptr) << "larger than allowed";
    file.deleteFile();
    EXPECT_EQ (KSXmlReader::parse (file, 1000), nullptr) << "missing";
}

// A damaged UTF-8 lead byte near the end once sent the parser past the text
// and into an endless loop: such files are refused before parsing.
TEST (XmlReader, DamagedUtf8IsRefused)
{
    const auto file = juce::File::createTempFile (".chords");
    const char damaged[] = "<Chords Key=\"B\">\r<?xml x?>\r\n\"/\xff" "e\"";
    ASSERT_TRUE (file.replaceWithData (damaged, sizeof (damaged) - 1));
    EXPECT_EQ (KSXmlReader::parse (file, 1000), nullptr);
    // Forms the strict definition forbids: the framework's conversion sized
    // and copied the overlong one differently, reading past its buffer.
    const char* forbidden[] = { "\xc1\x87", "\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\xf5\x80\x80\x80", "\xe2\x82", "\x80" };
    for (const auto* bytes : forbidden)
    {
        const auto text = std::string ("<Chords Author=\"a") + bytes + "b\"/>";
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        EXPECT_EQ (KSXmlReader::parse (file, 1000), nullptr) << text;
        EXPECT_FALSE (KSXmlReader::isStrictUtf8 (text.data(), text.size())) << text;
    }
    ASSERT_TRUE (file.replaceWithText (juce::String::fromUTF8 ("<Chords Author=\"J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x8e\xb8\"/>")));
    const auto accented = KSXmlReader::parse (file, 1000);
    ASSERT_NE (accented, nullptr) << "valid multi-byte text still reads";
    EXPECT_EQ (accented->getStringAttribute ("Author"),
               juce::String::fromUTF8 ("J\xc3\xbcrgen \xe2\x82\xac \xf0\x9f\x8e\xb8"));
    file.deleteFile();
}

// The framework's parser loops for ever on a processing instruction followed
// by text inside an element: such documents are refused before parsing.
TEST (XmlReader, InstructionsInsideElementsAreRefused)
{
    struct Case
    {
        const char* what;
        const char* text;
        bool read;
    };
    const Case cases[] = {
        { "a declaration before the document element", "<?xml version=\"1.0\"?>\n<a>x</a>", true },
        { "an instruction then text", "<a><?p?>x</a>", false },
        { "a declaration inside a child", "<a><b>t<?xml version=\"1.0\"?>u</b></a>", false },
        { "an instruction among a tag's attributes", "<a><b x=\"1\" y<?p?>/>t</a>", false },
    };
    const auto file = juce::File::createTempFile (".xml");
    for (const auto& c : cases)
    {
        EXPECT_EQ (KSXmlReader::parse (juce::String (c.text)) != nullptr, c.read) << c.what;
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (KSXmlReader::parse (file, 1000) != nullptr, c.read) << c.what;
    }
    file.deleteFile();
}

// A CR given as a reference stays in a text, which the writer puts out raw and
// the parser reads back as LF; adjacent texts are written as one: a read
// document must read back the same.
TEST (XmlReader, WrittenDocumentsReadBackTheSame)
{
    const char* cases[] = {
        "<a><b x=\"1\"/>t&#13;&#10;<b x=\"2&#13;\"/>u&#13;v</a>",
        "<a>one\r\ntwo\rthree</a>",
        // Found by fuzzing: a CDATA section between texts wrote out as one text.
        "<a><b>x</b>t\x1d<![CDATA[\x05*]]>\x1du</a>",
        "<a><b>x</b><![CDATA[  ]]><c/></a>",
    };
    for (const auto* text : cases)
    {
        const auto first = KSXmlReader::parse (juce::String (text));
        ASSERT_NE (first, nullptr) << text;
        const auto again = KSXmlReader::parse (first->toString());
        ASSERT_NE (again, nullptr) << text;
        EXPECT_TRUE (first->isEquivalentTo (again.get(), false)) << first->toString() << "\n" << again->toString();
        EXPECT_FALSE (first->getAllSubText().containsChar ('\r')) << text;
    }
}

// The parser ends a tag silently where its attributes go wrong (an unquoted
// value, a stray character) and reads on as text; an unknown entity reads on
// to the next ';' and a document type's entities expand into elements. Each
// let elements nest deeper than the scan counted: such documents are refused.
TEST (XmlReader, TagsAndReferencesTheParserReadsOtherwiseAreRefused)
{
    const auto deep = [] (const std::string& tag) { return "<r>" + tag + nested (200).toStdString() + "</r>"; };
    struct Case
    {
        const char* what;
        std::string text;
        bool read;
    };
    const Case cases[] = {
        { "a well-formed document", "<?xml version=\"1.0\"?>\n<!-- c --><r a=\"1 &amp; &lt;2&gt; &#65;&#x42;\" b = 'x'>t &quot;<![CDATA[&<]]><e/></r>trailing", true },
        { "whitespace before a tag name", "<r>< e x=\"1\"/></r>", true },
        { "an unquoted value hiding the nesting", deep ("<b x=y '"), false },
        { "a stray character in a tag", deep ("<b:<a '"), false },
        { "a name without a value", deep ("<b x '"), false },
        { "a missing tag name", deep ("< '"), false },
        { "an unknown entity in a value", "<r x=\"&q\"></r></r></r>;\"/>", false },
        { "an unknown entity in text", "<r>&x</r></r>;</r>", false },
        { "a character reference running on", "<r x=\"&#x\"/>", false },
        { "a document type", "<!DOCTYPE r [<!ENTITY e \"<a><b>x</b></a>\">]><r>&e;</r>", false },
        { "values and text outside ASCII", "<r a=\"\xc3\xa9\">\xc3\xa9</r>", true },
        { "a tag name outside ASCII", "<r><\xc3\xa9/></r>", false },
        // Found by fuzzing: the quote hid the nesting from the scan, and the
        // unknown entity after it cleared the parser's error.
        { "a quote in a tag name", "<r><P'x/>" + nested (200).toStdString() + "&unknown;'/></r>", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KSXmlReader::parse (juce::String::fromUTF8 (c.text.c_str())) != nullptr, c.read) << c.what;
}
