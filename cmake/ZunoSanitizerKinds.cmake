# The sanitizer kinds of build beside the plain one:
#   tsan  ThreadSanitizer. The framework modules the DSP hands work across
#         threads in (core, audio basics, audio formats, dsp) are
#         instrumented too, so the sanitizer sees the framework's own
#         hand-overs between its loader threads and the audio thread.
#   asan  AddressSanitizer with UndefinedBehaviorSanitizer.
#
# A kind is an interface target (zuno_kind_<kind>) with its flags, a copy of
# every library made with zuno_add_library (<name>_<kind>), and tests made
# with zuno_add_sanitized_test, which link those copies. Copies are built only
# where a test links them, and each is compiled once, shared by every test of
# its kind.

include(CheckCXXSourceCompiles)

set(ZUNO_SANITIZER_KINDS "")
set(ZUNO_KIND_FLAG_tsan thread)
set(ZUNO_KIND_FLAG_asan address,undefined)
if(NOT ZUNO_FUZZ)
    foreach(kind tsan asan)
        set(CMAKE_REQUIRED_FLAGS "-fsanitize=${ZUNO_KIND_FLAG_${kind}}")
        set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=${ZUNO_KIND_FLAG_${kind}}")
        check_cxx_source_compiles("int main() { return 0; }" ZUNO_HAVE_${kind})
        unset(CMAKE_REQUIRED_FLAGS)
        unset(CMAKE_REQUIRED_LINK_OPTIONS)
        if(ZUNO_HAVE_${kind})
            list(APPEND ZUNO_SANITIZER_KINDS ${kind})
        endif()
    endforeach()
endif()

# Line tables are enough for the reports' stacks and keep the objects small;
# -O1 keeps the stacks readable and the compile cheap.
add_library(zuno_kind_tsan INTERFACE)
target_compile_options(zuno_kind_tsan INTERFACE -fsanitize=thread -g1 -O1)
# The riffer's locks tell the sanitizer where they are taken (riffer/RiffLocks.h).
target_compile_definitions(zuno_kind_tsan INTERFACE ZUNO_RIFFER_TSAN_LOCKS=1)
target_link_options(zuno_kind_tsan INTERFACE -fsanitize=thread)

add_library(zuno_kind_asan INTERFACE)
target_compile_options(zuno_kind_asan INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g1 -O1
    # At -O1 GCC takes some optional values for uninitialised.
    -Wno-maybe-uninitialized)
target_link_options(zuno_kind_asan INTERFACE -fsanitize=address,undefined)

# The options every test of a kind runs with: built into the test (see
# tests/support/SanitizerOptions.cpp), so ctest, a debugger and a shell run
# it alike. The allocation counter of the plain tests is left out of
# sanitizer tests (its hooks would fight the sanitizer's): there it counts nothing.
set(ZUNO_KIND_OPTIONS_tsan "halt_on_error=1:second_deadlock_stack=1")
set(ZUNO_KIND_OPTIONS_asan "detect_leaks=1:detect_container_overflow=0:halt_on_error=1")

if("tsan" IN_LIST ZUNO_SANITIZER_KINDS)
    add_library(zuno_juce_tsan STATIC EXCLUDE_FROM_ALL)
    target_link_libraries(zuno_juce_tsan PRIVATE juce::juce_dsp PUBLIC zuno_juce_api)
    target_compile_options(zuno_juce_tsan PRIVATE -w -fsanitize=thread -g1 -O1)
endif()

# The framework's archive and its link dependencies without its usage (the
# plain build's -O3 above all). This CMake honours $<LINK_ONLY:> only in an
# interface, so the copies reach the archive through this target.
add_library(zuno_juce_link_only INTERFACE)
target_link_libraries(zuno_juce_link_only INTERFACE $<LINK_ONLY:zuno_juce>)

# The items a kind's copy links in place of one item of the plain library:
# the kind's copy where there is one (decided when the build is generated,
# so the order in which folders are read does not matter).
function(zuno_kind_link_items item kind out)
    if(item STREQUAL "zuno_juce")
        # The framework's usage without the plain library's -O3; its archive
        # comes after the kind's instrumented modules, which therefore win.
        set(items zuno_juce_api zuno_juce_link_only)
        if(kind STREQUAL "tsan")
            list(PREPEND items zuno_juce_tsan)
        endif()
        set(${out} ${items} PARENT_SCOPE)
    elseif(item STREQUAL "zuno_warnings" OR item MATCHES "^::@")
        set(${out} "" PARENT_SCOPE)
    elseif(item MATCHES "^zuno_")
        set(${out} "$<IF:$<TARGET_EXISTS:${item}_${kind}>,${item}_${kind},${item}>" PARENT_SCOPE)
    else()
        set(${out} ${item} PARENT_SCOPE)
    endif()
endfunction()

# Makes the kinds' copies of a library once its folder has been read.
function(zuno_add_kind_copies name)
    get_target_property(sources ${name} SOURCES)
    get_target_property(links ${name} LINK_LIBRARIES)
    foreach(kind IN LISTS ZUNO_SANITIZER_KINDS)
        set(copy ${name}_${kind})
        add_library(${copy} STATIC EXCLUDE_FROM_ALL ${sources})
        target_include_directories(${copy} PUBLIC ${CMAKE_SOURCE_DIR})
        set(mapped "")
        foreach(item IN LISTS links)
            zuno_kind_link_items(${item} ${kind} items)
            list(APPEND mapped ${items})
        endforeach()
        target_link_libraries(${copy} PUBLIC zuno_kind_${kind} ${mapped} PRIVATE zuno_warnings)
        zuno_make_unity_sources(${copy} 16)
    endforeach()
endfunction()

# zuno_add_sanitized_test(name KIND tsan|asan SOURCES ... DEPS ... [OPTIONS ...] [TIMEOUT s] [FILTER gtest-filter])
# A test executable of one kind: its own sources compiled with the kind's
# flags, the kind's copies of the DEPS libraries. Its tests are named
# "<kind>.<suite>.<test>". OPTIONS are added to the kind's sanitizer options;
# FILTER (a gtest filter) keeps only the cases worth their slower run; SOURCES
# then need only the files that hold those cases.
# Nothing is made where the compiler lacks the kind.
function(zuno_add_sanitized_test name)
    cmake_parse_arguments(A "" "KIND;TIMEOUT;FILTER" "SOURCES;DEPS;OPTIONS" ${ARGN})
    if(NOT A_KIND IN_LIST ZUNO_SANITIZER_KINDS)
        return()
    endif()
    if(NOT A_TIMEOUT)
        set(A_TIMEOUT 600)
    endif()
    add_executable(${name} ${A_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/SanitizerOptions.cpp)
    set(options ${ZUNO_KIND_OPTIONS_${A_KIND}} ${A_OPTIONS})
    list(JOIN options ":" options)
    target_compile_definitions(${name} PRIVATE ZUNO_SANITIZER_OPTIONS="${options}")
    set(deps "")
    foreach(dep IN LISTS A_DEPS)
        zuno_kind_link_items(${dep} ${A_KIND} items)
        list(APPEND deps ${items})
    endforeach()
    target_link_libraries(${name} PRIVATE zuno_kind_${A_KIND} ${deps} zuno_test_support_${A_KIND} GTest::gtest GTest::gtest_main zuno_warnings)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    zuno_use_shared_pch(${name} zuno_test_pch_${A_KIND})
    zuno_defer_recording_test_sources(${name} ${A_KIND})
    zuno_use_test_unity(${name})
    target_link_options(${name} PRIVATE ${ZUNO_TEST_LINK_OPTIONS})
    # The options source includes nothing worth the header.
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/SanitizerOptions.cpp
        PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    if(NOT A_FILTER)
        set(A_FILTER "*")
    endif()
    gtest_discover_tests(${name} TEST_PREFIX "${A_KIND}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        TEST_FILTER "${A_FILTER}"
        PROPERTIES TIMEOUT ${A_TIMEOUT} ENVIRONMENT "ZUNO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# The heap-call counter counts nothing in the sanitizer kinds (their cases
# report the check as not made): every test source of theirs that uses it
# must also be a source of a plain test, which makes the check. Each test's
# sources are recorded at the end of its folder, before the unity sources
# replace them; the check runs once every folder has been read, and the
# configuration fails when a source has no plain twin.
function(zuno_record_test_sources target kind)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
            continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
        if(kind STREQUAL "plain")
            set_property(GLOBAL APPEND PROPERTY ZUNO_PLAIN_TEST_SOURCES ${path})
        else()
            set_property(GLOBAL APPEND PROPERTY ZUNO_SANITIZED_TEST_SOURCES "${path}|${target}")
        endif()
    endforeach()
endfunction()

# Schedules the recording at the end of the current folder; call it before
# the target's unity sources are scheduled.
function(zuno_defer_recording_test_sources target kind)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL zuno_record_test_sources [[${target}]] [[${kind}]])")
endfunction()

function(zuno_check_counter_twins)
    get_property(plain GLOBAL PROPERTY ZUNO_PLAIN_TEST_SOURCES)
    get_property(sanitized GLOBAL PROPERTY ZUNO_SANITIZED_TEST_SOURCES)
    set(orphans "")
    foreach(entry IN LISTS sanitized)
        string(REPLACE "|" ";" fields "${entry}")
        list(GET fields 0 path)
        list(GET fields 1 target)
        if(NOT EXISTS ${path} OR path MATCHES "/tests/support/" OR path IN_LIST plain)
            continue()
        endif()
        file(STRINGS ${path} uses REGEX "AllocationCounter[ ({]|AllocationCounting::|heapCalls")
        if(uses)
            file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${path})
            list(APPEND orphans "${shown} (${target})")
        endif()
    endforeach()
    if(orphans)
        list(JOIN orphans "\n  " text)
        message(FATAL_ERROR "These sanitizer test sources use the heap-call counter, which counts nothing "
                            "in their kind, and no plain test compiles them:\n  ${text}")
    endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL zuno_check_counter_twins)
