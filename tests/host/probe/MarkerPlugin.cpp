// A shared object that announces being loaded: its constructor writes a
// marker into HOME. The folder scan must never load it.
#include <cstdio>
#include <cstdlib>
#include <string>

__attribute__ ((used, retain, section (".fileinfo")))
const char markerFileInfo[] = "KSFI 1\nFileVersion=1.0\nCopyright=Copyright (C) 2026 Kelvane Sound\n";

__attribute__ ((constructor)) static void announce()
{
    if (const char* home = std::getenv ("HOME"))
        if (FILE* f = std::fopen ((std::string (home) + "/Kelvane Marker was loaded").c_str(), "w"))
            std::fclose (f);
}
