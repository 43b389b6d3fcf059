#pragma once

#include "tests/host/ElfFixtures.h"

// Plug-in folders for the scan's tests and benchmark: minimal ELF files with
// the maker's file information, without it, with a broken one, or with a
// stranger's copyright. Header-only.
namespace PluginFolders
{
    enum class Kind
    {
        maker,    // a well-formed section naming Kelvane Sound
        none,     // no section
        broken,   // a section whose first line is wrong
        stranger, // a well-formed section of another maker
    };

    inline bool writePlugin (const juce::File& file, Kind kind)
    {
        ElfFixtures::Options o;
        o.withInfo = kind != Kind::none;
        if (kind == Kind::broken)
            o.content = "KSFI 9\nFileVersion=4.0.1\nCopyright=Copyright (C) 2026 Kelvane Sound\n";
        else if (kind == Kind::stranger)
            o.content = "KSFI 1\nFileVersion=1.0\nCopyright=Copyright (C) 2026 Someone Else\n";
        file.getParentDirectory().createDirectory();
        return ElfFixtures::write (file, ElfFixtures::make (o).bytes);
    }
}
