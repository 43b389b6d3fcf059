// The sanitizer options of a sanitizer test, built into it so that ctest, a
// debugger and a developer's shell run it alike. The *_OPTIONS variables of
// the environment still come on top of these.

#ifndef ZUNO_SANITIZER_OPTIONS
 #error "the test's CMake target defines ZUNO_SANITIZER_OPTIONS"
#endif

#define ZUNO_SANITIZER_OPTIONS_FN(name) \
    extern "C" __attribute__ ((used, visibility ("default"))) const char* name() { return ZUNO_SANITIZER_OPTIONS; }

// Each runtime reads only the options it knows; the unknown are reported, so
// every runtime gets the set meant for its kind, UBSan its own.
#if defined(__SANITIZE_ADDRESS__)
ZUNO_SANITIZER_OPTIONS_FN (__asan_default_options)
extern "C" __attribute__ ((used, visibility ("default"))) const char* __ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}
#elif defined(__SANITIZE_THREAD__)
ZUNO_SANITIZER_OPTIONS_FN (__tsan_default_options)
#endif
