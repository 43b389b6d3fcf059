// What the host's folder scan reads from the VST2 binary without loading it:
// a section of its own, kept by the linker although nothing refers to it.
extern const char zunoFileInfo[];
__attribute__ ((used, retain, section (".fileinfo"))) const char zunoFileInfo[] =
    "KSFI 1\nFileVersion=" ZUNO_FILE_VERSION "\nCopyright=Copyright (C) 2026 Kelvane Sound\n";
