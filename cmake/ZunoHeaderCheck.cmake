# Every header of the project's own folders must compile on its own: one
# generated translation unit per header, holding nothing but its include.
#
# Parsing the framework's module headers is most of the cost, so each unit is
# compiled against a precompiled copy of the largest framework module the
# header already includes (directly or through the project's headers). That
# hides nothing: the module is part of what the header pulls in by itself.
# Headers that pull in no framework module compile without any.

set(ZUNO_HEADER_CHECK_FOLDERS base core params engine riffer tab amp fx presets ui plugin tools host)

# Framework modules a precompiled tier holds, largest first. Loading a
# precompiled header costs time in proportion to its size, so only the
# modules most headers share have a tier; the rest are parsed where used.
set(ZUNO_HEADER_CHECK_TIERS juce_audio_processors juce_audio_basics juce_core)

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

function(zuno_add_header_check)
    set(globs "")
    foreach(folder IN LISTS ZUNO_HEADER_CHECK_FOLDERS)
        list(APPEND globs ${CMAKE_SOURCE_DIR}/${folder}/*.h)
    endforeach()
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${globs})
    list(SORT headers)

    foreach(tier IN LISTS ZUNO_HEADER_CHECK_TIERS ITEMS none)
        set(sources_${tier} "")
    endforeach()

    foreach(header IN LISTS headers)
        zuno_header_modules(${header} modules)
        set(chosen none)
        foreach(tier IN LISTS ZUNO_HEADER_CHECK_TIERS)
            if(tier IN_LIST modules)
                set(chosen ${tier})
                break()
            endif()
        endforeach()
        string(MAKE_C_IDENTIFIER ${header} name)
        set(unit ${CMAKE_BINARY_DIR}/header_check/${name}.cpp)
        file(CONFIGURE OUTPUT ${unit} CONTENT "#include \"${header}\"\n" @ONLY)
        list(APPEND sources_${chosen} ${unit})
    endforeach()

    foreach(tier IN LISTS ZUNO_HEADER_CHECK_TIERS ITEMS none)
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
        endif()
    endforeach()
endfunction()
