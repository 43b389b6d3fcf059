# Helpers for the project's own libraries and tests.

add_library(zuno_warnings INTERFACE)
target_compile_options(zuno_warnings INTERFACE -Wall -Wextra)

# In a fuzz build every library of ours carries the sanitizers and the
# coverage the fuzzer steers by; JUCE itself is left plain to keep it small.
set(ZUNO_FUZZ_COMPILE_FLAGS -g -fsanitize=address,undefined -fno-sanitize-recover=all -fsanitize=fuzzer-no-link)

include(cmake/ZunoSanitizerKinds.cmake)

# zuno_add_library(name SOURCES ... DEPS ...)
#
# Besides the plain library, every sanitizer kind gets its own copy of it
# (name_tsan, name_asan), compiled from the same sources and linked to the
# same kind's copies of its dependencies. The copies are built only when a
# sanitizer test links them, so each source is compiled once per kind.
function(zuno_add_library name)
    cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${A_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC zuno_juce ${A_DEPS} PRIVATE zuno_warnings)
    if(ZUNO_FUZZ)
        target_compile_options(${name} PRIVATE ${ZUNO_FUZZ_COMPILE_FLAGS})
    else()
        # Sources and links may still be added in this folder; the copies
        # are made once it is read.
        cmake_language(EVAL CODE "cmake_language(DEFER CALL zuno_add_kind_copies [[${name}]])")
    endif()
    zuno_use_unity(${name} 16)
endfunction()

# zuno_use_unity(target batch_size): once the target's folder has been read,
# its C++ sources are compiled in unity sources of batch_size files each (0:
# all in one), as CMake's UNITY_BUILD does. Ours include each file by its
# path from the checkout (#include "tests/ui/FontTest.cpp"), found through
# the checkout's include folder, so a unity source reads the same in every
# clone and another clone's build is served from the compiler cache (CMake's
# own name each file by its absolute path). Kept out, as CMake keeps them
# out: sources marked SKIP_UNITY_BUILD_INCLUSION, sources with compile
# options, definitions or include folders of their own, generated ones and
# any outside the checkout.
function(zuno_use_unity target batch_size)
    cmake_language(EVAL CODE "cmake_language(DEFER CALL zuno_make_unity_sources [[${target}]] [[${batch_size}]])")
endfunction()

function(zuno_make_unity_sources target batch_size)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(kept "")
    set(batched "")
    foreach(source IN LISTS sources)
        set(path ${source})
        if(NOT IS_ABSOLUTE "${path}")
            set(path ${source_dir}/${source})
        endif()
        cmake_path(NORMAL_PATH path)
        cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${path}" NORMALIZE inside)
        cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${path}" NORMALIZE generated)
        if(generated)
            set(inside OFF)
        endif()
        set(alone OFF)
        if(source MATCHES "\\$<" OR NOT source MATCHES "\\.(cpp|cc|cxx)$" OR NOT inside)
            set(alone ON)
        else()
            foreach(property SKIP_UNITY_BUILD_INCLUSION HEADER_FILE_ONLY GENERATED
                    COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
                get_source_file_property(value ${path} ${property})
                if(value)
                    set(alone ON)
                endif()
            endforeach()
        endif()
        if(alone)
            list(APPEND kept ${source})
        else()
            cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${CMAKE_SOURCE_DIR})
            list(APPEND batched ${path})
        endif()
    endforeach()
    if(NOT batched)
        return()
    endif()

    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
    set(unit "")
    set(content "")
    set(count 0)
    set(index 0)
    set(units "")
    foreach(path IN LISTS batched)
        string(APPEND content "#include \"${path}\"\n")
        math(EXPR count "${count} + 1")
        if(batch_size GREATER 0 AND count EQUAL batch_size)
            file(CONFIGURE OUTPUT ${folder}/unity_${index}.cpp CONTENT "${content}" @ONLY)
            list(APPEND units ${folder}/unity_${index}.cpp)
            math(EXPR index "${index} + 1")
            set(content "")
            set(count 0)
        endif()
    endforeach()
    if(count GREATER 0)
        file(CONFIGURE OUTPUT ${folder}/unity_${index}.cpp CONTENT "${content}" @ONLY)
        list(APPEND units ${folder}/unity_${index}.cpp)
    endif()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${units})
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# The framework parsed once per kind of build and reused by every test (or
# benchmark) source of that kind: it is most of what such a source costs to
# compile. zuno_add_shared_pch(name LINKS ... HEADERS ...) makes the header
# with the compile flags the LINKS give a test; HEADERS come first.
set(ZUNO_FRAMEWORK_PCH_HEADERS
    <juce_audio_utils/juce_audio_utils.h>
    <juce_dsp/juce_dsp.h>
    <juce_opengl/juce_opengl.h>
    <juce_gui_extra/juce_gui_extra.h>
    <atomic> <functional> <map> <memory> <thread> <vector>)
function(zuno_add_shared_pch name)
    cmake_parse_arguments(A "" "" "LINKS;HEADERS" ${ARGN})
    # An object library compiled as executables are (-fPIE), so the header's
    # flags match theirs.
    add_library(${name} OBJECT EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tests/support/PchAnchor.cpp)
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
    target_link_libraries(${name} PRIVATE ${A_LINKS})
    target_precompile_headers(${name} PRIVATE ${A_HEADERS} ${ZUNO_FRAMEWORK_PCH_HEADERS})
    if(ZUNO_CCACHE_PCH)
        set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${ZUNO_CCACHE_PCH}")
    endif()
endfunction()

# CMake adds -Winvalid-pch: a target whose flags drift from its header's says
# so, rather than silently parsing the header again.
function(zuno_use_shared_pch target pch)
    target_precompile_headers(${target} REUSE_FROM ${pch})
endfunction()

# A test executable's sources are compiled as one unity source: the project
# headers they share are parsed, and the templates they share instantiated,
# once instead of once per file. A source whose file-local helpers share a
# name with another's (the build says "redefinition of") is kept out with
# set_source_files_properties(File.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# at the top of its folder's CMakeLists.txt.
function(zuno_use_test_unity target)
    zuno_use_unity(${target} 0)
    # Fixtures in anonymous namespaces are the test sources' own; that they
    # now sit in an included file is no linkage problem.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# zuno_add_test(name SOURCES ... DEPS ... [GUI])
function(zuno_add_test name)
    cmake_parse_arguments(A "GUI" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_DEPS} zuno_test_support GTest::gtest GTest::gtest_main zuno_warnings)
    zuno_use_shared_pch(${name} zuno_test_pch)
    zuno_defer_recording_test_sources(${name} plain)
    zuno_use_test_unity(${name})
    target_link_options(${name} PRIVATE ${ZUNO_TEST_LINK_OPTIONS})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT 600 ENVIRONMENT "ZUNO_TEST_BINARY_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# Binary data made from files that the build generates. juce_add_binary_data
# wants its inputs to exist when CMake runs and only re-runs when its file
# list changes, so empty placeholders stand in until the generator has run,
# and the encoder is made to depend on the generated files themselves.
# Pictures drawn at build time by tools/zuno_make_pictures from a manifest
# (one row per picture, its file name in the second column) and embedded as
# binary data: zuno_add_pictures(target namespace header manifest).
function(zuno_add_pictures target namespace header manifest)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest})
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/pictures)
    file(STRINGS ${manifest} rows REGEX "^[^#]")
    set(pictures)
    foreach(row IN LISTS rows)
        string(REPLACE "\t" ";" fields "${row}")
        list(GET fields 1 picture_file)
        list(APPEND pictures ${folder}/${picture_file})
    endforeach()
    get_filename_component(manifest_name ${manifest} NAME)
    add_custom_command(OUTPUT ${pictures}
        COMMAND zuno_make_pictures ${manifest} ${folder}
        DEPENDS zuno_make_pictures ${manifest}
        COMMENT "Drawing the pictures of ${manifest_name}"
        VERBATIM)
    zuno_add_generated_binary_data(${target} ${namespace} ${header} ${pictures})
endfunction()

function(zuno_add_generated_binary_data target namespace header)
    foreach(file IN LISTS ARGN)
        get_filename_component(folder ${file} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        if(NOT EXISTS ${file})
            file(TOUCH ${file})
        endif()
    endforeach()
    juce_add_binary_data(${target} NAMESPACE ${namespace} HEADER_NAME ${header} SOURCES ${ARGN})
    add_custom_command(
        OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/juce_binarydata_${target}/JuceLibraryCode/BinaryData1.cpp
        APPEND DEPENDS ${ARGN})
endfunction()
