#include "base/KSFileInfoReader.h"
#include "tests/host/ElfFixtures.h"
#include "tests/support/BuildTree.h"
#include "tests/support/TestFolders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using ElfFixtures::put;

TEST (FileInfoReader, ReadsTheSectionOfA64And32BitFile)
{
    for (const bool is64 : { true, false })
    {
        ElfFixtures::Options o;
        o.is64 = is64;
        const auto l = ElfFixtures::make (o);
        const auto info = KSFileInfoReader::readBytes (l.bytes.data(), l.bytes.size());
        EXPECT_TRUE (info.found) << is64;
        EXPECT_EQ (info.fileVersion, "4.0.1");
        EXPECT_EQ (info.copyright, "Copyright (C) 2026 Kelvane Sound");
    }
}

namespace
{
    // One way to damage an image: the label becomes the test's name, and the function changes a
    // fresh layout in place.
    struct Spoil
    {
        const char* what;
        std::function<void (ElfFixtures::Layout&)> apply;
    };
}

class FileInfoReaderRefusal : public ::testing::TestWithParam<Spoil>
{
};

TEST_P (FileInfoReaderRefusal, RefusesWithoutReadingAnything)
{
    // The default image is 64-bit and little-endian, which the field widths and offsets in the
    // cases below rely on.
    auto l = ElfFixtures::make();
    GetParam().apply (l);
    const auto info = KSFileInfoReader::readBytes (l.bytes.data(), l.bytes.size());
    EXPECT_FALSE (info.found);
    EXPECT_TRUE (info.fileVersion.isEmpty() && info.copyright.isEmpty());
}

// The good image has 352 bytes: header 64, names 22, text 68, padding 6 and three section headers
// of 64. Byte 86 is the first of the text, and byte 94 lies within its second line. The
// overflowing table offset plus 192 bytes of headers wraps round to 183, which would look as if it
// were inside the file. The section past the end starts inside, at 348, but its 68 bytes run out.
// In the section header, +24 is the offset field and +32 the size field.
INSTANTIATE_TEST_SUITE_P (
    Malformed, FileInfoReaderRefusal,
    ::testing::Values (
        Spoil { "no section", [] (auto& l) { l = ElfFixtures::make ({ true, false, false }); } },
        Spoil { "big-endian", [] (auto& l) { l = ElfFixtures::make ({ true, true, true }); } },
        Spoil { "not ELF", [] (auto& l) { l.bytes[1] = 'X'; } },
        Spoil { "truncated header", [] (auto& l) { l.bytes.resize (40); } },
        Spoil { "section table past the end", [] (auto& l) { l.bytes.resize (l.bytes.size() - 10); } },
        Spoil { "table offset overflows", [] (auto& l) { put (l.bytes, l.shoffField, ~0ull - 8, 8); } },
        Spoil { "huge count", [] (auto& l) { put (l.bytes, l.shnumField, 0xffff, 2); } },
        Spoil { "no sections", [] (auto& l) { put (l.bytes, l.shnumField, 0, 2); } },
        Spoil { "name table index out of range", [] (auto& l) { put (l.bytes, l.shstrndxField, 7, 2); } },
        Spoil { "name offset out of range", [] (auto& l) { put (l.bytes, l.infoHeader, 0x7fffffff, 4); } },
        Spoil { "oversized section", [] (auto& l) { put (l.bytes, l.infoHeader + 32, 4097, 8); } },
        Spoil { "section past the end", [] (auto& l) { put (l.bytes, l.infoHeader + 24, l.bytes.size() - 4, 8); } },
        Spoil { "wrong first line", [] (auto& l) { l.bytes[86] = 'X'; } },
        Spoil { "not UTF-8", [] (auto& l) { l.bytes[94] = 0xff; } }),
    [] (const auto& info) {
        // GoogleTest allows only letters, digits and underscores in a parameterised name, so
        // spaces and hyphens are replaced.
        auto name = juce::String (info.param.what).replaceCharacters (" -", "__");
        return name.toStdString();
    });

TEST (FileInfoReader, ReadsOnlyRegularFiles)
{
    const auto folder = makeUniqueTempFolder ("fileinfo");
    const auto plugin = folder.getChildFile ("Kelvane Test.so");
    ASSERT_TRUE (ElfFixtures::write (plugin, ElfFixtures::make().bytes));
    // The good file comes first, to show that the refusals below are due to the kind of path and
    // not to the folder.
    EXPECT_TRUE (KSFileInfoReader::readFile (plugin).found);

    // A pipe under a plug-in's name would block a reader for ever.
    const auto pipe = folder.getChildFile ("Kelvane Pipe.so");
    ASSERT_EQ (mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    EXPECT_FALSE (KSFileInfoReader::readFile (pipe).found);
    EXPECT_FALSE (KSFileInfoReader::readFile (folder).found);
    EXPECT_FALSE (KSFileInfoReader::readFile (folder.getChildFile ("missing.so")).found);
    folder.deleteRecursively();
}

// Needs both binaries built beforehand. The version is pinned here, so it has to change together
// with the plug-in's.
TEST (FileInfoReader, TheShippedPlugInAndTheProbeCarryTheirSection)
{
    const auto zuno = KSFileInfoReader::readFile (builtArtefactsDir().getChildFile ("VST/ZUNO3.so"));
    EXPECT_TRUE (zuno.found);
    EXPECT_EQ (zuno.fileVersion, "4.0.1");
    EXPECT_TRUE (zuno.copyright.contains ("Kelvane Sound"));
    const auto probe = KSFileInfoReader::readFile (builtProbeDir().getChildFile ("Kelvane Probe.so"));
    EXPECT_TRUE (probe.found);
    EXPECT_TRUE (probe.copyright.contains ("Kelvane Sound"));
}
