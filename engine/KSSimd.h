#pragma once

// SSE2 is the baseline of every x86-64 target: the engine's inner loops use
// it there, and fall back to their scalar forms elsewhere.
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
 #define KS_ENGINE_SSE2 1
 #include <emmintrin.h>
#else
 #define KS_ENGINE_SSE2 0
#endif
