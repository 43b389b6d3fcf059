/*
 * Keeps the parent links of a preset folder tree correct through copies and moves, and cuts names,
 * folders and extensions out of path texts. Nodes hold their children by value, so a copied or
 * moved node has a new address, and the copy and move operations therefore end by relinking. The
 * text functions share one search for the last separator and work on the text alone; the name
 * comparison gives the order in which records and folders are sorted.
 */
#include "presets/KSPresetInfo.h"

#include "base/MusicalVocabulary.h"

KSPresetFolder::KSPresetFolder (const KSPresetFolder& other)
    : name (other.name), path (other.path), files (other.files), children (other.children), parent (other.parent)
{
    relinkChildren();
}

// The moved children keep their place in memory, yet their parent still points at the old node,
// which may soon be destroyed; relinking repairs that.
KSPresetFolder::KSPresetFolder (KSPresetFolder&& other) noexcept
    : name (std::move (other.name)), path (std::move (other.path)), files (std::move (other.files)),
      children (std::move (other.children)), parent (other.parent)
{
    relinkChildren();
}

KSPresetFolder& KSPresetFolder::operator= (const KSPresetFolder& other)
{
    if (this != &other)
    {
        name = other.name;
        path = other.path;
        files = other.files;
        children = other.children;
        parent = other.parent;
        relinkChildren();
    }
    return *this;
}

KSPresetFolder& KSPresetFolder::operator= (KSPresetFolder&& other) noexcept
{
    if (this != &other)
    {
        name = std::move (other.name);
        path = std::move (other.path);
        files = std::move (other.files);
        children = std::move (other.children);
        parent = other.parent;
        relinkChildren();
    }
    return *this;
}

KSPresetFolder::~KSPresetFolder()
{
    files.clear();
    children.clear();
}

void KSPresetFolder::clear()
{
    files.clear();
    for (auto& child : children)
        child.clear();
}

void KSPresetFolder::relinkChildren()
{
    for (auto& child : children)
    {
        child.parent = this;
        child.relinkChildren();
    }
}

namespace
{
    int lastSeparator (const juce::String& path) { return path.lastIndexOfChar (juce::File::getSeparatorChar()); }
}

// For "/a/b.txt" the separator is at 2 and the dot at 4, so the name is "b"; for "/a/.b" the dot
// at 3 is below 4 and ".b" stays whole.
juce::String KSPresetPaths::presetNameOf (const juce::String& path)
{
    const auto separator = lastSeparator (path);
    const auto dot = path.lastIndexOfChar ('.');
    if (dot >= separator + 2)
        return path.substring (separator + 1, dot);
    return path.substring (separator + 1);
}

juce::String KSPresetPaths::extensionOf (const juce::String& path)
{
    const auto dot = path.lastIndexOfChar ('.');
    return dot > lastSeparator (path) ? path.substring (dot + 1) : juce::String();
}

juce::String getPresetNameFromPath (const juce::String& path)
{
    const auto last = path.substring (lastSeparator (path) + 1);
    const auto dot = last.lastIndexOfChar ('.');
    return dot < 0 ? last : last.substring (0, dot);
}

juce::String getFolderFromPath (const juce::String& path)
{
    const auto separator = lastSeparator (path);
    return separator < 0 ? path : path.substring (0, separator);
}

bool isStrictPathPrefix (const juce::String& path, const juce::String& prefix)
{
    return prefix.length() < path.length() && path.startsWithIgnoreCase (prefix);
}

int findGenreIndex (const juce::String& name)
{
    for (int i = 0; i < (int) std::size (GenreNames); ++i)
        if (name.equalsIgnoreCase (GenreNames[i]))
            return i;
    return -1;
}

// "a_" comes after "ab" because '_' (95) is compared with 'B' (66). A text that is the start of
// the other comes first, since its closing zero is the smaller value.
int comparePresetNames (const juce::String& a, const juce::String& b)
{
    auto p = a.getCharPointer();
    auto q = b.getCharPointer();
    for (;;)
    {
        const auto c = p.getAndAdvance();
        const auto d = q.getAndAdvance();
        if (c == d)
        {
            if (c == 0)
                return 0;
            continue;
        }
        const auto upperC = juce::CharacterFunctions::toUpperCase (c);
        const auto upperD = juce::CharacterFunctions::toUpperCase (d);
        if (upperC != upperD)
            return upperC < upperD ? -1 : 1;
    }
}
