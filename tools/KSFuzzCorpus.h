#pragma once

#include <juce_core/juce_core.h>

// Seed corpora of the readers' fuzz harnesses: one folder per harness, named
// as the harness is, holding documents the program itself writes (a default
// state, presets of every kind, riffs, patterns, banks, sample overrides, a
// database and compact files, MIDI files of formats 0 and 1, tab files of
// every kind the tab player loads, amp lookup-table caches) and the hostile
// and real files the tests keep (the real Guitar Pro files among them).
// Needs a message manager; writes into a private home.
namespace KSFuzzCorpus
{
    // Writes every corpus into `folder`; `sourceFolder` is the source tree
    // (for the tests' fixture files). Empty on success, else what failed.
    juce::String write (const juce::File& folder, const juce::File& sourceFolder);
}
