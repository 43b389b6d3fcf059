// The source a shared precompiled header is made for; it compiles nothing of
// its own.
