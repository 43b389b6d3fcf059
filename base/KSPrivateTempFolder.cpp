/*
 * Makes one private directory per object and removes it with the object. The constructor assigns
 * the folder member only as its last step, so an early return leaves it empty, isValid() false,
 * and the other methods without effect.
 */
#include "base/KSPrivateTempFolder.h"

#if ! JUCE_WINDOWS
 #include <cstdlib>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace ks_private_temp
{
    // Characters outside the list are dropped, dots and spaces included, so "a b.c" gives "abc"; a
    // prefix with nothing left becomes "zuno".
    juce::String safePrefix (const juce::String& prefix)
    {
        const auto legal = juce::File::createLegalFileName (prefix).retainCharacters (
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
        return legal.isNotEmpty() ? legal : juce::String ("zuno");
    }
}

KSPrivateTempFolder::KSPrivateTempFolder (const juce::String& prefix)
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    if (! base.isDirectory() && ! base.createDirectory())
        return;

    const auto stem = ks_private_temp::safePrefix (prefix);

#if JUCE_WINDOWS
    // The temporary folder is already per user here; the random name keeps
    // uses apart, and a folder that exists is never taken over.
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto candidate = base.getChildFile (stem + "-" + juce::String::toHexString (random.nextInt64()));
        if (candidate.exists())
            continue;
        if (candidate.createDirectory() && candidate.isDirectory())
        {
            folder = candidate;
            return;
        }
    }
#else
    // mkdtemp creates the folder atomically with mode 0700 and fails rather
    // than reuse anything that is already there.
    auto pattern = base.getChildFile (stem + "-XXXXXX").getFullPathName().toStdString();
    // mkdtemp writes the final name over the X's in place, so it needs a writable buffer, and
    // pattern holds the real path afterwards.
    if (::mkdtemp (pattern.data()) == nullptr)
        return;

    const juce::File made (juce::String (pattern.c_str()));
    struct stat info {};
    // lstat does not follow a symbolic link. The mask 077 picks the group and other rights: 0700
    // gives 0 and passes, 0750 gives 050 and is refused.
    if (::lstat (pattern.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::getuid()
        || (info.st_mode & 077) != 0)
        return;
    folder = made;
#endif
}

KSPrivateTempFolder::~KSPrivateTempFolder()
{
    // Passing false keeps the deletion from following symbolic links out of the folder.
    if (isValid())
        folder.deleteRecursively (false);
}

juce::File KSPrivateTempFolder::getChildFile (const juce::String& fileName) const
{
    if (! isValid())
        return {};
    const auto legal = juce::File::createLegalFileName (fileName);
    // "." and ".." would name the folder itself or its parent.
    if (legal.isEmpty() || legal == "." || legal == "..")
        return {};
    const auto file = folder.getChildFile (legal);
    return file.isAChildOf (folder) ? file : juce::File();
}
