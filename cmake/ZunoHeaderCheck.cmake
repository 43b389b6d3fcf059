# Every header of the project's own folders must compile on its own: one
# generated translation unit per header, holding nothing but its include,
# given a syntax pass (no code generation) by clang, which is quick at it.
# Where ccache is present the pass is a compile at -O0 instead, whose object
# (a header alone generates next to nothing) the cache keeps, so a rebuild
# checks from the cache, and so does another clone (each makes its own
# framework tiers; a unit is hashed with its tier's digest, see
# cmake/pch-launcher.sh).
#
# Parsing the framework's module headers is most of the cost, so each unit is
# checked against a precompiled copy of the largest framework module the
# header already includes (directly or through the project's headers). That
# hides nothing: the module is part of what the header pulls in by itself.
# Headers that pull in no framework module are checked without any. Each
# unit keeps a depfile, so a changed header re-checks only what includes it.
#
# Without clang the units are compiled by the project's compiler instead.

set(ZUNO_HEADER_CHECK_FOLDERS base core params engine riffer tab amp fx presets ui plugin tools host)

# Framework modules, each after every module it includes, so the first one of
# a header's modules found from the end is the one that brings the most.
set(ZUNO_HEADER_CHECK_MODULE_ORDER
    juce_core juce_events juce_audio_basics juce_data_structures juce_graphics juce_audio_formats
    juce_audio_devices juce_dsp juce_gui_basics juce_gui_extra juce_opengl juce_audio_processors
    juce_audio_utils)

# Modules every framework module includes, and those the audio ones include.
set(ZUNO_HEADER_CHECK_AUDIO_MODULES
    juce_audio_processors juce_audio_utils juce_audio_formats juce_audio_devices juce_dsp)

# Direct includes of one file: project headers (root-relative) and framework modules.
function(zuno_header_direct_includes file out_project out_modules)
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    set(project "")
    set(modules "")
    foreach(line IN LISTS lines)
        if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
            if(EXISTS ${CMAKE_SOURCE_DIR}/${CMAKE_MATCH_1})
                list(APPEND project ${CMAKE_MATCH_1})
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<(juce_[a-z_]+)/")
            list(APPEND modules ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(${out_project} ${project} PARENT_SCOPE)
    set(${out_modules} ${modules} PARENT_SCOPE)
endfunction()

# Framework modules a header reaches through its whole include closure.
function(zuno_header_modules header out)
    set(pending ${header})
    set(seen "")
    set(modules "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        zuno_header_direct_includes(${CMAKE_SOURCE_DIR}/${current} project direct)
        list(APPEND modules ${direct})
        list(APPEND pending ${project})
    endwhile()
    if(modules)
        list(APPEND modules juce_core)
    endif()
    foreach(module IN LISTS ZUNO_HEADER_CHECK_AUDIO_MODULES)
        if(module IN_LIST modules)
            list(APPEND modules juce_audio_basics)
        endif()
    endforeach()
    list(REMOVE_DUPLICATES modules)
    set(${out} ${modules} PARENT_SCOPE)
endfunction()

# The module a header's unit is checked against: the last of its modules in
# the build order, or "none".
function(zuno_header_tier modules out)
    set(chosen none)
    foreach(module IN LISTS ZUNO_HEADER_CHECK_MODULE_ORDER)
        if(module IN_LIST modules)
            set(chosen ${module})
        endif()
    endforeach()
    set(${out} ${chosen} PARENT_SCOPE)
endfunction()

function(zuno_add_header_check)
    set(globs "")
    foreach(folder IN LISTS ZUNO_HEADER_CHECK_FOLDERS)
        list(APPEND globs ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    endforeach()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${globs})
    list(SORT headers)

    set(folder ${CMAKE_BINARY_DIR}/header_check)
    set(units "")
    set(tiers "")
    foreach(header IN LISTS headers)
        zuno_header_modules(${header} modules)
        zuno_header_tier("${modules}" tier)
        string(MAKE_C_IDENTIFIER ${header} name)
        set(unit ${folder}/${name}.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n" @ONLY)
        list(APPEND units ${unit})
        set(tier_of_${name} ${tier})
        list(APPEND tiers ${tier})
    endforeach()
    list(REMOVE_DUPLICATES tiers)
    list(REMOVE_ITEM tiers none)

    find_program(ZUNO_CLANGXX clang++)
    if(NOT ZUNO_CLANGXX)
        zuno_add_compiled_header_check("${units}")
        return()
    endif()

    # The framework's include folders and definitions, as every library sees
    # them. (Debian's VST2 header marks its open questions with #warning.)
    # They stand on the command line, where ccache sees the checkout's
    # folders as relative ones, and each command runs again when they change.
    set(flags -std=c++17 -I ${CMAKE_SOURCE_DIR}
        "-isystem$<SEMICOLON>$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:zuno_juce_api,INTERFACE_INCLUDE_DIRECTORIES>>,$<SEMICOLON>-isystem$<SEMICOLON>>"
        "-D$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:zuno_juce_api,INTERFACE_COMPILE_DEFINITIONS>>,$<SEMICOLON>-D>"
        -Wall -Wextra "-Wno-#warnings")

    # ccache holds objects and precompiled headers, not syntax passes; clang
    # must leave its time stamp out of a header for the cache to reuse it.
    if(ZUNO_CCACHE)
        set(launcher ${ZUNO_CCACHE})
        set(pch_launcher ${ZUNO_CCACHE_PCH})
        set(pass -c)
        set(pch_flags -Xclang -fno-pch-timestamp)
    else()
        set(launcher "")
        set(pch_launcher "")
        set(pass -fsyntax-only)
        set(pch_flags "")
    endif()

    set(stamps "")
    foreach(tier IN LISTS tiers)
        set(tier_header ${folder}/tiers/${tier}.h)
        file(CONFIGURE OUTPUT ${tier_header} CONTENT "#include <${tier}/${tier}.h>\n" @ONLY)
        add_custom_command(OUTPUT ${folder}/tiers/${tier}.pch
            COMMAND ${pch_launcher} ${ZUNO_CLANGXX} ${flags} ${pch_flags} -x c++-header ${tier_header} -o ${folder}/tiers/${tier}.pch
                    -MD -MT ${folder}/tiers/${tier}.pch -MF ${folder}/tiers/${tier}.pch.d
            DEPENDS ${tier_header}
            DEPFILE ${folder}/tiers/${tier}.pch.d
            COMMENT "Precompiling ${tier} for the header check"
            COMMAND_EXPAND_LISTS
            VERBATIM)
    endforeach()

    foreach(unit IN LISTS units)
        get_filename_component(name ${unit} NAME_WE)
        set(tier ${tier_of_${name}})
        set(pch "")
        set(pch_file "")
        if(NOT tier STREQUAL "none")
            set(pch_file ${folder}/tiers/${tier}.pch)
            set(pch -include-pch ${pch_file})
        endif()
        set(stamp ${folder}/${name}.checked)
        add_custom_command(OUTPUT ${stamp}
            COMMAND ${launcher} ${ZUNO_CLANGXX} ${flags} ${pch} ${pass} -x c++ ${unit} -o ${stamp}.o -MD -MT ${stamp} -MF ${stamp}.d
            COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
            DEPENDS ${unit} ${pch_file}
            DEPFILE ${stamp}.d
            COMMENT "Checking that ${name} compiles on its own"
            COMMAND_EXPAND_LISTS
            VERBATIM)
        list(APPEND stamps ${stamp})
    endforeach()
    add_custom_target(zuno_header_check ALL DEPENDS ${stamps})
endfunction()

# The same check with the project's compiler: the units compiled (at -O0)
# against its precompiled tiers.
function(zuno_add_compiled_header_check units)
    foreach(unit IN LISTS units)
        get_filename_component(name ${unit} NAME_WE)
        list(APPEND sources_${tier_of_${name}} ${unit})
    endforeach()
    foreach(tier IN LISTS ZUNO_HEADER_CHECK_MODULE_ORDER ITEMS none)
        if(NOT sources_${tier})
            continue()
        endif()
        set(target zuno_header_check_${tier})
        add_library(${target} OBJECT ${sources_${tier}})
        target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
        target_link_libraries(${target} PRIVATE zuno_juce_api zuno_warnings)
        # Nothing here runs; only whether it compiles matters.
        target_compile_options(${target} PRIVATE -O0)
        set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
        if(NOT tier STREQUAL "none")
            target_precompile_headers(${target} PRIVATE <${tier}/${tier}.h>)
            if(ZUNO_CCACHE_PCH)
                set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${ZUNO_CCACHE_PCH}")
            endif()
        endif()
    endforeach()
endfunction()
