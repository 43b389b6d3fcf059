# fuzz_smoke: every reader's fuzz harness for a short fixed number of runs
# from its seeds, in a clang build of its own beside this one. Registered
# where clang++ and its libFuzzer runtime are installed, unless turned off
# (-DZUNO_FUZZ_SMOKE=OFF). scripts/test builds the harnesses before the suite
# runs, with every core; a bare ctest builds them inside the test.
option(ZUNO_FUZZ_SMOKE "Register the fuzz_smoke test (a separate clang build)" ON)
if(NOT ZUNO_FUZZ_SMOKE)
    return()
endif()
find_program(ZUNO_CLANGXX clang++)
set(ZUNO_LIBFUZZER "")
if(ZUNO_CLANGXX)
    execute_process(COMMAND ${ZUNO_CLANGXX} -print-runtime-dir
        OUTPUT_VARIABLE ZUNO_CLANG_RUNTIME_DIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    file(GLOB ZUNO_LIBFUZZER "${ZUNO_CLANG_RUNTIME_DIR}/libclang_rt.fuzzer-*.a")
endif()
if(ZUNO_CLANGXX AND ZUNO_LIBFUZZER)
    add_test(NAME fuzz_smoke COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/fuzz --smoke)
    set_tests_properties(fuzz_smoke PROPERTIES
        TIMEOUT 3600
        ENVIRONMENT "ZUNO_FUZZ_BUILD=${CMAKE_BINARY_DIR}/fuzz-build;ZUNO_FUZZ_BUILD_JOBS=2")
else()
    message(STATUS "clang++ with libFuzzer not found: no fuzz_smoke test")
endif()
