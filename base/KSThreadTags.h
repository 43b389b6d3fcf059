#pragma once

// Thread contracts, written in the comment above each public method of a
// class that more than one thread touches, so that `grep -rn '\[audio\]'`
// lists every audio-thread entry point. One tag, or several joined by " or ",
// names the threads a method may be called on:
//
//   [audio]    the host's audio thread (processBlock and what it calls): never
//              allocates, frees, logs, waits on a lock held for long or
//              touches files.
//   [message]  the JUCE message thread: the editor, timers, dialogs, and the
//              host's state and set-up calls, which most hosts make there.
//   [loading]  the background loader and disk-streaming threads.
//   [any]      any thread: the method is wait-free or takes only a short lock
//              no real-time path holds for long.
//
// A class touched by one thread only carries no tags. This header holds no
// code; including it is not needed to use the tags.
