#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One preset file and the metadata of its root element.
struct KSPresetInfo
{
    juce::String name, path;
    juce::String author, category, key, inst, quantize, timeSignature, type, chord, dist, lib;
    int32_t measures = 0;
    int32_t tempo = 0;
    juce::Time modified;
    float rating = 0.0f;
    // The modified time as the browsers show it ("%m/%d/%Y %H:%M") and the
    // tempo in decimal, made once when the file is read: tables and searches
    // then read them without formatting anything.
    juce::String modifiedText, tempoText;
};

// A folder of a preset library: its own records and its sub-folders, both
// sorted by name. A value type; copies and moves keep every child's parent
// pointing at the node that holds it.
struct KSPresetFolder
{
    KSPresetFolder() = default;
    KSPresetFolder (const KSPresetFolder& other);
    KSPresetFolder (KSPresetFolder&& other) noexcept;
    KSPresetFolder& operator= (const KSPresetFolder& other);
    KSPresetFolder& operator= (KSPresetFolder&& other) noexcept;
    ~KSPresetFolder();

    // Empties the records of this node and of every node below; the folders stay.
    void clear();
    // Points every child's parent at this node, all the way down.
    void relinkChildren();

    juce::String name;
    juce::String path;
    std::vector<KSPresetInfo> files;
    std::vector<KSPresetFolder> children;
    KSPresetFolder* parent = nullptr;
};

// Path texts, over the platform's separator.
namespace KSPresetPaths
{
    // The record name of a path: the text after the last separator, up to its
    // last "." when that dot comes at least two characters after the
    // separator (".hidden" keeps its whole name); else all of that text.
    juce::String presetNameOf (const juce::String& path);
    // The extension of a path without its dot; empty when the last dot is
    // not in the last component.
    juce::String extensionOf (const juce::String& path);
}

// The text after the last separator, then up to its last "." (all when none).
juce::String getPresetNameFromPath (const juce::String& path);
// The text up to the last separator (all when none).
juce::String getFolderFromPath (const juce::String& path);
// Whether prefix is shorter than path and path begins with it, ignoring case.
bool isStrictPathPrefix (const juce::String& path, const juce::String& prefix);
// Position of a name among the genres, ignoring case; -1 when absent.
int findGenreIndex (const juce::String& name);

// Name order of records and folders: ignoring case, code point by code point.
int comparePresetNames (const juce::String& a, const juce::String& b);
