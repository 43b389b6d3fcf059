#pragma once

#include <juce_core/juce_core.h>

class KFGParameterList;

// The factory preset library: "Default" (the state at the parameter defaults)
// and a few global presets across the types, distortion classes, libraries
// and genres, two or three presets per effect, and one amp preset per amp
// model, each written into its kind's library folder.
//
// A kind's folder is filled only when it does not exist yet, so a user's own
// files are never replaced. The list is used to make the documents: its
// parameters are changed while writing, so pass a list made for this
// (a fresh processor's). Message thread.
namespace KSFactoryPresets
{
    // The number of files written; 0 when every folder was already there.
    int install (KFGParameterList& list);

    struct Written
    {
        int presets = 0, riffs = 0, strumPatterns = 0, chordBanks = 0;
    };

    // The whole factory library: the presets, then the riffs, strum patterns
    // and chord banks (tools/KSFactoryRiffs.h and its neighbours) in the
    // folders the list's libraries use, each library rescanned afterwards.
    Written installLibrary (KFGParameterList& list);
}
